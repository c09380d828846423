// AeroCore: an F-16-class point-mass flight model behind the FighterModel interface.
//
// State: geodetic position on the WGS-84 ellipsoid, true airspeed, the orientation of the wind
// frame (x along the velocity, z in the plane of the lift, downwards) as a unit quaternion,
// the load factor, the roll rate about the velocity, the sideslip, the angle of attack, the
// engine power level and the fuel. Per step of fStep (0.01 s) the mode's command is turned
// into a load-factor demand, a roll-rate demand, a sideslip demand and a throttle; the load
// factor and the roll rate follow with first-order lags (0.2 s) and the load factor with an
// onset limit (12 g/s), both limited by the lift available; the angle of attack follows from
// the lift needed; thrust, drag and fuel flow come from the standard atmosphere at the
// current altitude and Mach. The body attitude is the wind frame turned by angle of attack and
// sideslip. Positions are integrated on the same ellipsoid as the geodesy module. The holds of
// a flight path (mode 1, the mixed autopilot's path-based longitudinal codes under any lateral
// code) never ask for more than four fifths of the load available, and give up path pitch
// before the speed falls below the one at which that reserve holds 1 g: where the lift or the
// thrust is short, the path gives way. Near the vertical, where the path heading rests on a
// vanishing horizontal speed, those holding a direction fly the path in the vertical plane of
// the ordered direction.
//
// Bad input never reaches the state: non-finite command values keep the last valid value,
// finite values are limited to the envelope, and a step whose result is not finite is undone.
// Nothing here throws: no allocation after construction, no exceptions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Atmosphere.h"
#include "F16Data.h"
#include "fighter_model.h"
#include "geo/GeoFrames.h"

namespace aerocore {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kRad = 180.0 / kPi;

// WGS-84 of the geodesy module.
constexpr double kA = skyrook::geo::a;
constexpr double kE2 = skyrook::geo::f * (2.0 - skyrook::geo::f);
constexpr double kMeanEarthRadius = 6371008.8;  // for the fall of gravity with height

constexpr double kMinAltitude = -20000.0;
constexpr double kMaxAltitude = 200000.0;
constexpr double kMaxSpeed = 1500.0;      // m/s
constexpr double kRotationSpeed = 20.0;   // m/s: below this the path turns as at this speed
constexpr double kMaxAlphaRate = 100.0 * kDeg;  // rad/s
constexpr double kMaxLatitude = 89.9999 * kDeg;

// Autopilot gains (per second).
constexpr double kKGamma = 1.2;     // path pitch error -> path pitch rate
constexpr double kKChi = 0.5;       // heading error -> turn rate
constexpr double kKChiPath = 0.8;   // the same in the path holds
constexpr double kKMu = 3.0;        // bank error -> roll rate
constexpr double kKSpeed = 0.3;     // speed error -> acceleration demand
constexpr double kKAltitude = 0.2;  // altitude error -> vertical speed
constexpr double kMaxTurnBank = 60.0 * kDeg;  // bank limit of the heading and track holds
constexpr double kLiftReserve = 0.8;    // share of the available load the path holds use
constexpr double kMirrorMargin = 5.0 * kDeg;   // a negative load's bank kept past upright
constexpr double kFirmLift = 0.1;       // g: below this the path holds roll more gently
// Path pitches between which the direction holds of the path holds turn the vertical plane they
// fly the path in from the path's own towards the ordered direction.
constexpr double kOrderPlanePitch = 80.0 * kDeg;
constexpr double kFullOrderPlanePitch = 87.0 * kDeg;
// How far short of the vertical a vertical path is flown while a direction is held, so that the
// path keeps a heading (about 2 to 3 m/s of horizontal speed at 250 to 350 m/s).
constexpr double kVerticalMargin = 0.5 * kDeg;
constexpr double kMaxClimbAngle = 30.0 * kDeg;  // path-pitch limit of altitude and speed holds
constexpr double kMaxClimbSpeed = 150.0;        // m/s, vertical-speed limit of altitude hold
// Low-speed protection of the path holds: the speed kept, as a multiple of the speed at which
// the lift reserve still holds 1 g, and the share of the pushover rate the protection counts on
// (the load and roll lags and the speed lost on the way take the rest).
constexpr double kProtectedSpeed = 1.08;
constexpr double kPushoverShare = 0.6;
// The least speed the path holds' autothrottle holds, a little above the protected speed (so
// that the throttle, not the path, holds a slow order where the thrust allows).
constexpr double kThrottleFloorSpeed = 1.12;

inline bool finite(double x) { return std::isfinite(x); }
// Limits a finite value; callers pass finite values only.
inline double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline double wrapPi(double x) { return std::remainder(x, 2.0 * kPi); }
inline double wrap180(double x) { return std::remainder(x, 360.0); }

// Keeps the last valid value of a command argument: non-finite values are ignored, finite ones
// limited to [lo, hi].
inline void hold(double& slot, double v, double lo, double hi) {
    if (finite(v)) slot = clampd(v, lo, hi);
}
inline void holdAngle(double& slot, double v) {
    if (finite(v)) slot = wrap180(v);
}

// ---- tables ----
struct MachPoint {
    int i;
    double t;
};
MachPoint machPoint(double mach) {
    using namespace f16;
    if (!(mach > kMachGrid[0])) return {0, 0.0};
    if (mach >= kMachGrid[kMachN - 1]) return {kMachN - 2, 1.0};
    int i = 0;
    while (mach >= kMachGrid[i + 1]) ++i;
    return {i, (mach - kMachGrid[i]) / (kMachGrid[i + 1] - kMachGrid[i])};
}
inline double lookup(const double* table, MachPoint p) {
    return table[p.i] + (table[p.i + 1] - table[p.i]) * p.t;
}

// Lift curve at one Mach number: linear slope up to the break angle, then a parabola that
// reaches CLmax with zero slope at the stall angle. The negative side is the positive curve
// scaled by kNegativeFraction in both angle and lift.
struct LiftCurve {
    double cla;      // per rad
    double alpha_m;  // stall angle, rad
    double alpha_b;  // end of the linear part, rad
    double kpar;     // curvature of the parabola
    double clmax;
    double clmin;
    double neg;  // kNegativeFraction

