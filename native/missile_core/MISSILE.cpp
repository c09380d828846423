// The missile object's lifecycle: initialise, the update loop with its sub-steps, the state
// machine, the on-rail behaviour and the output record; and the library's export.
#include "MISSILE.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "missile_console.h"
#include "missile_params.h"

using namespace missile;

namespace missile::msg {
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
}  // namespace missile::msg

extern "C" Interface* Export(void) { return new (std::nothrow) MISSILE(); }

// Longest step length one update may cover: longer ones would run for minutes (or overflow
// the sub-step count) and are refused like a step length that is not a multiple of 0.005 s.
static constexpr double kMaxStepLength = 10.0;

const TypeParams* MISSILE::params() const {
    if (type == 1) return &kShortRange;
    if (type == 2) return &kMediumRange;
    return nullptr;
}

std::int32_t MISSILE::initialize(const MissileInitial* rec) {
    k_pn = rec->k_pn;
    type = rec->missile_mode;
    t = 0;
    state = 0;
    armed = 1;
    hit_flag = 0;
    if (const TypeParams* p = params()) {
        type_refused = false;
        m = p->launch_mass;
        ref_area = p->ref_area;
        ref_length = p->ref_length;
    } else {
        // A missile of unknown type is refused: it never launches and reads as lost.
        msg::say(msg::kTypeSelect);
        type_refused = true;
        state = 4;
        armed = 0;
    }

    // The step length must be a multiple of 0.005 s. The test is one-sided: a quotient just
    // below a whole number (0.145 / 0.005 = 28.999...) fails it. A rejected step length leaves
    // the earlier step length, internal step and step mode in place.
    const double sl = rec->step_length;
    const double r = sl / kStepFine;
    // A step length of 0 passes the multiple test but would run no sub-step: every update would
    // leave its output unwritten, so it is refused with the unusable ones.
    if (!(std::fabs(r - std::floor(r)) < kStepTolerance) || !(sl > 0.0 && sl <= kMaxStepLength)) {
        msg::say(msg::kStepInput);
        return 0;
    }
    step_length = sl;
    const double r2 = sl / kStepCoarse;
    if (std::fabs(r2 - std::floor(r2)) < kStepTolerance) {
        step_mode = 1;
        h = kStepCoarse;
    } else {
        step_mode = 2;
        h = kStepFine;
    }
    return step_mode;
}

void MISSILE::update(const MissileDataIn* in, MissileDataOut* out) {
    if (step_mode != 1 && step_mode != 2) {
        msg::say(msg::kStepUpdate);
        return;
    }
    // The sub-step count of the step length and mode, formed again when either changes.
    if (!substeps_key_.hit(step_length, step_mode))
        substeps_ = step_mode == 1 ? static_cast<int>(step_length / kStepCoarse)
                                   : static_cast<int>(step_length / kStepFine);
    const int n = substeps_;
    if (type_refused) {
        write_output(out);
        return;
    }
    for (int i = 0; i < n; ++i) {
        f_lon = in->fighter_LLA[0];
        f_lat = in->fighter_LLA[1];
        f_alt = in->fighter_LLA[2];
        f_vn = in->fighter_v[0];
        f_vup = in->fighter_v[1];
        f_ve = in->fighter_v[2];
        f_pitch = in->fighter_angle[0];
        f_yaw = in->fighter_angle[1];
        f_roll = in->fighter_angle[2];
        f_path_pitch = in->fighter_tra_angle[0];
        f_path_yaw = in->fighter_tra_angle[1];
        t_lon = in->target_LLA[0];
        t_lat = in->target_LLA[1];
        t_alt = in->target_LLA[2];
        launch_flag = in->launch_num;
        hit_flag = in->hit_label;

        if (state == 0 && !(launch_flag == 1 && armed == 1) && (type == 1 || type == 2))
            rail_hold();
        else
            launch_init();
        update_state();
        flight_step();
        update_state();
        write_output(out);
    }
}

void MISSILE::take_launcher_state() {
    lon = f_lon;
    lat = f_lat;
    alt = f_alt;
    theta = f_pitch;
    psi = f_yaw;
    gamma = f_roll;
    theta_t = f_path_pitch;
    psi_t = f_path_yaw;
    vN = f_vn;
    vUp = f_vup;
    vE = f_ve;
    V = std::sqrt(vN * vN + vUp * vUp + vE * vE);
}

void MISSILE::clear_launch_commands() {
    un_z = 0;
    un_y = 0;
    alpha = 0;
    beta = 0;
    ay_m = 0;
    az_m = 0;
    wx = 0;
    wy = 0;
    wz = 0;
}

void MISSILE::launch_init() {
    if (state != 0) return;
    take_launcher_state();
    const Quat qa = quat_from_euler(theta, psi, gamma);
    q0 = qa.q0;
    q1 = qa.q1;
    q2 = qa.q2;
    q3 = qa.q3;
    clear_launch_commands();
    atmosphere();
    mach = V / sound;
    const Vec3 b = body_matrix() * Vec3(vN, vUp, vE);  // launch_to_body
    vx = b(0);
    vy = b(1);
    vz = b(2);
    vb = std::sqrt(vx * vx + vy * vy + vz * vz);
    update_position();
    angle_rates();
    guidance();
}

void MISSILE::update_state() {
    if (launch_flag == 1 && armed == 1) {
        armed = 0;
        state = 1;
    }
    if (hit_flag == 1) state = 2;
    const TypeParams* p = params();
    if (!p) {
        msg::say(msg::kType);
        return;
    }
    // The rate test is on the positive side only: a large negative rate never ends a flight.
    if ((mach < kLostMachMin && t > p->burn_end) || y <= 0 || wx >= kBodyRateLimit ||
        wy >= kBodyRateLimit || wz >= kBodyRateLimit)
        state = 4;
    // A flight whose state is no longer a number (a launcher or an aim point handed over as
    // non-numbers) can never meet the rules above: it is lost too, so that it does not stay in
    // flight for ever. A non-number launch longitude or latitude reaches only the geodetic
    // position, an aim point only the distance, so those are looked at as well.
    if (state == 1 && !(std::isfinite(y) && std::isfinite(mach) && std::isfinite(wx) &&
                        std::isfinite(wy) && std::isfinite(wz) && std::isfinite(lon) &&
                        std::isfinite(lat) && std::isfinite(distance)))
        state = 4;
}

void MISSILE::write_output(MissileDataOut* out) const {
    out->M_LONGITUDE = lon;
    out->M_LATITUDE = lat;
    out->M_ALTITUDE = alt;
    out->M_PITCH = theta;
    out->M_ROLL = gamma;
    out->M_YAW = psi;
    out->M_PATHPITCH = theta_t;
    out->M_PATHYAW = psi_t;
    out->M_VX = vN;
    out->M_VY = vUp;
    out->M_VZ = vE;
    out->M_V_GROUND = V;
    out->M_MA = mach;
    out->M_MASS = m;
    out->LATERAL_LOAD = std::sqrt(ay_m * ay_m + az_m * az_m) / 10;
    out->TIME_FIRE = t;
    out->DOT_LOS_PITCH = dq_eps;
    out->DOT_LOS_YAW = dq_beta;
    out->DISTANCE = distance;
    out->MISSILE_TYPE = static_cast<double>(type);
    out->M_STATE = static_cast<double>(state);
    // INDEX is not written: it keeps whatever the record held.
}
