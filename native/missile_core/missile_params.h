// Every fixed number of the missile model in one place: the two parameter sets, the burn
// schedules, the aerodynamic tables, the gain schedules, the actuator coefficients, the limits
// and the WGS-84 constants of the launch-frame conversions.
//
// The tables are written with the decimals of the model's data sheet. Angles that the model
// holds in radians are the degree value divided by 57.295779 (not pi/180): that is how the model
// was tuned, and the guidance thresholds and the body-rate limit follow the same rule.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace missile {

// ---- helpers for writing the data ----

// Degrees to the model's radians (divided by 57.295779).
constexpr double table_rad(double deg) { return deg / 57.295779; }

// The double just below a positive decimal: a few drag entries of the medium-range missile
// are stored so in the data sheet, and the model keeps them bit for bit.
constexpr double below(double x) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) - 1u);
}

// A table held by value, and a table with every sign reversed.
template <int M, int A>
struct Table {
    double v[M][A];
};
template <int M, int A>
constexpr Table<M, A> negated(const double (&t)[M][A]) {
    Table<M, A> r{};
    for (int m = 0; m < M; ++m)
        for (int a = 0; a < A; ++a) r.v[m][a] = -t[m][a];
    return r;
}

// pi as the model computes it elsewhere (acos(-1)).
inline const double kPi = std::acos(-1.0);

// ---- general constants ----

inline constexpr double kGravityEom = 9.8;        // equations of motion and guidance
inline constexpr double kGravityMeasured = 9.81;  // measured (trajectory-frame) acceleration
inline constexpr double kTvcLeverArm = 1.35;      // nozzle behind the centre of mass, m
inline constexpr double kBodyRateLimit = table_rad(500.0);       // 8.726646338118554 rad/s
inline constexpr double kLoftPitchMin = table_rad(15.0);         // 0.26179939014355663 rad
inline constexpr double kSteepLosLimit = table_rad(70.0);        // 1.2217304873365977 rad
inline constexpr double kLoftDistanceMin = 15000.0;              // m
// Lofted line-of-sight elevation: launcher pitch / (kLoftPitchDivisor - t) while t <= kLoftEarly,
// then atan2((distance - kLoftDistanceRef) * kLoftClimbFactor + dy + kLoftHeightBias,
//            horizontal distance - kLoftRangeBias).
inline constexpr double kLoftEarly = 6.0;            // s
inline constexpr double kLoftPitchDivisor = 9.0;     // s
inline constexpr double kLoftDistanceRef = 35000.0;  // m
inline constexpr double kLoftClimbFactor = 0.15;
inline constexpr double kLoftHeightBias = 6000.0;    // m
inline constexpr double kLoftRangeBias = 10000.0;    // m
inline constexpr double kLosRateLimit = 1.0;                     // rad/s
inline constexpr double kLostMachMin = 0.8;
inline constexpr double kAlignDegenerate = 1e-6;  // alignment factor for a zero length product

// Step lengths: one update covers a multiple of 0.005 s; the internal step is 0.01 s
// (step mode 1) or 0.005 s (step mode 2).
inline constexpr double kStepCoarse = 0.01;
inline constexpr double kStepFine = 0.005;
inline constexpr double kStepTolerance = 1e-9;

// ---- the two parameter sets ----

struct TypeParams {
    double ref_area;        // S, m^2
    double ref_length;      // L, m
    double launch_mass;     // kg
    double burnt_mass;      // kg
    double burn_end;        // s after launch (burn limit of the loss rule)
    double jx_launch, jx_burnt;
    double jy_launch, jy_burnt;
    double jz_launch, jz_burnt;
    double accel_limit;     // limit of each measured-acceleration component, m/s^2
};

inline constexpr TypeParams kShortRange{
    0.020106, 2.87, 105.0, 71.22, 5.23,
    0.415, 0.415, 71.0, 53.0, 71.0, 53.0,
    600.0};