    double clPositive(double a) const {
        if (a <= alpha_b) return cla * a;
        if (a >= alpha_m) return clmax;
        const double d = alpha_m - a;
        return clmax - kpar * d * d;
    }
    double alphaPositive(double cl) const {
        if (cl <= cla * alpha_b) return cl / cla;
        if (cl >= clmax) return alpha_m;
        return alpha_m - std::sqrt((clmax - cl) / kpar);
    }
    double cl(double a) const { return a >= 0.0 ? clPositive(a) : -neg * clPositive(-a / neg); }
    double alphaFor(double c) const {
        if (c >= 0.0) return alphaPositive(c);
        return -neg * alphaPositive(-c / neg);
    }
    double minAlpha() const { return -neg * alpha_m; }
    // Separated-flow excess beyond the break angle, rad.
    double separation(double a) const {
        if (a > alpha_b) return a - alpha_b;
        if (a < -neg * alpha_b) return -neg * alpha_b - a;
        return 0.0;
    }
};

struct Aero {
    LiftCurve lift;
    double cd0;
    double k;
    double thrust_mil;  // lapse-free Mach factors
    double thrust_max;
};

// The positive lift curve at a Mach point: slope, stall angle, the width d of the parabola
// (from the tabled CLmax) and the maximum lift that follows.
void liftShape(MachPoint p, LiftCurve& c, double& d) {
    using namespace f16;
    c.cla = lookup(kCLa, p);
    c.alpha_m = lookup(kAlphaMaxDeg, p) * kDeg;
    const double clmax_table = lookup(kCLmax, p);
    d = 2.0 * (c.alpha_m - clmax_table / c.cla);
    d = clampd(d, 0.1 * c.alpha_m, 0.9 * c.alpha_m);
    c.clmax = c.cla * (c.alpha_m - 0.5 * d);
}

Aero aeroAt(double mach) {
    using namespace f16;
    const MachPoint p = machPoint(mach);
    Aero a;
    LiftCurve& c = a.lift;
    double d;
    liftShape(p, c, d);
    c.alpha_b = c.alpha_m - d;
    c.kpar = c.cla / (2.0 * d);
    c.neg = kNegativeFraction;
    c.clmin = -kNegativeFraction * c.clmax;
    a.cd0 = lookup(kCD0, p);
    a.k = lookup(kK, p);
    a.thrust_mil = lookup(kMilMach, p);
    a.thrust_max = lookup(kMaxMach, p);
    return a;
}

// Thrust lapse: density ratio to the power kLapseExponent in the troposphere and
// kLapseExponentHigh above 11 km; held to the inlet-pressure limit.
double thrustLapse(const Air& air, double mach) {
    static const double sigma11 = standardAtmosphere(11000.0).density / kRho0;
    const double sigma = air.density / kRho0;
    double lapse;
    if (sigma >= sigma11) {
        lapse = std::pow(sigma, f16::kLapseExponent);
    } else {
        lapse = std::pow(sigma11, f16::kLapseExponent) *
                std::pow(sigma / sigma11, f16::kLapseExponentHigh);
    }
    const double inlet = air.pressure + impactPressure(air.pressure, mach);
    if (inlet > f16::kInletPressureLimit) lapse *= f16::kInletPressureLimit / inlet;
    return lapse;
}

struct Engine {
    double idle, mil, max;  // N at the current altitude and Mach

    double thrust(double power) const {
        if (power <= f16::kAfterburnerThrottle)
            return idle + (mil - idle) * (power / f16::kAfterburnerThrottle);
        return mil + (max - mil) * ((power - f16::kAfterburnerThrottle) /
                                    (100.0 - f16::kAfterburnerThrottle));
    }
    double powerFor(double t) const {
        if (!(t > idle)) return 0.0;
        if (t <= mil) return f16::kAfterburnerThrottle * (t - idle) / (mil - idle);
        if (t >= max) return 100.0;
        return f16::kAfterburnerThrottle +
               (100.0 - f16::kAfterburnerThrottle) * (t - mil) / (max - mil);
    }
};

// The engine at the air and Mach number of one step.
Engine engineAt(const Air& air, double mach, const Aero& ae) {
    const double lapse = thrustLapse(air, mach);
    return {f16::kIdleFraction * f16::kThrustMilSL * lapse * ae.thrust_mil,
            f16::kThrustMilSL * lapse * ae.thrust_mil, f16::kThrustMaxSL * lapse * ae.thrust_max};
}

// Drag (N) at a lift coefficient and angle of attack, with the speed brake open by `brake` deg.
double dragAt(const Aero& ae, double qs, double cl, double alpha, double brake) {
    const double sep = ae.lift.separation(alpha);
    return qs * (ae.cd0 + ae.k * cl * cl + f16::kKsep * sep * sep +
                 f16::kSpeedBrakeCD * brake / f16::kSpeedBrakeMaxDeg);
}

// Speed (m/s) at which four fifths of the lift available hold the weight (N) in the air given:
// the lowest speed the path holds fly at. The maximum lift falls with Mach, so it is taken at
// the Mach number of the low-Mach estimate.
double reserveSpeed(const Air& air, double weight) {
    const double k =
        2.0 * weight / (kLiftReserve * std::max(air.density, 1e-9) * f16::kWingArea);
    LiftCurve c;
    double d;
    liftShape(machPoint(std::sqrt(k / f16::kCLmax[0]) / air.sound), c, d);
    return std::sqrt(k / c.clmax);
}

double gravityAt(double h) {
    const double r = kMeanEarthRadius / (kMeanEarthRadius + h);
    return kG0 * r * r;
}

// ---- rotations ----
using M3 = double[3][3];

void quatToDcm(const double q[4], M3 m) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0][0] = 1.0 - 2.0 * (y * y + z * z);
    m[0][1] = 2.0 * (x * y - w * z);
    m[0][2] = 2.0 * (x * z + w * y);
    m[1][0] = 2.0 * (x * y + w * z);
    m[1][1] = 1.0 - 2.0 * (x * x + z * z);
    m[1][2] = 2.0 * (y * z - w * x);
    m[2][0] = 2.0 * (x * z - w * y);
    m[2][1] = 2.0 * (y * z + w * x);
    m[2][2] = 1.0 - 2.0 * (x * x + y * y);
}

// Quaternion of the frame with heading psi, pitch theta and roll phi (Z-Y-X), radians.
void quatFromEuler(double psi, double theta, double phi, double q[4]) {
    const double cy = std::cos(0.5 * psi), sy = std::sin(0.5 * psi);
    const double cp = std::cos(0.5 * theta), sp = std::sin(0.5 * theta);
    const double cr = std::cos(0.5 * phi), sr = std::sin(0.5 * phi);
    q[0] = cy * cp * cr + sy * sp * sr;
    q[1] = cy * cp * sr - sy * sp * cr;
    q[2] = cy * sp * cr + sy * cp * sr;
    q[3] = sy * cp * cr - cy * sp * sr;
}

// q <- q * exp(omega dt / 2), then normalised.
void rotate(double q[4], double wx, double wy, double wz, double dt) {
    const double ang = std::sqrt(wx * wx + wy * wy + wz * wz) * dt;
    double c, s;
    if (ang < 1e-9) {
        c = 1.0;
        s = 0.5 * dt;  // sin(ang/2)/|omega| for small angles
    } else {
        c = std::cos(0.5 * ang);
        s = std::sin(0.5 * ang) * dt / ang;
    }
    const double b0 = c, b1 = s * wx, b2 = s * wy, b3 = s * wz;
    const double a0 = q[0], a1 = q[1], a2 = q[2], a3 = q[3];
    double r0 = a0 * b0 - a1 * b1 - a2 * b2 - a3 * b3;
    double r1 = a0 * b1 + a1 * b0 + a2 * b3 - a3 * b2;
    double r2 = a0 * b2 - a1 * b3 + a2 * b0 + a3 * b1;
    double r3 = a0 * b3 + a1 * b2 - a2 * b1 + a3 * b0;
    const double norm = std::sqrt(r0 * r0 + r1 * r1 + r2 * r2 + r3 * r3);
    if (!(norm > 1e-12) || !finite(norm)) return;  // keep the old orientation
    q[0] = r0 / norm;
    q[1] = r1 / norm;
    q[2] = r2 / norm;
    q[3] = r3 / norm;
}

