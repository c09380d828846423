// Flight dynamics of the missile: equations of motion, fourth-order Runge-Kutta integration,
// derived quantities after each step, propulsion, aerodynamics, air data and positions.
#include <cmath>

#include "MISSILE.h"
#include "missile_aero.h"
#include "missile_console.h"
#include "missile_params.h"

using namespace missile;

namespace {

// A value that came out as a non-number (a zero vector has no direction) keeps the previous one.
inline double keep_finite(double v, double prev) { return std::isnan(v) ? prev : v; }

// A non-number fails both comparisons and passes through unchanged, so this bounds size only. lim
// must not be negative.
inline double clamp_sym(double v, double lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memos

const Mat3& MISSILE::body_matrix() {
    if (!c_key_.hit(theta, psi, gamma)) c_body_ = launch_body_matrix(theta, psi, gamma);
    return c_body_;
}

const Mat3& MISSILE::path_inverse() {
    // theta_t and psi_t change in post_step(), not in the Runge-Kutta stages, so flight_step() and
    // the guidance() call after it share one inversion.
    if (!l_key_.hit(theta_t, psi_t)) l_inv_ = launch_path_matrix(theta_t, psi_t).inverse();
    return l_inv_;
}

const Mat3& MISSILE::vel_body_matrix() {
    if (!b_key_.hit(alpha, beta)) b_mat_ = velocity_body_matrix(alpha, beta);
    return b_mat_;
}

const Mat3& MISSILE::vel_body_inverse() {
    // The inverse has a key of its own because derivatives() refreshes the forward matrix at each
    // stage without asking for the inverse. With a shared key, a hit could return an inverse that
    // belongs to older angles.
    if (!bi_key_.hit(alpha, beta)) b_inv_ = vel_body_matrix().inverse();
    return b_inv_;
}

const Origin& MISSILE::origin_terms() {
    // The origin height is fixed at 0, which fits y being carried as altitude rather than as
    // height above the launch point.
    if (!org_key_.hit(origin_lat, origin_lon)) org_ = make_origin(origin_lat, origin_lon, 0.0);
    return org_;
}

// ---------------------------------------------------------------------------------------------
// Propulsion, aerodynamics, atmosphere

void MISSILE::mass_properties() {
    // A pure function of the type and the time (the fields below are written only here).
    if ((type == 1 || type == 2) && mass_key_.hit(t, type)) return;
    // t here is the member, which integrate_rk4() moves only after its last stage. Thrust, mass
    // flow and inertia are therefore constant over the four stages of a step, while the mass
    // itself follows the stage state.
    if (type == 1) {
        const TypeParams& p = kShortRange;
        if (t >= 0 && t < kSrBurn) {
            thrust = kSrThrust;
            mass_flow = kSrMassFlow;
        } else {
            thrust = 0;
            mass_flow = 0;
        }
        if (t <= 0) {
            jx = p.jx_launch;
            jy = p.jy_launch;
            jz = p.jz_launch;
        } else if (t <= kSrBurn) {
            // Inertia falls linearly with burn time: at t = kSrBurn / 2 it lies midway between the
            // launch and burnt values, and at kSrBurn it meets the constant branch below.
            jx = p.jx_launch - (p.jx_launch - p.jx_burnt) * t / kSrBurn;
            jy = p.jy_launch - (p.jy_launch - p.jy_burnt) * t / kSrBurn;
            jz = p.jz_launch - (p.jz_launch - p.jz_burnt) * t / kSrBurn;
        } else {
            jx = p.jx_burnt;
            jy = p.jy_burnt;
            jz = p.jz_burnt;
        }
    } else if (type == 2) {
        const TypeParams& p = kMediumRange;
        if (t < kMrBurn1) {
            thrust = kMrThrust1;
            mass_flow = kMrMassFlow1;
        } else if (t < kMrBurnEnd) {
            thrust = kMrThrust2;
            mass_flow = kMrMassFlow2;
        } else {
            thrust = 0;
            mass_flow = 0;
        }
        // Each burn takes its share of the total inertia change. If s1 = 0.75 and s2 = 0.25,
        // halfway through the second burn 0.75 + 0.125 = 0.875 of the change is done. The two
        // ramps join at kMrBurn1, where both give the launch value less the s1 share.
        const double s1 = kMrM1 / kMrPropellant, s2 = kMrM2 / kMrPropellant;
        if (t <= kMrBurn1) {
            jx = p.jx_launch - (p.jx_launch - p.jx_burnt) * s1 * t / kMrBurn1;
            jy = p.jy_launch - (p.jy_launch - p.jy_burnt) * s1 * t / kMrBurn1;
            jz = p.jz_launch - (p.jz_launch - p.jz_burnt) * s1 * t / kMrBurn1;
        } else if (t <= kMrBurnEnd) {
            jx = p.jx_launch - (p.jx_launch - p.jx_burnt) * s1 -
                 (p.jx_launch - p.jx_burnt) * s2 * (t - kMrBurn1) / kMrBurn2;
            jy = p.jy_launch - (p.jy_launch - p.jy_burnt) * s1 -
                 (p.jy_launch - p.jy_burnt) * s2 * (t - kMrBurn1) / kMrBurn2;
            jz = p.jz_launch - (p.jz_launch - p.jz_burnt) * s1 -
                 (p.jz_launch - p.jz_burnt) * s2 * (t - kMrBurn1) / kMrBurn2;
        } else {
            jx = p.jx_burnt;
            jy = p.jy_burnt;
            jz = p.jz_burnt;
        }
    } else {
        msg::say(msg::kType);
    }
}

namespace {

// The tables of one type, as the look-ups use them.
struct AeroSet {
    const double* mach;
    int nm;
    const double* angle;
    int na;
    const double *lift, *pitch_moment, *drag, *side;
    // These are read at the mach4 breakpoints, not on the two-dimensional grid. The first set
    // passes its grid Mach list here as well; the second has a separate list.
    const double *control, *damping, *mach4;
};
// The initialisers are positional and must follow the member order. Two-dimensional tables are
// passed by their first element, because interp_at() walks them as flat rows of na angles.
const AeroSet kSrAero{sr::kMach,         sr::kNm,          sr::kAngle,         sr::kNa,
                      &sr::kLift[0][0],  &sr::kPitchMoment[0][0], &sr::kDrag[0][0],
                      &sr::kSide.v[0][0], sr::kControl,    sr::kDamping,       sr::kMach};
const AeroSet kMrAero{mr::kMach,         mr::kNm,          mr::kAngle,         mr::kNa,
                      &mr::kLift[0][0],  &mr::kPitchMoment[0][0], &mr::kDrag[0][0],
                      &mr::kSide.v[0][0], mr::kControl,    mr::kDamping,       mr::kMach4};

}  // namespace

// Turns the current Mach number, flow angles, body rates and q into forces and moment
// coefficients, so the caller must refresh those first. Forces leave here multiplied by q and
// area; moments stay coefficients until derivatives() scales them by q, area and length. An
// unknown type leaves the previous results in place.
void MISSILE::aero_coefficients() {
    const AeroSet* a = type == 1 ? &kSrAero : (type == 2 ? &kMrAero : nullptr);
    if (!a) {
        msg::say(msg::kType);
        return;
    }
    // Each look-up is the two-dimensional table read at (Mach, angle); tables over alpha and
    // beta are odd in the angle: f(M, a) for a >= 0 and -f(M, -a) below. The segments are
    // found once per angle and shared by the tables read at it.
    const Seg sm = find_segment(mach, a->mach, a->nm);
    const bool pa = alpha >= 0;
    const Seg sa = find_segment(pa ? alpha : -alpha, a->angle, a->na);
    const double cl_abs = interp_at(a->lift, a->na, sm, sa);
    const double mz_abs = interp_at(a->pitch_moment, a->na, sm, sa);
    const double cl = pa ? cl_abs : -cl_abs;
    mz_s = pa ? mz_abs : -mz_abs;
    // Drag depends on the total angle eta, which comes from the asin of a non-negative ratio, so
    // it needs no sign handling.
    const double cd = interp_at(a->drag, a->na, sm, find_segment(eta, a->angle, a->na));
    const bool pb = beta >= 0;
    const Seg sb = find_segment(pb ? beta : -beta, a->angle, a->na);
    const double cz_abs = interp_at(a->side, a->na, sm, sb);
    // The yaw moment reads the pitch-moment table at beta, so a change to that table alters both
    // axes. The side force has its own table.
    const double my_abs = interp_at(a->pitch_moment, a->na, sm, sb);
    const double cz = pb ? cz_abs : -cz_abs;
    my_s = pb ? my_abs : -my_abs;
    // Neither value depends on the flow angles. V and alt stay fixed during a Runge-Kutta step, so
    // Mach does too and the later stages can reuse both.
    if (!mach_key_.hit(mach, type)) {
        mach_control_ = control_effectiveness(mach, a->control, a->mach4);
        mach_damping_ = interp_mach(mach, a->damping, a->mach4);
    }
    m_delta = mach_control_;
    const double dmp = mach_damping_;

    // The minus sign makes the moment oppose the rate for a positive table value: dmp = 0.3 at wz
    // = kPi / 3 gives -0.3. wz and wy are the members, so damping uses the rates from the start of
    // the step in every stage.
    mz_d = dmp * wz / (-kPi / 3);
    my_d = dmp * wy / (-kPi / 3);
    mx = 0;
    drag = q * ref_area * cd;
    lift = q * ref_area * cl;
    side = q * ref_area * cz;
}

void MISSILE::atmosphere() {
    // The table ends at 0 and 91000 m; beyond them the air of the nearest bound is used, so
    // that the speed of sound never becomes 0 (an infinite Mach number would poison the state).
    double hh = alt;
    // The negated test also sends a non-number altitude to 0, which a plain hh < 0 would let
    // through.
    if (!(hh >= 0.0)) hh = 0.0;
    if (hh > kAtmosphereTop) hh = kAtmosphereTop;
    if (!air_key_.hit(hh)) {
        const Air air = standard_atmosphere(hh);
        air_rho_ = air.rho;
        air_temp_ = air.temp;
        air_sound_ = air.sound;
    }
    rho = air_rho_;
    temp = air_temp_;
    sound = air_sound_;
    // This stays outside the memo because speed can change while the altitude does not.
    q = 0.5 * rho * (vN * vN + vUp * vUp + vE * vE);
}

// ---------------------------------------------------------------------------------------------
// Positions

void MISSILE::update_position() {
    // Before launch the origin follows the missile, so x and z are 0. Once state leaves 0 the
    // origin is frozen and the position is integrated against it. Either way the origin must be
    // settled before the aim point is converted below.
    if (state == 0) {
        origin_lon = lon;
        origin_lat = lat;
        x = 0;
        z = 0;
        y = alt;
    } else {
        const Vec3 e = launch_frame_to_ecef(x, y, z, origin_terms());
        const Vec3 g = ecef_to_lonlat(e(0), e(1), e(2));
        lon = g(0);
        lat = g(1);
        // The vertical axis is treated as altitude, so the height in g(2) is unused and aim_y
        // takes t_alt instead of a(1). The two differ by the earth's curvature: for a point 100 km
        // away, a(1) would be roughly 785 m below t_alt.
        alt = y;
    }
    const Vec3 a = geodetic_to_launch_frame(t_lat, t_lon, t_alt, origin_terms());
    aim_x = a(0);
    aim_y = t_alt;
    aim_z = a(2);
}

// ---------------------------------------------------------------------------------------------
// Flight

void MISSILE::flight_step() {
    if (state != 1) return;
    update_position();

    // Measured acceleration in the trajectory frame, turned into the velocity frame.
    double ay = kGravityMeasured * std::cos(theta_t) + vb * theta_t_rate;
    // The minus sign is needed because path yaw grows towards west while z points east. At vb =
    // 300, level flight and a rate of 0.1 rad/s, az is -30.
    double az = -vb * std::cos(theta_t) * psi_t_rate;
    // path_to_body, then body_to_velocity (frames): the y and z rows of C L^-1 and B^-1.
    const Vec3 pb = body_matrix() * (path_inverse() * Vec3(0.0, ay, az));
    const Vec3 pv = vel_body_inverse() * Vec3(0.0, pb(1), pb(2));
    ay = pv(1);
    az = pv(2);
    if (const TypeParams* p = params()) {
        // The limit applies to the measured pair that the autopilot feeds back, not to the
        // commanded pair from guidance().
        ay = clamp_sym(ay, p->accel_limit);
        az = clamp_sym(az, p->accel_limit);
    } else {
        msg::say(msg::kTypeRange);
    }
    ay_m = ay;
    az_m = az;

    // The order matters: guidance() needs the fresh aim point, autopilot() compares its commands
    // with ay_m and az_m, the integrator holds the resulting deflections for the whole step, and
    // post_step() prepares the angles and rates that the next step reads.
    guidance();
    autopilot();
    integrate_rk4();
    post_step();
}

// The state s holds time, body velocity (1 to 3), body rates (4 to 6), position (7 to 9),
// quaternion (10 to 13) and mass (14). Besides deriv, the call overwrites members such as D,
// alpha, beta and vN, so they reflect the latest stage evaluated.
void MISSILE::derivatives(const double* s) {
    D = dcm_from_quat(s[10], s[11], s[12], s[13]);
    // q is formed from vN, vUp and vE as the previous evaluation left them, since they are
    // refreshed further down. Moving this call would change the forces in every stage.
    atmosphere();
    mach = V / sound;

    const double svx = s[1], svy = s[2], svz = s[3];
    vb = std::sqrt(svx * svx + svy * svy + svz * svz);
    beta = keep_finite(std::atan(svz / svx), beta);
    // Flow from below the nose gives a positive angle: svx = 100, svy = -10, svz = 0 gives
    // atan(0.1), about 0.0997 rad. At rest the ratio is 0 / 0 and the old angle stays.
    alpha = keep_finite(std::atan(-svy / std::sqrt(svx * svx + svz * svz)), alpha);
    eta = keep_finite(std::asin(std::sqrt(svy * svy + svz * svz) / vb), eta);

    aero_coefficients();
    const Vec3 f = vel_body_matrix() * Vec3(-drag, lift, side);  // velocity_to_body
    d_inv_ = D.inverse();                                        // body_to_launch
    const Vec3 vl = d_inv_ * Vec3(svx, svy, svz);
    vN = vl(0);
    vUp = vl(1);
    vE = vl(2);
    mass_properties();

    const double g = kGravityEom;
    const double mm = s[14];
    const double swx = s[4], swy = s[5], swz = s[6];
    const double qsl = q * ref_area * ref_length;
    // The second column of D is the launch frame's up axis in body components, so it splits
    // gravity over the body axes. With D the identity, all of it acts along -y.
    const double d12 = D(0, 1), d22 = D(1, 1), d32 = D(2, 1);
    double* ds = deriv;
    if (type == 1 && t <= kSrBurn) {
        // Thrust-vector control while the motor burns; the fins add nothing.
        if (!tvc_key_.hit(delta_p, delta_q)) {
            cdp_ = std::cos(delta_p);
            sdp_ = std::sin(delta_p);
            cdq_ = std::cos(delta_q);
            sdq_ = std::sin(delta_q);
        }
        const double cp = cdp_, sp = sdp_, cq = cdq_, sq = sdq_;
        // The last two terms arise because velocity is kept in rotating body axes; they are the x
        // part of minus the cross product of rate and velocity.
        ds[1] = (thrust * cp * cq + f(0) - mm * g * d12) / mm + swz * svy - swy * svz;
        ds[2] = (f(1) - mm * g * d22 + thrust * sp) / mm - swz * svx + swx * svz;
        ds[3] = (f(2) - mm * g * d32 - thrust * cp * sq) / mm + swy * svx - swx * svy;
        ds[4] = (qsl * mx - (jz - jy) * swy * swz) / jx;
        // The signs match a side thrust acting behind the centre of mass: a positive delta_p
        // pushes the tail up, which turns the nose down, hence the minus in ds[6] as well.
        ds[5] = (qsl * (my_s + my_d) - kTvcLeverArm * thrust * cp * sq - (jx - jz) * swx * swz) / jy;
        ds[6] = (qsl * (mz_s + mz_d) - kTvcLeverArm * thrust * sp - (jy - jx) * swx * swy) / jz;
    } else if (type == 1 || type == 2) {
        // Fins; the thrust acts along the body x axis.
        ds[1] = (f(0) - mm * g * d12 + thrust) / mm + swz * svy - swy * svz;
        ds[2] = (f(1) - mm * g * d22) / mm - swz * svx + swx * svz;
        ds[3] = (f(2) - mm * g * d32) / mm + swy * svx - swx * svy;
        ds[4] = (qsl * mx - (jz - jy) * swy * swz) / jx;
        // Fin deflection enters through the moments alone; the force equations above have no fin
        // term.
        ds[5] = (qsl * (delta_y * m_delta + my_s + my_d) - (jx - jz) * swx * swz) / jy;
        ds[6] = (qsl * (delta_z * m_delta + mz_s + mz_d) - (jy - jx) * swx * swy) / jz;
    } else {
        msg::say(msg::kTypeDeriv);
        return;
    }
    const double sq0 = s[10], sq1 = s[11], sq2 = s[12], sq3 = s[13];
    // Time is integrated as a state of slope 1, so it advances by h together with the others.
    ds[0] = 1;
    ds[7] = vN;
    ds[8] = vUp;
    ds[9] = vE;
    ds[10] = -0.5 * (sq1 * swx + sq2 * swy + sq3 * swz);
    ds[11] = 0.5 * (sq0 * swx + sq2 * swz - sq3 * swy);
    ds[12] = 0.5 * (sq0 * swy - sq1 * swz + sq3 * swx);
    ds[13] = 0.5 * (sq0 * swz + sq1 * swy - sq2 * swx);
    ds[14] = -mass_flow;
}

void MISSILE::integrate_rk4() {
    // This order must match the indices in derivatives() and the copy back below.
    const double s0[15] = {t, vx, vy, vz, wx, wy, wz, x, y, z, q0, q1, q2, q3, m};
    double s[15];
    double e[15];
    for (int i = 0; i < 15; ++i) s[i] = s0[i];

    derivatives(s0);
    const double c[3] = {h / 2, h / 2, h};
    // Divided by 3 below, these and the final half step give the weights h/6, h/3, h/3, h/6. For
    // the time slope of 1 they add up to exactly one h.
    const double w[3] = {h / 2, h, h};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 15; ++i) {
            // Both lines must use deriv before the next call overwrites it. s gathers the weighted
            // sum, while each trial state e starts afresh from s0.
            s[i] = s[i] + deriv[i] * w[j] / 3;
            e[i] = s0[i] + c[j] * deriv[i];
        }
        derivatives(e);
    }
    const double hh = h / 2;
    for (int i = 0; i < 15; ++i) s[i] = s[i] + deriv[i] * hh / 3;