inline constexpr TypeParams kMediumRange{
    0.0323654, 4.0, 200.0, 120.0, 8.6,
    1.258, 0.897314685, 249.0, 143.2288961, 249.0, 143.2288961,
    400.0};

// Motor of the short-range missile: one phase.
inline constexpr double kSrBurn = 5.23;        // s
inline constexpr double kSrThrust = 14560.0;   // N
inline constexpr double kSrMassFlow = 6.4589;  // kg/s

// Motor of the medium-range missile: two phases.
inline constexpr double kMrBurn1 = 3.2;          // s
inline constexpr double kMrThrust1 = 33000.0;    // N
inline constexpr double kMrMassFlow1 = 16.0;     // kg/s
inline constexpr double kMrBurn2 = 5.4;          // s
inline constexpr double kMrThrust2 = 11000.0;    // N
inline constexpr double kMrMassFlow2 = 5.3333333;  // kg/s
inline constexpr double kMrBurnEnd = 8.6;        // s
// Inertia follows the propellant burnt: phase shares of the propellant mass.
inline constexpr double kMrPropellant = 200.0 - 120.0;                               // 80 kg
inline constexpr double kMrTeq = (33000.0 / 11000.0) * 3.2 + 5.4;                    // 15 s
inline constexpr double kMrM1 = (kMrPropellant / kMrTeq) * 3.2 * (33000.0 / 11000.0);  // 51.2 kg
inline constexpr double kMrM2 = (kMrPropellant / kMrTeq) * 5.4;                        // 28.8 kg

// ---- aerodynamic tables ----
// Rows are Mach numbers, columns angles (radians as above).

namespace sr {  // type 1, short range
inline constexpr int kNm = 4;
inline constexpr int kNa = 9;
inline constexpr double kMach[kNm] = {1.01, 1.5, 2.5, 3.5};
inline constexpr double kAngle[kNa] = {
    0.0,             table_rad(20.0), table_rad(30.0),  table_rad(40.0), table_rad(50.0),
    table_rad(60.0), table_rad(90.0), table_rad(135.0), table_rad(180.0)};

inline constexpr double kLift[kNm][kNa] = {
    {0, 8.914, 14.068, 18.056, 20.03, 18.549, 0, -16.955, 0},
    {0, 8.5379, 14.224, 18.578, 19.752, 17.976, 0, -17.625, 0},
    {0, 7.5476, 12.7661, 17.1134, 18.793, 16.9458, 0, -14.224, 0},
    {0, 6.6, 11.371, 15.712, 17.874, 15.96, 0, -14.2542, 0}};

inline constexpr double kPitchMoment[kNm][kNa] = {
    {0, -0.63881, -0.72957, -0.72, -0.59, -0.49, -0.35, -0.46, 0},
    {0, -0.45968, -0.57605, -0.7453, -0.65633, -0.60172, -0.43855, -0.6, 0},
    {0, -0.13636, -0.38371, -0.93831, -1.3934, -1.02819, -0.98705, -0.94592, 0},
    {0, -0.14354, -0.40391, -0.98769, -1.4692, -1.0823, -1.039, -0.9957, 0}};

inline constexpr double kDrag[kNm][kNa] = {
    {0.97799, 4.371, 9.1965, 16.253, 24.856, 33.323, 47.828, 19.201, 2},
    {1.191, 4.4249, 9.6681, 17.02, 25.099, 32.801, 45.7, 19.863, 2},
    {1.0991, 3.959902, 8.689582, 15.716288, 23.881, 30.908836, 42.629884, 18.677966, 2},
    {1.0991, 3.959902, 8.689582, 15.716288, 23.881, 30.908836, 42.629884, 18.677966, 2}};

// Side force: the lift table with every sign reversed, except the cell at Mach 3.5 and 60
// degrees, which the data sheet holds as -5.96 (not -15.96).
constexpr Table<kNm, kNa> make_side() {
    Table<kNm, kNa> t = negated(kLift);
    t.v[3][5] = -5.96;
    return t;
}
inline constexpr Table<kNm, kNa> kSide = make_side();

// Four-point tables over the Mach breakpoints.
inline constexpr double kControl[4] = {-0.73, -0.75, -1.4, -1.46};
inline constexpr double kDamping[4] = {0.01, 0.017, 0.03, 0.018};
}  // namespace sr