inline double asinClamped(double x) { return std::asin(clampd(x, -1.0, 1.0)); }

// Path angles and bank of the wind frame from its direction-cosine matrix (wind -> NED).
struct PathAngles {
    double gamma, chi, mu;
};
PathAngles pathAngles(const M3 w) {
    return {asinClamped(-w[2][0]), std::atan2(w[1][0], w[0][0]), std::atan2(w[2][1], w[2][2])};
}

// ---- the fighter ----
class AeroFighter final : public FighterModel {
public:
    AeroFighter() { clearAll(); }

    void Initialize(const InitMsg* init) override;
    bool Output(OutMsg* out) override;
    void Reset() override { clearAll(); }
    void ApplyMode(int32_t mode) override;
    void CommandJoyXyzt(double pitch, double roll, double rudder, int32_t, int32_t, int32_t,
                        double throttle) override;
    void CommandVelTrajectoryAngle(double speed, int32_t, double path_pitch, double heading,
                                   bool) override;
    void CommandNormalLateralLoad(double normal, double bank, double lateral, double speed,
                                  int32_t, bool) override;
    void CommandGForceRoll(double g, double roll_rate, bool, double speed, int32_t,
                           double throttle, bool) override;
    void CommandAutopilotMix(MixedCommand cmd) override;

private:
    struct State {
        double lat, lon, h;  // rad, rad, m
        double v;            // true airspeed, m/s
        double q[4];         // wind frame -> NED
        double n;            // load-factor state, g
        double p;            // roll rate about the velocity, rad/s
        double beta;         // sideslip, rad
        double alpha;        // angle of attack, rad
        double power;        // engine power level, 0..100
        double fuel;         // kg
        double throttle;     // throttle lever, 0..100
        double brake;        // speed-brake deflection, deg
        // Values of the last step kept for the outputs and the next step.
        double alpha_dot, beta_dot;
        double thrust, fuel_flow;
        double fx, fy, fz;  // specific force in wind axes, m/s^2
        double wp, wq, wr;  // wind-frame angular rate, rad/s
        double body_rate[3];
        double body_acc[3];
        double n_cmd, p_cmd, beta_cmd;
        Air air;  // at h
        // The wind frame (wind -> NED), its angles and the trigonometry of alpha and beta.
        double w[3][3];
        PathAngles pa;
        double ca, sa, cb, sb;
    };

    struct Demand {
        double n, p, beta, throttle, brake;
    };

    void clearAll();
    double mass() const { return f16::kEmptyMass + s_.fuel + payload_; }
    Demand control(int mode, const PathAngles& pa, double yaw, double g, double m, double qs,
                   const Aero& ae, const Engine& en, double drag) const;
    // Throttle (and speed brake) for a speed.
    void autothrottle(Demand& d, double speed_cmd, const PathAngles& pa, double g, double m,
                      double qs, const Engine& en, double drag) const;
    void step(double dt, int mode);
    bool stateFinite() const;
    void refreshFrame();
    void fillOutput();

    State s_{};
    State good_{};
    bool valid_ = false;
    double dt_ = 0.01;
    int substeps_ = 1;
    double payload_ = 0.0;
    int last_mode_ = 0;
    OutMsg out_{};

    // Commands of the five modes, each holding its last valid values.
    struct {
        double pitch, roll, rudder, throttle;
    } joy_{};
    struct {
        double speed, path_pitch, heading;
    } vel_{};
    struct {
        double normal, bank, lateral, speed;
    } load_{};
    struct {
        double g, roll_rate, throttle;
    } groll_{};
    struct {
        int lon, lat, thrust;
        double altitude, vertical_speed, path_pitch, pitch_rate, attack_angle, load_factor;
        double heading, roll_rate, bank, track, speed, throttle;
    } mix_{};
};

void AeroFighter::clearAll() {
    s_ = State{};
    s_.q[0] = 1.0;
    s_.air = standardAtmosphere(0.0);
    good_ = s_;
    valid_ = false;
    dt_ = 0.01;
    substeps_ = 1;
    payload_ = 0.0;
    last_mode_ = 0;
    std::memset(&out_, 0, sizeof out_);
    joy_ = {};
    vel_ = {};
    load_ = {};
    groll_ = {};
    mix_ = {};
}

void AeroFighter::Initialize(const InitMsg* init) {
    clearAll();
    if (init == nullptr) return;
    InitMsg in;
    std::memcpy(&in, init, sizeof in);

    auto pick = [](double v, double fallback, double lo, double hi) {
        return finite(v) ? clampd(v, lo, hi) : fallback;
    };
    const double step = pick(in.fStep, 0.01, 0.0, 1.0);
    substeps_ = step > 0.0 ? static_cast<int>(std::ceil(step / 0.01 - 1e-9)) : 1;
    if (substeps_ < 1) substeps_ = 1;
    dt_ = step > 0.0 ? step / substeps_ : 0.01;

    const int mrm = in.iMediumRangeAAM < 0 ? 0
                    : in.iMediumRangeAAM > f16::kMaxMissilesEach ? f16::kMaxMissilesEach
                                                                 : in.iMediumRangeAAM;
    const int srm = in.iShortRangeAAM < 0 ? 0
                    : in.iShortRangeAAM > f16::kMaxMissilesEach ? f16::kMaxMissilesEach
                                                                : in.iShortRangeAAM;
    payload_ = mrm * f16::kMediumMissileMass + srm * f16::kShortMissileMass;

    State& s = s_;
    s.fuel = pick(in.fFuelContentKg, 0.0, 0.0, f16::kMaxFuel);
    s.h = pick(in.fAltitude, 0.0, kMinAltitude, kMaxAltitude);
    s.lat = pick(in.fLatitude, 0.0, -kMaxLatitude * kRad, kMaxLatitude * kRad) * kDeg;
    s.lon = (finite(in.fLongitude) ? wrap180(in.fLongitude) : 0.0) * kDeg;
    const double heading = finite(in.Orientation) ? wrap180(in.Orientation) : 0.0;
    s.air = standardAtmosphere(s.h);
    const double mach = pick(in.fMach, 0.0, 0.0, 3.0);
    s.v = clampd(mach * s.air.sound, 0.0, kMaxSpeed);
    quatFromEuler(heading * kDeg, 0.0, 0.0, s.q);

    // Level trim: lift equals weight, thrust balances drag.
    const double g = gravityAt(s.h);
    const double m = mass();
    const double qs = 0.5 * s.air.density * s.v * s.v * f16::kWingArea;
    const Aero ae = aeroAt(mach);
    const Engine en = engineAt(s.air, mach, ae);
    const double cl_need = qs > 1e-6 ? m * g / qs : ae.lift.clmax;
    const double cl = clampd(cl_need, ae.lift.clmin, ae.lift.clmax);
    s.alpha = ae.lift.alphaFor(cl);
    s.n = qs * cl / (m * g);
    const double drag = dragAt(ae, qs, cl, s.alpha, 0.0);  // speed brake closed
    const double thrust = clampd(drag / std::cos(s.alpha), en.idle, en.max);
    s.power = s.fuel > 0.0 ? en.powerFor(thrust) : 0.0;
    s.throttle = s.power;
    s.thrust = s.fuel > 0.0 ? en.thrust(s.power) : 0.0;
    s.fx = (s.thrust * std::cos(s.alpha) - drag) / m;
    s.fz = -s.n * g;
    s.n_cmd = s.n;
    s.ca = std::cos(s.alpha);
    s.sa = std::sin(s.alpha);
    s.cb = 1.0;
    s.sb = 0.0;
    refreshFrame();

    // Every mode starts by holding this state.
    joy_ = {0.0, 0.0, 0.0, s.throttle};
    vel_ = {s.v, 0.0, heading};
    load_ = {1.0 / 3.0, 0.0, 0.0, s.v};
    groll_ = {1.0, 0.0, s.throttle};
    mix_ = {};
    mix_.lon = 1;
    mix_.lat = 1;
    mix_.thrust = 1;
    mix_.altitude = s.h;
    mix_.attack_angle = s.alpha * kRad;
    mix_.load_factor = 1.0;
    mix_.heading = heading;
    mix_.track = heading;
    mix_.speed = s.v;
    mix_.throttle = s.throttle;

    valid_ = stateFinite();
    if (!valid_) {
        clearAll();
        return;
    }
    good_ = s_;
    fillOutput();
}

