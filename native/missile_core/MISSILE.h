// One air-to-air missile: a six-degree-of-freedom rigid body flown in its own launch frame,
// steered by proportional navigation towards the aim point the host passes in, with a fin
// autopilot (and thrust-vector control while the short-range motor burns).
//
// Type 1 is the short-range missile, type 2 the medium-range one (lofted mid-course).
// States: 0 on the rail, 1 in flight, 2 hit, 4 lost.
//
// The data members are public: they are the model's working fields, read and set directly by
// the tests and the benchmarks. The arithmetic in the member functions follows a fixed order of
// operations; do not "simplify" it.
//
// Guards against bad input (everything else is the model as tuned, quirks included):
// - initialise refuses a step length that is not a multiple of 0.005 s, zero, negative, above
//   10 s or not a number; the earlier step length, internal step and step mode stay (result 0);
// - a type other than 1 or 2 is refused once at initialise: the missile never flies and reads
//   as lost (state 4);
// - the air data clamp the altitude to the table's 0 to 91000 m, so Mach stays finite;
// - a zero or vertical velocity and a zero line of sight keep the previous angles, and a
//   non-finite line-of-sight rate counts as over the rate limit: no NaN reaches the state;
// - a flight whose position, speed, rates or aim distance is no longer a number ends as lost.
#pragma once

#include <bit>
#include <cstdint>

#include "missile_frames.h"
#include "missile_params.h"
#include "missile_interface.h"

namespace missile {

// x/(pi/6) inside (-pi/6, pi/6), else -1 or 1 (a non-number gives 0).
double fin_normalise(double x);
// x inside (-pi/9, pi/9), else -pi/9 or pi/9 (a non-number gives 0).
double tvc_limit(double x);

// Memo key of a pure function of up to three doubles, compared bit for bit (so -0 and +0, and
// every non-number, are told apart): a hit means the stored result is exactly what the
// function would return.
struct Memo {
    std::uint64_t k[3] = {0, 0, 0};
    bool valid = false;
    bool hit(double a, double b = 0, double c = 0) {
        const std::uint64_t ka = std::bit_cast<std::uint64_t>(a);
        const std::uint64_t kb = std::bit_cast<std::uint64_t>(b);
        const std::uint64_t kc = std::bit_cast<std::uint64_t>(c);
        if (valid && ka == k[0] && kb == k[1] && kc == k[2]) return true;
        k[0] = ka;
        k[1] = kb;
        k[2] = kc;
        valid = true;
        return false;
    }
};

// Memo key of a pure function of N doubles, compared bit for bit like Memo.
template <int N>
struct WideMemo {
    std::uint64_t k[N] = {};
    bool valid = false;
    bool hit(const double (&v)[N]) {
        std::uint64_t b[N];
        bool same = valid;
        for (int i = 0; i < N; ++i) {
            b[i] = std::bit_cast<std::uint64_t>(v[i]);
            same &= b[i] == k[i];
        }
        if (same) return true;
        for (int i = 0; i < N; ++i) k[i] = b[i];
        valid = true;
        return false;
    }
};

// Second-order fin actuator memories of one channel.
struct Actuator {
    double u1 = 0, u2 = 0;  // previous two inputs
    double y1 = 0, y2 = 0;  // previous two (unlimited) outputs
};

}  // namespace missile

class MISSILE : public Interface {
public:
    MISSILE() = default;
    ~MISSILE() override = default;

    std::int32_t initialize(const MissileInitial* rec) override;
    void update(const MissileDataIn* in, MissileDataOut* out) override;

    // ---- lifecycle ----
    // The set-up of a sub-step on the rail (state 0): launcher state, air data, body velocity,
    // positions, angle rates and guidance.
    void launch_init();
    // The same for a sub-step that leaves the missile on the rail (no launch in this update),
    // as update() runs it: every field that the model reads later, and every output, comes out
    // bit for bit as launch_init leaves it. Work whose results nothing reads before launch_init
    // forms them again is left out (the attitude quaternion, the body velocity and speed, the
    // commanded accelerations); the conversions that depend on the launcher's and the aim
    // point's values alone are shared by the missiles of one thread, since the missiles of one
    // launcher are handed the same values within a tick.
    void rail_hold();
    // The launcher's position, attitude and velocity taken over, and the speed from them
    // (both set-ups above start with it).
    void take_launcher_state();
    // The angle of attack and sideslip, the body rates and the commanded accelerations zeroed.
    void clear_launch_commands();
    // The lofted flight's commanded elevation for the line of sight (dx, dy, dz).
    double loft_elevation(double dx, double dy, double dz) const;
    void update_state();
    void write_output(MissileDataOut* out) const;

    // ---- flight dynamics ----
    void flight_step();
    // Derivatives at the state s (15 values) into `deriv`; refreshes the derived fields.
    void derivatives(const double* s);
    void integrate_rk4();
    void post_step();
    void angle_rates();

    // ---- propulsion, aerodynamics, atmosphere ----
    void mass_properties();
    void aero_coefficients();
    void atmosphere();

    // ---- guidance and autopilot ----
    void guidance();
    void autopilot();

    // ---- frames ----
    void update_position();