namespace mr {  // type 2, medium range
inline constexpr int kNm = 6;
inline constexpr int kNa = 6;
inline constexpr double kMach[kNm] = {1.01, 1.5, 2.0, 3.0, 4.0, 5.0};
inline constexpr double kAngle[kNa] = {0.0,             table_rad(20.0), table_rad(30.0),
                                       table_rad(40.0), table_rad(50.0), table_rad(60.0)};

inline constexpr double kLift[kNm][kNa] = {
    {0, 7.25, 11.5, 15.5, 16.3, 15.2},
    {0, 7.6, 13.5, 18.4, 19.2, 17.7},
    {0, 6.854, 12.38, 16.944, 17.764, 16.2},
    {0, 6.2111, 11.113, 14.9799, 16.155, 14.9802},
    {0, 5.9291, 10.557, 14.118, 15.449, 14.445},
    {0, 5.8545, 10.41, 13.8901, 15.2623, 14.3035}};

inline constexpr double kPitchMoment[kNm][kNa] = {
    {0, -0.03, -0.22, -0.4, -0.35, -0.2},
    {0, -0.038, -0.212, -0.37, -0.345, -0.19},
    {0, -0.04513, -0.23, -0.3902, -0.3675, -0.26},
    {0, -0.04643, -0.24009, -0.4118, -0.39115, -0.27807},
    {0, -0.047, -0.2445, -0.4213, -0.40149, -0.28601},
    {0, -0.04715, -0.2456, -0.4238, -0.40422, -0.288109}};

// below(x): the entry is the double just below the decimal shown.
inline constexpr double kDrag[kNm][kNa] = {
    {0.73395, 2.485, 5.46, 9.66, 14.42, 19.25},
    {0.602, 2.415, below(5.74), 10.5, below(15.75), 21.7},
    {below(0.49007), 2.23209, 5.649, below(10.598), 15.61, 20.79},
    {below(0.3325), 1.97309, below(5.0281), below(9.43607), below(14.28805), 19.18252},
    {below(0.26327), 1.85934, 4.75545, below(8.9257), 13.7074, below(18.4765)},
    {below(0.245), below(1.82924), 4.68335, below(8.79081), 13.55396, below(18.28995)}};

// Side force: the lift table with every sign reversed.
inline constexpr Table<kNm, kNa> kSide = negated(kLift);

// The four-point tables use the first four Mach breakpoints.
inline constexpr double kMach4[4] = {1.01, 1.5, 2.0, 3.0};
inline constexpr double kControl[4] = {-0.38, -0.3515, -0.37076, -0.3912};
inline constexpr double kDamping[4] = {0.01, 0.017, 0.03, 0.023};
}  // namespace mr

// ---- autopilot gain schedules over dynamic pressure (Pa) ----
// Each band includes its upper bound; the last row (bound +inf) covers everything above.

struct GainRow { double q_max, k1, k2, k3; };
inline constexpr double kInf = __builtin_inf();

inline constexpr GainRow kSrFinGains[] = {
    {90000, 1.3174, 0.0155, 0.657},
    {119617, 1.4213, 0.0027, 0.2076},
    {140381, 1.4149, 0.0018, 0.1583},
    {160990, 1.388, 0.0013, 0.1256},
    {189389, 1.4067, 0.00086399, 0.0993},
    {210308, 1.471, 0.00065784, 0.0871},
    {230690, 1.5416, 0.00051164, 0.0775},
    {251082, 1.6218, 0.00040214, 0.0695},
    {kInf, 1.7453, 0.00029623, 0.0609}};