bool AeroFighter::Output(OutMsg* out) {
    if (out != nullptr) std::memcpy(out, &out_, sizeof out_);
    return !valid_;
}

void AeroFighter::CommandJoyXyzt(double pitch, double roll, double rudder, int32_t, int32_t,
                                 int32_t, double throttle) {
    hold(joy_.pitch, pitch, -80.0, 160.0);
    hold(joy_.roll, roll, -80.0, 80.0);
    hold(joy_.rudder, rudder, -500.0, 500.0);
    hold(joy_.throttle, throttle, 0.0, 100.0);
}

void AeroFighter::CommandVelTrajectoryAngle(double speed, int32_t, double path_pitch,
                                            double heading, bool) {
    hold(vel_.speed, speed, 0.0, kMaxSpeed);
    hold(vel_.path_pitch, path_pitch, -90.0, 90.0);
    holdAngle(vel_.heading, heading);
}

void AeroFighter::CommandNormalLateralLoad(double normal, double bank, double lateral,
                                           double speed, int32_t, bool) {
    hold(load_.normal, normal, 0.0, 1.0);
    holdAngle(load_.bank, bank);
    hold(load_.lateral, lateral, -2.0, 2.0);
    hold(load_.speed, speed, 0.0, kMaxSpeed);
}

void AeroFighter::CommandGForceRoll(double g, double roll_rate, bool, double, int32_t,
                                    double throttle, bool) {
    // The speed argument carries the same input as the throttle: the throttle is used.
    hold(groll_.g, g, f16::kMinLoad, f16::kMaxLoad);
    hold(groll_.roll_rate, roll_rate, -f16::kMaxRollRateDeg, f16::kMaxRollRateDeg);
    hold(groll_.throttle, throttle, 0.0, 100.0);
}

void AeroFighter::CommandAutopilotMix(MixedCommand cmd) {
    if (cmd.valid == 0) return;
    const int lon = cmd.lon_code, lat = cmd.lat_code, thrust = cmd.thrust_code;
    mix_.lon = lon;
    mix_.lat = lat;
    mix_.thrust = thrust;
    switch (lon) {
        case 1: hold(mix_.altitude, cmd.altitude, kMinAltitude, 30000.0); break;
        case 2: hold(mix_.vertical_speed, cmd.vertical_speed, -300.0, 300.0); break;
        case 3: hold(mix_.path_pitch, cmd.path_pitch, -90.0, 90.0); break;
        case 4: hold(mix_.pitch_rate, cmd.pitch_rate, -60.0, 60.0); break;
        case 5: hold(mix_.speed, cmd.speed, 0.0, kMaxSpeed); break;
        case 6: hold(mix_.load_factor, cmd.load_factor, f16::kMinLoad, f16::kMaxLoad); break;
        case 7: hold(mix_.attack_angle, cmd.attack_angle, -30.0, 45.0); break;
        default: break;
    }
    switch (lat) {
        case 1: holdAngle(mix_.heading, cmd.heading); break;
        case 2:
            hold(mix_.roll_rate, cmd.roll_rate, -f16::kMaxRollRateDeg, f16::kMaxRollRateDeg);
            break;
        case 3: holdAngle(mix_.bank, cmd.bank); break;
        case 4: holdAngle(mix_.track, cmd.track); break;
        default: break;
    }
    switch (thrust) {
        case 1: hold(mix_.speed, cmd.speed, 0.0, kMaxSpeed); break;
        case 2: hold(mix_.throttle, cmd.throttle, 0.0, 100.0); break;
        default: break;
    }
}

void AeroFighter::ApplyMode(int32_t mode) {
    if (!valid_) return;
    int m = mode;
    if (m > 4) m = 4;
    if (m < 0) m = last_mode_;
    last_mode_ = m;
    for (int i = 0; i < substeps_; ++i) {
        step(dt_, m);
        if (stateFinite()) {
            good_ = s_;
        } else {
            s_ = good_;  // undo a step that left the finite numbers
        }
    }
    fillOutput();
}

void AeroFighter::autothrottle(Demand& d, double speed_cmd, const PathAngles& pa, double g,
                               double m, double qs, const Engine& en, double drag) const {
    const double need = (drag + m * g * std::sin(pa.gamma) + m * kKSpeed * (speed_cmd - s_.v)) /
                        std::max(std::cos(s_.alpha), 0.2);
    d.throttle = en.powerFor(need);
    // Below idle thrust the speed brake opens in proportion to the drag still wanted.
    if (need < en.idle && qs > 1.0)
        d.brake = clampd((en.idle - need) / (qs * f16::kSpeedBrakeCD) * f16::kSpeedBrakeMaxDeg,
                         0.0, f16::kSpeedBrakeMaxDeg);
}