    // Runge-Kutta steps let the quaternion norm drift, so it is pulled back before the members
    // take it.
    renormalise_sequential(s[10], s[11], s[12], s[13]);

    t = s[0];
    vx = s[1];
    vy = s[2];
    vz = s[3];
    wx = s[4];
    wy = s[5];
    wz = s[6];
    x = s[7];
    y = s[8];
    z = s[9];
    q0 = s[10];
    q1 = s[11];
    q2 = s[12];
    q3 = s[13];
    m = s[14];
}

void MISSILE::post_step() {
    // alt is still the altitude from before the step; update_position() brings it up to date at
    // the start of the next one.
    atmosphere();
    mach = V / sound;
    vb = std::sqrt(vx * vx + vy * vy + vz * vz);
    const Vec3 vl = d_inv_ * Vec3(vx, vy, vz);  // D and its inverse of the last evaluation
    vN = vl(0);
    vUp = vl(1);
    vE = vl(2);
    V = std::sqrt(vN * vN + vUp * vUp + vE * vE);

    // This inverts launch_body_matrix(), whose first row holds sin(theta) in the middle.
    // dcm_from_quat() clips that element, so rounding cannot push asin out of its domain.
    theta = std::asin(D(0, 1));
    psi = std::atan2(-D(0, 2), D(0, 0));
    gamma = std::atan2(-D(2, 1), D(1, 1));

    const double hor = std::sqrt(vE * vE + vN * vN);
    theta_t = std::atan2(vUp, hor);
    // Path yaw is positive towards west, like yaw; a vertical velocity keeps the previous one.
    const double ac = std::acos(vN / hor);
    // Flying due east, vN = 0 and ac is kPi / 2, so psi_t becomes -kPi / 2.
    psi_t = keep_finite(vE >= 0 ? -ac : ac, psi_t);

    beta = keep_finite(std::atan(vz / vx), beta);
    alpha = keep_finite(std::atan(-vy / std::sqrt(vx * vx + vz * vz)), alpha);
    eta = keep_finite(std::asin(std::sqrt(vy * vy + vz * vz) / vb), eta);

    angle_rates();

    const double dx = aim_x - x, dy = aim_y - y, dz = aim_z - z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void MISSILE::angle_rates() {
    // The first call seeds the memories with current values, so the first path rates are 0 instead
    // of a jump from unset history. The aim point must already be known.
    if (!angle_rates_called) {
        angle_rates_called = true;
        const double dx = aim_x - x, dy = aim_y - y, dz = aim_z - z;
        q_eps = prev_q_eps = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
        q_beta = prev_q_beta = std::atan2(dz, dx);
        prev_theta = theta;
        prev_psi = psi;
        prev_theta_t = theta_t;
        prev_psi_t = psi_t;
    }
    const double jump = kPi / 36;
    const double d_theta_t = theta_t - prev_theta_t;
    const double d_psi_t = psi_t - prev_psi_t;
    theta_t_rate = d_theta_t / h;
    psi_t_rate = d_psi_t / h;
    // A change of 5 degrees or more in one step counts as a jump. Crossing south from 179 to -179
    // degrees gives -358, which would otherwise become a huge false rate. The memories still move
    // on, so the next step compares with the new angle.
    if (std::fabs(d_theta_t) >= jump) theta_t_rate = 0;
    if (std::fabs(d_psi_t) >= jump) psi_t_rate = 0;
    prev_theta = theta;
    prev_psi = psi;
    prev_theta_t = theta_t;
    prev_psi_t = psi_t;
}
