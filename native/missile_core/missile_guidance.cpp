// Guidance (line-of-sight geometry, proportional navigation, the lofted mid-course of the
// medium-range missile) and the autopilot (gain schedules, fin actuator, thrust vector).
#include <cmath>

#include "MISSILE.h"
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
            if (t <= kLoftEarly)
                q_eps = f_pitch * 1 / (kLoftPitchDivisor - t);
            else
                q_eps = std::atan2((distance - kLoftDistanceRef) * kLoftClimbFactor + dy + kLoftHeightBias,
                                   std::sqrt(dx * dx + dz * dz) - kLoftRangeBias);
            q_eps = keep_finite(q_eps, prev_q_eps);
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