AeroFighter::Demand AeroFighter::control(int mode, const PathAngles& pa, double yaw, double g,
                                         double m, double qs, const Aero& ae, const Engine& en,
                                         double drag) const {
    const State& s = s_;
    const double v = s.v;
    const double vrot = std::max(v, kRotationSpeed);
    const double cg = std::cos(pa.gamma);
    Demand d{1.0, 0.0, 0.0, s.throttle, 0.0};

    auto rollTo = [&](double bank) { return kKMu * wrapPi(bank - pa.mu); };
    // Loads available upward and downward (negative load), within the control-system limits.
    const double n_avail = std::min(f16::kMaxLoad, qs * ae.lift.clmax / (m * g));
    const double n_push = std::min(-f16::kMinLoad, -qs * ae.lift.clmin / (m * g));
    // Low-speed protection: the steepest path pitch the path holds may fly. Near the protected
    // speed it is the path pitch that brings the speed to it with the present thrust (the
    // steepest climb the thrust holds there, or the shallowest descent); further above, the
    // steepest one from which a pushover at the rate the reserve gives (`share` of it: the
    // part of the lift that acts in the vertical plane) reaches that climb before the speed
    // has fallen to it. A climb at gamma above the held climb gamma_s loses speed at
    // g sin(gamma) - accel; pushed over at the rate w it loses
    // (g (cos gamma_s - cos gamma) - accel (gamma - gamma_s)) / w and climbs
    // v (cos gamma_s - cos gamma) / w, where the protected speed is higher by that height over
    // twice the density's scale height H (the lift goes with density times speed squared): the
    // speed kept must cover both, which is solved for gamma.
    double v_reserve_memo = -1.0;
    auto reserve = [&] {
        if (v_reserve_memo < 0.0) v_reserve_memo = reserveSpeed(s.air, m * g);
        return v_reserve_memo;
    };
    auto protectedSpeed = [&] { return kProtectedSpeed * reserve(); };
    auto throttleFloor = [&] { return kThrottleFloorSpeed * reserve(); };
    // Acceleration along the path from the present thrust and drag, before gravity.
    const double accel = (s.thrust * s.ca - drag) / m;
    auto climbLimit = [&](double share) {
        const double v_prot = protectedSpeed();
        const double excess = v - v_prot;
        const double sin_lim = (accel + kKSpeed * excess) / g;
        const double lim = asinClamped(sin_lim);
        if (!(excess > 0.0)) return lim;
        const double v_mid = 0.5 * (v + v_prot);
        const double n_mid = n_push * (v_mid * v_mid) / (v * v);
        const double rate = kPushoverShare * share * kLiftReserve * n_mid * g / v_mid;
        const double budget = rate * excess;
        // The layer is told by the geometric height (the tropopause lies 19 m higher).
        const double scale_height = densityScaleHeight(
            s.air.temperature, s.h < kTropopause ? kTroposphereLapse : 0.0);
        const double ge = g + v_prot / (2.0 * scale_height) * v_mid;
        const double gs = asinClamped(accel / g);
        if (!(lim > gs) || !(gs < 0.5 * kPi)) return lim;
        const double cgs = std::cos(gs);
        auto lost = [&](double gamma) {
            return ge * (cgs - std::cos(gamma)) - accel * (gamma - gs);
        };
        // Far above the protected speed even a vertical climb is free: its loss, with the
        // cosine of the vertical taken as 0 (that of 0.5 * kPi is not quite), is in the budget.
        double gamma = 0.5 * kPi;
        if (ge * cgs - accel * (gamma - gs) <= budget) return lim;
        // Newton's method from above on the convex loss: every iterate stays above the root.
        for (int i = 0; i < 4; ++i)
            gamma -= (lost(gamma) - budget) / std::max(ge * std::sin(gamma) - accel, 1e-6);
        return std::min(lim, std::max(gamma, gs));
    };
    // Path-pitch rate towards a path pitch (at most the protection's), limited to -3 g .. +4 g
    // of vertical demand. The share of the lift in the vertical plane is the present bank's
    // where the bank is the lateral channel's own (the path holds with a direction choose
    // their bank themselves). The path pitch aimed at is kept (`gamma_aim`) for the direction
    // holds near the vertical, which measure the path pitch in a plane of their own.
    double gamma_aim = 0.0;
    auto pitchRateTo = [&](double gamma_cmd, double gamma) {
        return clampd(kKGamma * (gamma_cmd - gamma), -3.0 * g / vrot, 4.0 * g / vrot);
    };
    auto gammaRate = [&](double gamma_cmd) {
        const double share = (mode == 1 || mix_.lat == 1 || mix_.lat == 4)
                                 ? 1.0
                                 : std::max(std::fabs(std::cos(pa.mu)), 0.25);
        gamma_aim = std::min(gamma_cmd, climbLimit(share));
        return pitchRateTo(gamma_aim, pa.gamma);
    };
    // Turn rate towards a direction, at a bank that leaves a fifth of the lift in reserve.
    const double bank_lim =
        n_avail > 1.0 / 0.8 ? std::min(kMaxTurnBank, std::acos(1.0 / (0.8 * n_avail))) : 0.0;
    auto turnRate = [&](double dir_err) {
        const double lim = g * std::tan(bank_lim) / vrot;
        return clampd(kKChi * wrapPi(dir_err), -lim, lim);
    };
    // Load factor for a path-pitch rate at the present bank (negative when inverted), held to
    // four fifths of the load available in either sense: where the bank leaves too little lift
    // the path gives way, never the bank or the angle of attack.
    auto pitchAtBank = [&](double gamma_dot) {
        const double av = vrot * gamma_dot + g * cg;
        double cm = std::cos(pa.mu);
        if (std::fabs(cm) < 0.25) cm = cm < 0.0 ? -0.25 : 0.25;
        d.n = clampd(av / (g * cm), -kLiftReserve * n_push, kLiftReserve * n_avail);
    };
    // Bank of a coordinated turn at a turn rate (the direction holds under a load-factor channel).
    auto bankForTurn = [&](double chi_dot) { return std::atan2(vrot * cg * chi_dot, g); };
    // A path-pitch rate and a direction error together. The acceleration wanted normal to the
    // path has an upward part (in the vertical plane of the path) v gamma_dot + g cos(gamma)
    // with gravity's share, and a sideways part v cos(gamma) chi_dot for the turn rate of the
    // direction error, limited to the g tan(bank limit) of a level turn at the bank limit (so a
    // dive turns 1/cos(gamma) faster). The lift points along their sum: a positive load when
    // the sum points up; when it points down (a pushover) a negative load with the bank
    // mirrored or a positive one inverted, whichever needs the smaller roll. A negative load
    // already flown stays while its bank is within kMirrorMargin of upright, so a sum that
    // hovers about the horizontal does not roll the aircraft to and fro. The size is held to
    // four fifths of the load available in that sense, the upward part first. The load factor
    // commanded is the share of that lift along the present lift axis: while the aircraft
    // rolls to the wanted bank it never pulls the path the wrong way.
    //
    // Near the vertical the path heading rests on a vanishing horizontal speed: it swings
    // freely, and the vertical plane of the path, in which the path pitch is measured, with it.
    // There the path is flown in the vertical plane of a reference heading turned from the path
    // heading towards the ordered direction (all the way once the path is kFullOrderPlanePitch
    // or more from the horizon, none of it up to kOrderPlanePitch, linearly in between): the
    // path pitch is measured in that plane (beyond +-90 deg when the path leans past the
    // vertical, away from the order), the sideways error is the path's angle out of that plane
    // plus what is left of the direction error, and the demand is turned back about the
    // velocity into the path's own frame. Pulling out of a vertical dive (or over in a vertical
    // climb) then goes towards the ordered direction, whatever the path heading was.
    auto pathDemand = [&](double gamma_dot, double dir_err) {
        double up = vrot * gamma_dot + g * cg;
        const double side_lim = g * std::tan(bank_lim);
        double side = clampd(kKChiPath * wrapPi(dir_err) * vrot * cg, -side_lim, side_lim);
        const double toward = clampd((std::fabs(pa.gamma) - kOrderPlanePitch) /
                                         (kFullOrderPlanePitch - kOrderPlanePitch),
                                     0.0, 1.0);
        if (toward > 0.0) {
            const double turn = toward * wrapPi(dir_err);  // reference heading - path heading
            const double sg = std::sin(pa.gamma);
            const double ct = std::cos(turn), st = std::sin(turn);
            const double gamma_ref = std::atan2(sg, cg * ct);
            const double out_of_plane = asinClamped(-cg * st);
            const double sr = std::sin(gamma_ref), cr = std::cos(gamma_ref);
            const double aim_lim = 0.5 * kPi - toward * kVerticalMargin;
            const double up_ref =
                vrot * pitchRateTo(clampd(gamma_aim, -aim_lim, aim_lim), gamma_ref) + g * cr;
            const double side_ref =
                clampd(kKChiPath * vrot * ((1.0 - toward) * wrapPi(dir_err) * cg - out_of_plane),
                       -side_lim, side_lim);
            // The reference plane's upward normal, turned from the path's by eps about the
            // velocity (towards the path's right for a positive eps).
            const double eps = std::atan2(-sr * st, sg * ct * sr + cg * cr);
            const double ce = std::cos(eps), se = std::sin(eps);
            up = up_ref * ce - side_ref * se;
            side = up_ref * se + side_ref * ce;
        }
        const double bank_pull = std::atan2(side, up);
        const double bank_push = wrapPi(bank_pull + kPi);
        const bool push_closer =
            std::fabs(wrapPi(bank_push - pa.mu)) < std::fabs(wrapPi(bank_pull - pa.mu));
        const bool push = push_closer && (up < 0.0 || (s.n < 0.0 && std::fabs(bank_push) <=
                                                                          0.5 * kPi + kMirrorMargin));
        const double cap = kLiftReserve * (push ? n_push : n_avail) * g;
        up = clampd(up, -cap, cap);
        const double room = std::sqrt(std::max(0.0, cap * cap - up * up));
        side = clampd(side, -room, room);
        const double bank = push ? std::atan2(-side, -up) : std::atan2(side, up);
        // Near zero lift the wanted bank means little: roll towards it the more gently.
        const double size = std::sqrt(side * side + up * up);
        d.p = rollTo(bank) * std::min(1.0, size / (kFirmLift * g));
        d.n = (side * std::sin(pa.mu) + up * std::cos(pa.mu)) / g;
    };
    // Path pitch that gives the acceleration towards a speed with the present thrust.
    auto gammaForSpeed = [&](double speed_cmd) {
        const double want = clampd(kKSpeed * (speed_cmd - v), -0.5 * g, 0.5 * g);
        return asinClamped((accel - want) / g);
    };
    auto betaForLateral = [&](double ny) {
        const double b = qs > 1.0 ? ny * m * g / (qs * f16::kCYbeta) : 0.0;
        const double lim = f16::kMaxSideslipDeg * kDeg;
        return clampd(b, -lim, lim);
    };

    switch (mode) {
        case 0:
            d.n = 1.0 + joy_.pitch / 20.0;
            d.p = joy_.roll / 80.0 * f16::kMaxRollRateDeg * kDeg;
            d.beta = -joy_.rudder / 500.0 * f16::kMaxSideslipDeg * kDeg;
            d.throttle = joy_.throttle;
            break;
        case 1:
            pathDemand(gammaRate(vel_.path_pitch * kDeg), vel_.heading * kDeg - pa.chi);
            autothrottle(d, std::max(vel_.speed, throttleFloor()), pa, g, m, qs, en, drag);
            break;
        case 2:
            d.n = 12.0 * load_.normal - 3.0;
            d.p = rollTo(load_.bank * kDeg);
            d.beta = betaForLateral(load_.lateral);
            autothrottle(d, load_.speed, pa, g, m, qs, en, drag);
            break;
        case 3:
            d.n = groll_.g;
            d.p = groll_.roll_rate * kDeg;
            d.throttle = groll_.throttle;
            break;
        default: {
            // Longitudinal channel: either a path-pitch rate or a load factor.
            bool by_path = true;
            double gamma_dot = 0.0;
            switch (mix_.lon) {
                case 1: {
                    const double lim = std::min(kMaxClimbSpeed, v * std::sin(kMaxClimbAngle));
                    const double vs = clampd(kKAltitude * (mix_.altitude - s.h), -lim, lim);
                    gamma_dot = gammaRate(asinClamped(vs / vrot));
                    break;
                }
                case 2:
                    gamma_dot = gammaRate(asinClamped(mix_.vertical_speed / vrot * 0.99));
                    break;
                case 3: gamma_dot = gammaRate(mix_.path_pitch * kDeg); break;
                case 4:
                    by_path = false;
                    d.n = (mix_.pitch_rate * kDeg * vrot + g * cg * std::cos(pa.mu)) / g;
                    break;
                case 5:
                    gamma_dot = gammaRate(
                        clampd(gammaForSpeed(mix_.speed), -kMaxClimbAngle, kMaxClimbAngle));
                    break;
                case 6:
                    by_path = false;
                    d.n = mix_.load_factor;
                    break;
                case 7: {
                    by_path = false;
                    const double a =
                        clampd(mix_.attack_angle * kDeg, ae.lift.minAlpha(), ae.lift.alpha_m);
                    d.n = qs * ae.lift.cl(a) / (m * g);
                    break;
                }
                default: gamma_dot = gammaRate(0.0); break;  // level flight
            }
            // Lateral channel: a turn rate, a bank or a roll rate.
            switch (mix_.lat) {
                case 1:
                case 4: {
                    // Under the load-factor codes the heading hold keeps the plain nose heading
                    // of the last output; under the path codes it steers by the flight-path
                    // heading, which is the nose heading once the wings are level (the mixed
                    // autopilot flies without sideslip). Banked, the nose heading leads the path
                    // by about the angle of attack times the sine of the bank, and it flips by
                    // 180 deg past +-90 deg of pitch: steering by it would end a turn short.
                    const double nose = by_path ? pa.chi : yaw;
                    const double err =
                        mix_.lat == 1 ? mix_.heading * kDeg - nose : mix_.track * kDeg - pa.chi;
                    if (by_path) {
                        pathDemand(gamma_dot, err);
                    } else {
                        d.p = rollTo(bankForTurn(turnRate(err)));
                    }
                    break;
                }
                case 2:
                    if (by_path) pitchAtBank(gamma_dot);
                    d.p = mix_.roll_rate * kDeg;
                    break;
                default: {
                    const double bank = mix_.lat == 3 ? mix_.bank * kDeg : 0.0;
                    if (by_path) pitchAtBank(gamma_dot);
                    d.p = rollTo(bank);
                    break;
                }
            }
            if (mix_.thrust == 1) {
                autothrottle(d, by_path ? std::max(mix_.speed, throttleFloor()) : mix_.speed, pa, g,
                             m, qs, en, drag);
            } else if (mix_.thrust == 2) {
                d.throttle = mix_.throttle;
            }
            break;
        }
    }
    return d;
}