inline constexpr GainRow kSrTvcGains[] = {
    {33757.9, 1.3144, 0.0023, 0.0611},
    {60790, 1.4139, 0.0016, 0.067},
    {98202.6, 1.481, 0.0011, 0.0693},
    {140381, 1.4708, 0.00079, 0.069},
    {189389, 1.4451, 0.00059522, 0.0675},
    {kInf, 1.5856, 0.0004457, 0.0666}};

inline constexpr GainRow kMrFinGains[] = {
    {109954, 1.078, 0.033, 1.265},
    {174359, 1.1058, 0.0124, 0.7074},
    {244823, 1.1406, 0.0057, 0.453},
    {273406, 1.1563, 0.0043, 0.3904},
    {300956, 1.1724, 0.0034, 0.3424},
    {346476, 1.2006, 0.0024, 0.2817},
    {378427, 1.2219, 0.0019, 0.2489},
    {409604, 1.2322, 0.0017, 0.2235},
    {444595, 1.2595, 0.0013, 0.1993},
    {471698, 1.2821, 0.0011, 0.1832},
    {kInf, 1.3264, 0.00083673, 0.1591}};

// ---- fin actuator: y = b1*u1 + b2*u2 + a1*y1 + a2*y2 ----

struct ActuatorCoeffs { double b1, b2, a1, a2; };
inline constexpr ActuatorCoeffs kActuatorCoarse{0.8205, 0.2851, -0.04829, -0.05727};  // h = 0.01
inline constexpr ActuatorCoeffs kActuatorFine{0.3616, 0.2217, 0.656, -0.2393};       // h = 0.005

// ---- standard atmosphere ----

inline constexpr double kAtmosphereTop = 91000.0;  // m; the table covers 0 to this height
inline constexpr double kEarthRadiusGeopot = 6356766.0;
inline constexpr double kSoundFactor = 20.0468;   // speed of sound = kSoundFactor * sqrt(T)
inline constexpr double kRho0 = 1.225;

// The layers, chosen by the geometric height h (each layer owns its upper bound), with the
// geopotential height Z = 6356766 h / (6356766 + h):
//   linear layers:      W = 1 + (Z - z0) / scale,  T = t0 W,  rho = 1.225 f W^n
//   isothermal layers:  W = exp((z0 - Z) / scale), T = t0,    rho = 1.225 f W
// (1 - Z/44330.8 is written as 1 + (Z - 0)/(-44330.8), which is the same double.)
struct AtmosphereLayer {
    double top;     // m, geometric
    bool isothermal;
    double z0, scale, t0, f, n;
};
inline constexpr AtmosphereLayer kAtmosphereLayers[] = {
    {11019.1, false, 0, -44330.8, 288.15, 1, 4.2559},
    {20063.1, true, 14964.7, 6341.6, 216.65, 0.15898, 1},
    {32161.9, false, 24902.1, 221552, 221.552, 0.032722, -35.1629},
    {47350.1, false, 39749.9, 89410.7, 250.35, 0.0032618, -13.2011},
    {51412.5, true, 48625.2, 7922.3, 270.65, 0.0009492, 1},
    {71802, false, 59439, -88221.8, 247.021, 0.0002528, 11.2011},
    {86000, false, 78030.3, -100295, 200.59, 0.000017632, 16.0816},
    {91000, true, 87284.8, 5470, 186.87, 3.6411e-6, 1}};

// ---- WGS-84 constants of the launch-frame conversions ----

inline constexpr double kWgsA = 6378137.0;
inline constexpr double kWgsB = 6356752.3142;
inline constexpr double kWgsE2 = 0.006694380004260835;
inline constexpr double kWgsOneMinusE2 = 0.9933056199957392;
inline constexpr double kWgsBoverA = 0.996647189328169;
inline constexpr double kWgsAoverB = 1.0033640898281078;
inline constexpr double kWgsHalfA2 = 20340315795384.5;  // a^2 / 2

}  // namespace missile
