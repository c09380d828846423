// Guidance (line-of-sight geometry, proportional navigation, the lofted mid-course of the
// medium-range missile) and the autopilot (gain schedules, fin actuator, thrust vector).
#include <cmath>

#include "MISSILE.h"
#include "missile_aero.h"
#include "missile_console.h"
#include "missile_params.h"

using namespace missile;

namespace missile {

double fin_normalise(double x) {
    const double lim = kPi / 6;
    if (x <= -lim) return -1;
    if (x >= lim) return 1;
    if (std::isnan(x)) return 0;
    return x / lim;
}

double tvc_limit(double x) {
    const double lim = kPi / 9;
    if (x <= -lim) return -lim;
    if (x >= lim) return lim;
    if (std::isnan(x)) return 0;
    return x;
}

}  // namespace missile

namespace {

inline double keep_finite(double v, double prev) { return std::isnan(v) ? prev : v; }

// Rates above the limit (and non-numbers) count as jumps and become 0.
inline double rate_limit(double r) { return std::fabs(r) <= kLosRateLimit ? r : 0.0; }

template <std::size_t N>
inline const GainRow& band(const GainRow (&rows)[N], double qq) {
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (qq <= rows[i].q_max) return rows[i];
    return rows[N - 1];
}

inline double actuator_step(Actuator& a, double u, const ActuatorCoeffs& c) {
    const double yy = c.b1 * a.u1 + c.b2 * a.u2 + c.a1 * a.y1 + c.a2 * a.y2;
    a.u2 = a.u1;
    a.u1 = u;
    a.y2 = a.y1;
    a.y1 = yy;
    return yy;
}

inline double clamp_unit(double v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

}  // namespace

void MISSILE::guidance() {
    const double dx = aim_x - x, dy = aim_y - y, dz = aim_z - z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Mat3& c = body_matrix();

    if (type == 1 || type == 2) {
        const bool lofted = type == 2 && distance > kLoftDistanceMin && f_pitch >= kLoftPitchMin;
        if (!lofted) {
            const Vec3 b = c * Vec3(dx, dy, dz);
            eps_b = keep_finite(std::atan2(b(1), std::sqrt(b(2) * b(2) + b(0) * b(0))), eps_b);
            beta_b = keep_finite(std::atan(b(2) / b(0)), beta_b);
            const Vec3 p = c * Vec3(prev_los[0], prev_los[1], prev_los[2]);
            const double eps_p = std::atan2(p(1), std::sqrt(p(2) * p(2) + p(0) * p(0)));
            const double beta_p = std::atan(p(2) / p(0));
            deps_b = (eps_b - eps_p) / h;
            dbeta_b = (beta_b - beta_p) / h;
            prev_los[0] = dx;
            prev_los[1] = dy;
            prev_los[2] = dz;
            q_eps = keep_finite(std::atan2(dy, std::sqrt(dz * dz + dx * dx)), q_eps);
            q_beta = keep_finite(std::atan(dz / dx), q_beta);
        } else {
            q_eps = keep_finite(loft_elevation(dx, dy, dz), prev_q_eps);
            q_beta = keep_finite(std::atan2(dz, dx), prev_q_beta);
        }
        dq_eps = (q_eps - prev_q_eps) / h;
        dq_beta = (q_beta - prev_q_beta) / h;
        prev_q_eps = q_eps;
        prev_q_beta = q_beta;
    } else {
        msg::say(msg::kTypeGuidance);
    }

    dq_eps = rate_limit(dq_eps);
    dq_beta = rate_limit(dq_beta);
    deps_b = rate_limit(deps_b);
    dbeta_b = rate_limit(dbeta_b);

    // Alignment of the horizontal velocity with the horizontal line of sight.
    const double lengths = std::sqrt(vN * vN + vE * vE) * std::sqrt(dz * dz + dx * dx);
    double align = (dz * vE + dx * vN) / lengths;
    if (lengths == 0 || std::isnan(align)) align = kAlignDegenerate;

    double ay, az;
    if (std::fabs(q_eps) >= kSteepLosLimit) {
        ay = k_pn * V * deps_b;
        az = k_pn * V * dbeta_b;
    } else {
        ay = k_pn * V * dq_eps * align + kGravityEom;
        az = k_pn * V * dq_beta;
        const Vec3 pb = c * (path_inverse() * Vec3(0.0, ay, az));  // path_to_body
        ay = pb(1);
        az = pb(2);
    }
    const Vec3 pv = vel_body_inverse() * Vec3(0.0, ay, az);  // body_to_velocity
    ay_c = pv(1);
    az_c = pv(2);
}

// ---------------------------------------------------------------------------------------------
// The rail: launch_init and the line-of-sight part of guidance() for a sub-step that does not
// launch. Keep it in step with those two: the rail tests compare it with them bit for bit.

namespace {

// What a sub-step on the rail computes from the launcher's and the aim point's values alone,
// for the latest values seen on this thread, each part under its own key (bit for bit) and
// formed when first asked for.
struct RailShared {
    Memo air_key;  // the clamped altitude
    double rho = 0, temp = 0, sound = 0;
    Memo origin_key;  // launcher latitude, longitude
    Origin origin{};
    WideMemo<6> pos_key;  // launcher latitude, longitude, altitude; aim latitude, longitude, altitude
    double aim_x = 0, aim_z = 0;    // aim point in the launch frame of the launcher
    double dx = 0, dy = 0, dz = 0;  // line of sight from the launcher
    double distance = 0;
    Memo att_key;  // launcher pitch, yaw, roll
    bool have_c = false;
    Mat3 c;  // C(pitch, yaw, roll)
    // Line-of-sight angles of the current attitude and positions, before the memories.
    bool have_los = false, have_loft = false;
    double eps_b_raw = 0, beta_b_raw = 0, q_eps_raw = 0, q_beta_raw = 0, q_beta_loft = 0;
    // The body angles of the previous line of sight: key pitch, yaw, roll and that vector.
    WideMemo<6> prev_key;
    double eps_p = 0, beta_p = 0;
};

RailShared& rail_shared() {
    static thread_local RailShared r;
    return r;
}

}  // namespace

// The commanded elevation of a lofted flight: the launch pitch eased off early on, then a climb
// that grows with the distance still to fly.
double MISSILE::loft_elevation(double dx, double dy, double dz) const {
    if (t <= kLoftEarly) return f_pitch * 1 / (kLoftPitchDivisor - t);
    return std::atan2((distance - kLoftDistanceRef) * kLoftClimbFactor + dy + kLoftHeightBias,
                      std::sqrt(dx * dx + dz * dz) - kLoftRangeBias);
}

void MISSILE::rail_hold() {
    // launch_init's fields (the attitude quaternion aside).
    take_launcher_state();
    clear_launch_commands();

    RailShared& r = rail_shared();
    double hh = alt;  // as atmosphere() clamps it
    if (!(hh >= 0.0)) hh = 0.0;
    if (hh > kAtmosphereTop) hh = kAtmosphereTop;
    if (!r.air_key.hit(hh)) {
        const Air air = standard_atmosphere(hh);
        r.rho = air.rho;
        r.temp = air.temp;
        r.sound = air.sound;
    }
    const double pos[6] = {lat, lon, alt, t_lat, t_lon, t_alt};
    if (!r.pos_key.hit(pos)) {
        if (!r.origin_key.hit(lat, lon)) r.origin = make_origin(lat, lon, 0.0);
        const Vec3 a = geodetic_to_launch_frame(t_lat, t_lon, t_alt, r.origin);
        r.aim_x = a(0);
        r.aim_z = a(2);
        // update_position() on the rail puts the missile at (0, alt, 0) and the aim point at
        // (aim_x, t_alt, aim_z).
        r.dx = r.aim_x - 0.0;
        r.dy = t_alt - alt;
        r.dz = r.aim_z - 0.0;
        r.distance = std::sqrt(r.dx * r.dx + r.dy * r.dy + r.dz * r.dz);
        r.have_los = r.have_loft = false;
    }
    if (!r.att_key.hit(theta, psi, gamma)) r.have_c = r.have_los = false;
    auto attitude = [&]() -> const Mat3& {
        if (!r.have_c) {
            r.c = launch_body_matrix(theta, psi, gamma);
            r.have_c = true;
        }
        return r.c;
    };

    // atmosphere()
    rho = r.rho;
    temp = r.temp;
    sound = r.sound;
    q = 0.5 * rho * (vN * vN + vUp * vUp + vE * vE);
    mach = V / sound;

    // update_position() in state 0
    origin_lon = lon;
    origin_lat = lat;
    x = 0;
    z = 0;
    y = alt;
    aim_x = r.aim_x;
    aim_y = t_alt;
    aim_z = r.aim_z;

    angle_rates();

    // guidance(): the line of sight and its rates; the commanded accelerations are formed
    // afresh by the flight's own guidance before anything reads them.
    const double dx = r.dx, dy = r.dy, dz = r.dz;
    distance = r.distance;
    const bool lofted = type == 2 && distance > kLoftDistanceMin && f_pitch >= kLoftPitchMin;
    if (!lofted) {
        if (!r.have_los) {
            const Vec3 b = attitude() * Vec3(dx, dy, dz);
            r.eps_b_raw = std::atan2(b(1), std::sqrt(b(2) * b(2) + b(0) * b(0)));
            r.beta_b_raw = std::atan(b(2) / b(0));
            r.q_eps_raw = std::atan2(dy, std::sqrt(dz * dz + dx * dx));
            r.q_beta_raw = std::atan(dz / dx);
            r.have_los = true;
        }
        eps_b = keep_finite(r.eps_b_raw, eps_b);
        beta_b = keep_finite(r.beta_b_raw, beta_b);
        const double pk[6] = {theta, psi, gamma, prev_los[0], prev_los[1], prev_los[2]};
        if (!r.prev_key.hit(pk)) {
            const Vec3 p = attitude() * Vec3(prev_los[0], prev_los[1], prev_los[2]);
            r.eps_p = std::atan2(p(1), std::sqrt(p(2) * p(2) + p(0) * p(0)));
            r.beta_p = std::atan(p(2) / p(0));
        }
        deps_b = (eps_b - r.eps_p) / h;
        dbeta_b = (beta_b - r.beta_p) / h;
        prev_los[0] = dx;
        prev_los[1] = dy;
        prev_los[2] = dz;
        q_eps = keep_finite(r.q_eps_raw, q_eps);
        q_beta = keep_finite(r.q_beta_raw, q_beta);
    } else {
        q_eps = keep_finite(loft_elevation(dx, dy, dz), prev_q_eps);
        if (!r.have_loft) {
            r.q_beta_loft = std::atan2(dz, dx);
            r.have_loft = true;
        }
        q_beta = keep_finite(r.q_beta_loft, prev_q_beta);
    }
    dq_eps = (q_eps - prev_q_eps) / h;
    dq_beta = (q_beta - prev_q_beta) / h;
    prev_q_eps = q_eps;
    prev_q_beta = q_beta;
    dq_eps = rate_limit(dq_eps);
    dq_beta = rate_limit(dq_beta);
    deps_b = rate_limit(deps_b);
    dbeta_b = rate_limit(dbeta_b);
}

// ---------------------------------------------------------------------------------------------
// Autopilot

void MISSILE::autopilot() {
    if (type == 1) {
        const GainRow& f = band(kSrFinGains, q);
        k1 = f.k1;
        k2 = f.k2;
        k3 = f.k3;
        const GainRow& g = band(kSrTvcGains, q);
        k1t = g.k1;
        k2t = g.k2;
        k3t = g.k3;
    } else if (type == 2) {
        const GainRow& f = band(kMrFinGains, q);
        k1 = f.k1;
        k2 = f.k2;
        k3 = f.k3;
    } else {
        msg::say(msg::kType);
    }

    if (type == 1 && t < kSrBurn) {
        tvc_cmd_p = k3t * wz - k2t * (k1t * ay_c - ay_m);
        tvc_cmd_q = k2t * (k1t * az_c - az_m) + k3t * wy;
        fin_cmd_z = 0;
        fin_cmd_y = 0;
    } else {
        fin_cmd_z = k3 * wz - k2 * (k1 * ay_c - ay_m);
        fin_cmd_y = k2 * (k1 * az_c - az_m) + k3 * wy;
        tvc_cmd_p = 0;
        tvc_cmd_q = 0;
    }

    un_z = fin_normalise(fin_cmd_z);
    un_y = fin_normalise(fin_cmd_y);
    delta_p = tvc_limit(tvc_cmd_p);
    delta_q = tvc_limit(tvc_cmd_q);

    if (t == 0) {  // first flight sub-step: seed the input memory
        act_z.u1 = un_z;
        act_y.u1 = un_y;
    }
    const ActuatorCoeffs& co = step_mode == 2 ? kActuatorFine : kActuatorCoarse;
    delta_z = clamp_unit(actuator_step(act_z, un_z, co));
    delta_y = clamp_unit(actuator_step(act_y, un_y, co));
}