void AeroFighter::step(double dt, int mode) {
    State& s = s_;
    const Air& air = s.air;
    const double v = s.v;
    const double mach = v / air.sound;
    const double qbar = 0.5 * air.density * v * v;
    const double qs = qbar * f16::kWingArea;
    const double g = gravityAt(s.h);
    const double m = mass();
    const double weight = m * g;
    const Aero ae = aeroAt(mach);
    const LiftCurve& lc = ae.lift;
    const Engine en = engineAt(air, mach, ae);

    const PathAngles pa = s.pa;
    const auto& w = s.w;
    const double yaw = out_.fYawAngle * kDeg;

    const double drag_now = dragAt(ae, qs, lc.cl(s.alpha), s.alpha, s.brake);

    Demand d = control(mode, pa, yaw, g, m, qs, ae, en, drag_now);

    // Limits of the flight control system and of the lift available.
    const double n_hi = std::min(f16::kMaxLoad, qs * lc.clmax / weight);
    const double n_lo = std::max(f16::kMinLoad, qs * lc.clmin / weight);
    const double n_cmd = finite(d.n) ? clampd(d.n, n_lo, n_hi) : s.n;
    const double roll_authority = clampd(qbar / f16::kRollAuthorityQ, 0.05, 1.0);
    const double p_lim = f16::kMaxRollRateDeg * kDeg * roll_authority;
    const double p_cmd = finite(d.p) ? clampd(d.p, -p_lim, p_lim) : s.p;
    const double beta_lim = f16::kMaxSideslipDeg * kDeg;
    const double beta_cmd = finite(d.beta) ? clampd(d.beta, -beta_lim, beta_lim) : 0.0;
    s.throttle = finite(d.throttle) ? clampd(d.throttle, 0.0, 100.0) : s.throttle;
    const double brake_cmd =
        finite(d.brake) ? clampd(d.brake, 0.0, f16::kSpeedBrakeMaxDeg) : 0.0;
    s.brake += clampd(brake_cmd - s.brake, -f16::kSpeedBrakeRate * dt, f16::kSpeedBrakeRate * dt);
    s.n_cmd = n_cmd;
    s.p_cmd = p_cmd;
    s.beta_cmd = beta_cmd;

    // Engine spool and fuel.
    s.power += (s.throttle - s.power) * (dt / f16::kSpoolLag);
    s.power = clampd(s.power, 0.0, 100.0);
    double thrust = 0.0, fuel_flow = 0.0;
    if (s.fuel > 0.0) {
        thrust = en.thrust(s.power);
        const double theta = air.temperature / kT0;
        const double tsfc_scale = (1.0 + 0.15 * std::min(mach, 2.5)) * std::sqrt(theta);
        constexpr double kIncrement =
            (f16::kTsfcMax * f16::kThrustMaxSL - f16::kTsfcMil * f16::kThrustMilSL) /
            (f16::kThrustMaxSL - f16::kThrustMilSL);
        const double dry = std::min(thrust, en.mil);
        const double wet = std::max(0.0, thrust - en.mil);
        fuel_flow = tsfc_scale * (f16::kTsfcMil * dry + kIncrement * wet);
        if (fuel_flow < f16::kIdleFuelFlow) fuel_flow = f16::kIdleFuelFlow;
        s.fuel = std::max(0.0, s.fuel - fuel_flow * dt);
    }

    // Load factor: first-order lag with an onset limit, inside the available range.
    double n_rate = (n_cmd - s.n) / f16::kLoadLag;
    n_rate = clampd(n_rate, -f16::kLoadOnset, f16::kLoadOnset);
    s.n = clampd(s.n + n_rate * dt, n_lo, n_hi);

    // Angle of attack from the lift needed, with a limited rate; the lift follows from it.
    const double qs_eff = std::max(qs, 1e-6);
    const double cl_need = clampd(s.n * weight / qs_eff, lc.clmin, lc.clmax);
    const double alpha_target = lc.alphaFor(cl_need);
    const double alpha_old = s.alpha;
    s.alpha = alpha_old + clampd(alpha_target - alpha_old, -kMaxAlphaRate * dt, kMaxAlphaRate * dt);
    s.alpha_dot = (s.alpha - alpha_old) / dt;
    const double cl = lc.cl(s.alpha);
    const double n_actual = qs * cl / weight;

    // Sideslip and roll rate lags.
    const double beta_old = s.beta;
    s.beta += (beta_cmd - s.beta) * (dt / f16::kSideslipLag);
    s.beta_dot = (s.beta - beta_old) / dt;
    s.p += (p_cmd - s.p) * (dt / f16::kRollLag);

    // Forces in wind axes (specific, m/s^2).
    s.ca = std::cos(s.alpha);
    s.sa = std::sin(s.alpha);
    s.cb = std::cos(s.beta);
    s.sb = std::sin(s.beta);
    const double ca = s.ca, sa = s.sa, cb = s.cb, sb = s.sb;
    const double drag = dragAt(ae, qs, cl, s.alpha, s.brake);
    const double side = qs * f16::kCYbeta * s.beta;
    s.fx = (thrust * ca * cb - drag) / m;
    s.fy = (side - thrust * ca * sb) / m;
    s.fz = -n_actual * g;
    s.thrust = thrust;
    s.fuel_flow = fuel_flow;

    // Rotation of the wind frame: lift and side force turn the velocity; gravity too.
    const double gx = g * w[2][0], gy = g * w[2][1], gz = g * w[2][2];
    const double vrot = std::max(v, kRotationSpeed);
    s.wp = s.p;
    s.wq = (-s.fz - gz) / vrot;
    s.wr = (s.fy + gy) / vrot;
    if (v < kRotationSpeed) s.wq += 1.0 * (1.0 - v / kRotationSpeed);  // falls off a stall

    // Body rates: the wind-frame rate turned into body axes plus the rates of alpha and beta.
    const double cbw[3][3] = {{ca * cb, -ca * sb, -sa}, {sb, cb, 0.0}, {sa * cb, -sa * sb, ca}};
    double rate[3];
    for (int i = 0; i < 3; ++i)
        rate[i] = cbw[i][0] * s.wp + cbw[i][1] * s.wq + cbw[i][2] * s.wr;
    rate[0] += s.beta_dot * sa;
    rate[1] += s.alpha_dot;
    rate[2] -= s.beta_dot * ca;
    for (int i = 0; i < 3; ++i) {
        s.body_acc[i] = (rate[i] - s.body_rate[i]) / dt;
        s.body_rate[i] = rate[i];
    }

    // Integrate speed, direction and position.
    s.v = clampd(v + (s.fx + gx) * dt, 0.0, kMaxSpeed);
    rotate(s.q, s.wp, s.wq, s.wr, dt);
    refreshFrame();
    const double vn = s.v * w[0][0], ve = s.v * w[1][0], vd = s.v * w[2][0];
    const double sl = std::sin(s.lat), cl_lat = std::cos(s.lat);
    const double den = 1.0 - kE2 * sl * sl;
    const double rn = kA / std::sqrt(den);                 // prime vertical
    const double rm = kA * (1.0 - kE2) / (den * std::sqrt(den));  // meridian
    s.lat = clampd(s.lat + vn / (rm + s.h) * dt, -kMaxLatitude, kMaxLatitude);
    s.lon = wrapPi(s.lon + ve / ((rn + s.h) * std::max(cl_lat, 1e-6)) * dt);
    s.h = clampd(s.h - vd * dt, kMinAltitude, kMaxAltitude);
    s.air = standardAtmosphere(s.h);
}