    // ---- set-up ----
    double k_pn = 0;          // PN gain
    double step_length = 0;   // s covered by one update
    double h = 0;             // internal step, s
    int step_mode = 0;        // 1: h = 0.01, 2: h = 0.005, 0: no accepted step length yet
    int type = 0;             // 1 short range, 2 medium range
    bool type_refused = false;  // a type other than 1 or 2 was given: the missile never flies
    int state = 0;            // 0 rail, 1 flight, 2 hit, 4 lost
    int armed = 1;            // 1 until the missile leaves the rail
    int launch_flag = 0, hit_flag = 0;

    // ---- inputs of the latest update ----
    double f_lon = 0, f_lat = 0, f_alt = 0;       // launcher, degrees / m
    double f_vn = 0, f_vup = 0, f_ve = 0;         // launcher velocity north, up, east
    double f_pitch = 0, f_yaw = 0, f_roll = 0;    // launcher attitude (yaw west-positive)
    double f_path_pitch = 0, f_path_yaw = 0;      // launcher path angles as passed
    double t_lon = 0, t_lat = 0, t_alt = 0;       // aim point

    // ---- reference values of the type ----
    double ref_area = 0, ref_length = 0;

    // ---- the fifteen integrated states ----
    double t = 0;                      // time since launch
    double vx = 0, vy = 0, vz = 0;     // body velocity
    double wx = 0, wy = 0, wz = 0;     // body rates (roll, yaw, pitch)
    double x = 0, y = 0, z = 0;        // launch-frame position (north, up, east)
    double q0 = 1, q1 = 0, q2 = 0, q3 = 0;  // attitude quaternion, launch -> body
    double m = 0;                      // mass

    double deriv[15] = {};             // last derivative evaluated
    missile::Mat3 D = missile::Mat3::Identity();  // DCM of the last derivative evaluation

    // ---- derived quantities ----
    double vN = 0, vUp = 0, vE = 0;    // launch-frame velocity
    double V = 0;                      // its length
    double vb = 0;                     // body speed
    double mach = 0;
    double alpha = 0, beta = 0, eta = 0;
    double theta = 0, psi = 0, gamma = 0;
    double theta_t = 0, psi_t = 0;
    double theta_t_rate = 0, psi_t_rate = 0;
    double prev_theta = 0, prev_psi = 0, prev_theta_t = 0, prev_psi_t = 0;
    bool angle_rates_called = false;   // survives initialize
    double ay_m = 0, az_m = 0;         // measured acceleration, velocity frame (limited)
    double distance = 0;

    // ---- geodetic position and launch-frame origin ----
    double lon = 0, lat = 0, alt = 0;  // missile (alt = launch-frame y)
    double origin_lon = 0, origin_lat = 0;
    double aim_x = 0, aim_y = 0, aim_z = 0;  // aim point in the launch frame

    // ---- propulsion ----
    double thrust = 0, mass_flow = 0, jx = 0, jy = 0, jz = 0;

    // ---- aerodynamics ----
    double drag = 0, lift = 0, side = 0;  // X, Y, Z (velocity frame), N
    double mx = 0, my_s = 0, my_d = 0, mz_s = 0, mz_d = 0, m_delta = 0;

    // ---- atmosphere ----
    double rho = 0, temp = 0, sound = 0, q = 0;

    // ---- guidance ----
    double q_eps = 0, q_beta = 0;            // LOS elevation, azimuth (launch frame)
    double prev_q_eps = 0, prev_q_beta = 0;
    double dq_eps = 0, dq_beta = 0;          // LOS rates
    double eps_b = 0, beta_b = 0;            // body LOS angles
    double deps_b = 0, dbeta_b = 0;          // body LOS rates
    double prev_los[3] = {0, 0, 0};          // previous LOS vector (launch frame)
    double ay_c = 0, az_c = 0;               // commanded acceleration, velocity frame

    // ---- autopilot ----
    double k1 = 0, k2 = 0, k3 = 0, k1t = 0, k2t = 0, k3t = 0;
    double fin_cmd_z = 0, fin_cmd_y = 0, tvc_cmd_p = 0, tvc_cmd_q = 0;
    double un_z = 0, un_y = 0;               // normalised fin commands
    missile::Actuator act_z, act_y;          // pitch and yaw fin channels
    double delta_z = 0, delta_y = 0;         // fin deflections (normalised, limited)
    double delta_p = 0, delta_q = 0;         // thrust-vector deflections, rad

private:
    const missile::TypeParams* params() const;

    // Matrices and terms that depend on a few fields only, formed once for each new value.
    const missile::Mat3& body_matrix();        // C(theta, psi, gamma)
    const missile::Mat3& path_inverse();       // L(theta_t, psi_t)^-1
    const missile::Mat3& vel_body_matrix();    // B(alpha, beta)
    const missile::Mat3& vel_body_inverse();   // B(alpha, beta)^-1
    const missile::Origin& origin_terms();     // the launch-frame origin

    missile::Memo c_key_, l_key_, b_key_, bi_key_, air_key_, org_key_, tvc_key_, mach_key_,
        mass_key_;
    missile::Memo substeps_key_;  // step length and step mode
    int substeps_ = 0;
    double mach_control_ = 0, mach_damping_ = 0;  // the four-point look-ups at one Mach number
    missile::Mat3 c_body_, l_inv_, b_mat_, b_inv_;
    missile::Mat3 d_inv_ = missile::Mat3::Identity();  // inverse of D, formed with it
    missile::Origin org_{};
    double air_rho_ = 0, air_temp_ = 0, air_sound_ = 0;
    double cdp_ = 1, sdp_ = 0, cdq_ = 1, sdq_ = 0;  // thrust-vector deflection cosines, sines
};