void AeroFighter::refreshFrame() {
    quatToDcm(s_.q, s_.w);
    s_.pa = pathAngles(s_.w);
}

bool AeroFighter::stateFinite() const {
    const State& s = s_;
    const double vals[] = {s.lat,   s.lon,   s.h,     s.v,      s.q[0],   s.q[1],
                           s.q[2],  s.q[3],  s.n,     s.p,      s.beta,   s.alpha,
                           s.power, s.fuel,  s.fx,    s.fy,     s.fz,     s.wp,
                           s.wq,    s.wr,    s.body_rate[0],    s.body_rate[1],
                           s.body_rate[2],   s.body_acc[0],     s.body_acc[1],
                           s.body_acc[2],    s.alpha_dot,       s.beta_dot,
                           s.thrust,         s.fuel_flow,       s.brake,  s.throttle};
    for (double x : vals)
        if (!finite(x)) return false;
    return true;
}

void AeroFighter::fillOutput() {
    const State& s = s_;
    OutMsg& o = out_;
    const auto& w = s.w;
    const PathAngles& pa = s.pa;
    const double g = gravityAt(s.h);
    const double ca = s.ca, sa = s.sa, cb = s.cb, sb = s.sb;
    const double cbw[3][3] = {{ca * cb, -ca * sb, -sa}, {sb, cb, 0.0}, {sa * cb, -sa * sb, ca}};

    // Specific force in body axes.
    const double fw[3] = {s.fx, s.fy, s.fz};
    double fb[3];
    for (int i = 0; i < 3; ++i) fb[i] = cbw[i][0] * fw[0] + cbw[i][1] * fw[1] + cbw[i][2] * fw[2];
    o.fNormalAcceleration = -fb[2];
    o.fLateralAcceleration = fb[1];
    o.fLongitudinalAcceleration = fb[0];
    // Acceleration over the ground, NED.
    o.fNorthAcceleration = w[0][0] * fw[0] + w[0][1] * fw[1] + w[0][2] * fw[2];
    o.fEastAcceleration = w[1][0] * fw[0] + w[1][1] * fw[1] + w[1][2] * fw[2];
    o.fVerticalAcceleration = w[2][0] * fw[0] + w[2][1] * fw[1] + w[2][2] * fw[2] + g;

    o.fRollRate = s.body_rate[0] * kRad;
    o.fPitchRate = s.body_rate[1] * kRad;
    o.fYawRate = s.body_rate[2] * kRad;
    o.fRollAcceleration = s.body_acc[0] * kRad;
    o.fPitchAcceleration = s.body_acc[1] * kRad;
    o.fYawAcceleration = s.body_acc[2] * kRad;
    o.fNormalLoad = -fb[2] / g;
    o.fLateralLoad = fb[1] / g;
    o.fLongitudeinalLoad = fb[0] / g;

    o.fNorthVelocity = s.v * w[0][0];
    o.fEastVelocity = s.v * w[1][0];
    o.fVerticalVelocity = s.v * w[2][0];
    o.fNormalVelocity = s.v * sa * cb;
    o.fLateralVelocity = s.v * sb;
    o.fLongitudianlVelocity = s.v * ca * cb;

    o.fLongitude = s.lon * kRad;
    o.fLatitude = s.lat * kRad;
    o.fAltitude = s.h;

    // Body attitude: the wind frame turned by alpha and beta (NED <- body = W * Cbw^T).
    double nb[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            nb[i][j] = w[i][0] * cbw[j][0] + w[i][1] * cbw[j][1] + w[i][2] * cbw[j][2];
    o.fRollAngle = std::atan2(nb[2][1], nb[2][2]) * kRad;
    o.fPitchAngle = asinClamped(-nb[2][0]) * kRad;
    o.fYawAngle = std::atan2(nb[1][0], nb[0][0]) * kRad;
    o.fAttackAngle = s.alpha * kRad;
    o.fSideslipAngle = s.beta * kRad;

    const Air& air = s.air;
    const double mach = s.v / air.sound;
    const double qc = impactPressure(air.pressure, mach);
    o.fTrueAirSpeed = s.v;
    o.fIndicatedAirSpeed = calibratedAirspeed(qc);
    o.fGroundSpeed = s.v * std::cos(pa.gamma);
    o.fPathPitchAngle = pa.gamma * kRad;
    o.fPathYawAngle = pa.chi * kRad;
    o.fNumberofFuel = s.fuel;
    o.fFuelConsumptionRate = s.fuel_flow;
    o.fMachNumber = mach;
    o.fAtmosphereTempreture = air.temperature;
    o.fTotalPressure = air.pressure + qc;
    o.fStaticPressure = air.pressure;
    o.fImpactPressure = qc;
    o.fAtmosphereDensity = air.density;
    o.fThrust = s.thrust;
    o.fThrottle = s.throttle;
    o.fMass = mass();

    // Indicative control-surface positions of the F-16 (limits: stabilators +-25 deg,
    // flaperons +-21.5 deg, rudder +-30 deg; leading-edge flap schedule
    // 1.38 alpha - 9.05 qbar/ps + 1.45, 0..25 deg, as in NASA TP-1538).
    const double elevator = clampd(-0.6 * s.alpha * kRad - 2.0 * (s.n_cmd - s.n), -25.0, 25.0);
    const double aileron =
        clampd(21.5 * s.p_cmd / (f16::kMaxRollRateDeg * kDeg), -21.5, 21.5);
    o.dLeftElevatorPositionDeg = elevator;
    o.dRightElevatorPositionDeg = elevator;
    o.dLeftAileronPositionDeg = aileron;
    o.dRightAileronPositionDeg = -aileron;
    o.dRudderPositionDeg =
        clampd(-30.0 * s.beta_cmd / (f16::kMaxSideslipDeg * kDeg), -30.0, 30.0);
    const double qbar = 0.5 * air.density * s.v * s.v;
    o.dLEFlapPositionDeg =
        clampd(1.38 * s.alpha * kRad - 9.05 * qbar / air.pressure + 1.45, 0.0, 25.0);
    o.dSpeedBreakPosDeg = s.brake;
}

}  // namespace
}  // namespace aerocore

extern "C" __attribute__((visibility("default"))) FighterModel* CreateFighterObj() {
    return new (std::nothrow) aerocore::AeroFighter();
}
