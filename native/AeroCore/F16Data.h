// F-16-class figures of the AeroCore flight model: mass, geometry, engine and aerodynamic
// tables. Every number is a public figure or a fit to public performance figures; the sources
// are given next to each block.
//
// Published figures the tables are fitted to (checked by the flight-envelope tests):
//  - USAF fact sheet "F-16 Fighting Falcon" (af.mil): speed Mach 2 at altitude, ceiling above
//    50,000 ft (15 km), empty weight 19,700 lb, internal fuel 7,000 lb, wing area 300 sq ft.
//  - Sea-level top speed about Mach 1.2 (about 800 KCAS): the commonly published F-16 figure
//    (e.g. Jane's All the World's Aircraft).
//  - +9 g / -3 g limits and a roll-rate command limit near 300 deg/s of the F-16 flight
//    control system: Droste & Walker, "The General Dynamics Case Study on the F-16 Fly-by-Wire
//    Flight Control System" (AIAA), and the F-16 FLCS descriptions in Stevens & Lewis.
//  - Turn performance: instantaneous turn about 26 deg/s near corner speed (about 330-370 KCAS)
//    and sustained turn about 18 deg/s at low altitude, the energy-manoeuvrability figures
//    commonly published for the F-16C (e.g. Shaw, "Fighter Combat: Tactics and Maneuvering",
//    and the public F-16 EM charts).
#pragma once

namespace aerocore::f16 {

// ---- mass and geometry ----
// USAF fact sheet: empty weight 19,700 lb; internal fuel 7,000 lb; wing area 300 sq ft.
inline constexpr double kEmptyMass = 8936.0;     // kg (19,700 lb)
inline constexpr double kMaxFuel = 6000.0;       // kg: internal 3,175 kg plus external tanks
inline constexpr double kWingArea = 27.87;       // m^2 (300 sq ft)
// USAF fact sheets: AIM-120 AMRAAM 335 lb; AIM-9 Sidewinder 190 lb.
inline constexpr double kMediumMissileMass = 152.0;  // kg
inline constexpr double kShortMissileMass = 86.0;    // kg
inline constexpr int kMaxMissilesEach = 8;

// ---- limits of the flight control system ----
inline constexpr double kMaxLoad = 9.0;            // g
inline constexpr double kMinLoad = -3.0;           // g
inline constexpr double kMaxRollRateDeg = 300.0;   // deg/s, at full dynamic-pressure authority
inline constexpr double kRollAuthorityQ = 8000.0;  // Pa: full roll authority from here up
inline constexpr double kLoadLag = 0.2;            // s, first-order load-factor response
inline constexpr double kLoadOnset = 12.0;         // g/s, onset-rate limit
inline constexpr double kRollLag = 0.2;            // s, first-order roll-rate response
inline constexpr double kMaxSideslipDeg = 6.0;     // deg, full rudder
inline constexpr double kSideslipLag = 0.3;        // s
inline constexpr double kCYbeta = -1.15;           // side force per radian of sideslip
                                                   // (about -0.02/deg, NASA TP-1538 data)

// ---- engine: General Electric F110-GE-129 class ----
// GE Aerospace F110 product data: 29,000 lbf class with afterburner, about 17,000 lbf dry.
inline constexpr double kThrustMaxSL = 129000.0;   // N, full afterburner, static, sea level
inline constexpr double kThrustMilSL = 76000.0;    // N, military (dry), static, sea level
inline constexpr double kIdleFraction = 0.05;      // idle thrust as a fraction of military
inline constexpr double kSpoolLag = 1.0;           // s, first-order engine response
// Specific fuel consumption (typical published afterburning-turbofan values):
// dry 0.76 lb/(lbf h), full afterburner 2.0 lb/(lbf h). 1 lb/(lbf h) = 2.8325e-5 kg/(N s).
inline constexpr double kTsfcMil = 0.76 * 2.8325e-5;  // kg/(N s)
inline constexpr double kTsfcMax = 2.0 * 2.8325e-5;   // kg/(N s)
inline constexpr double kIdleFuelFlow = 0.12;         // kg/s (about 950 lb/h)
inline constexpr double kAfterburnerThrottle = 80.0;  // throttle above this lights the afterburner

// Thrust lapse with Mach (ram effect; falls off above Mach 2 with the fixed inlet), fitted so
// that full afterburner balances drag near Mach 1.2 at sea level and near Mach 2 at 11-12 km.
inline constexpr int kMachN = 11;
inline constexpr double kMachGrid[kMachN] = {0.0, 0.4, 0.6, 0.8, 0.9, 1.0, 1.2, 1.5, 2.0, 2.2, 2.6};
inline constexpr double kMilMach[kMachN] = {1.00, 0.95, 0.97, 1.02, 1.05, 1.08, 1.12, 1.12, 0.95, 0.80, 0.40};
inline constexpr double kMaxMach[kMachN] = {1.00, 1.02, 1.10, 1.22, 1.28, 1.32, 1.38, 1.45, 1.50, 1.20, 0.50};
// Density exponent of the thrust lapse in the troposphere, and above 11 km (where the engine
// also loses to the low Reynolds number of the thin air).
inline constexpr double kLapseExponent = 0.7;
inline constexpr double kLapseExponentHigh = 2.2;
// The fixed normal-shock inlet recovers the pitot pressure; at low altitude and high Mach the
// engine is held to this compressor-inlet pressure (the burner-pressure limit that caps the
// F-16 near Mach 1.2 at sea level).
inline constexpr double kInletPressureLimit = 200000.0;  // Pa

// ---- aerodynamics ----
// Lift: linear slope CLa up to a break angle, then a parabolic blend to CLmax at alpha_max.
// Low-speed values follow the F-16 wind-tunnel data of Nguyen et al., NASA TP-1538 (1979), as
// tabulated in Stevens & Lewis, "Aircraft Control and Simulation": CL about 0.92 at 15 deg,
// 1.5 at 25 deg and a maximum near 1.8 at 35-40 deg. CLmax and the stall angle fall with
// Mach; the slope rises to the transonic peak and falls supersonic.
inline constexpr double kCLa[kMachN] = {3.50, 3.60, 3.80, 4.00, 4.20, 4.10, 3.70, 3.00, 2.40, 2.25, 2.00};
inline constexpr double kCLmax[kMachN] = {1.80, 1.80, 1.70, 1.45, 1.30, 1.25, 1.20, 1.10, 1.00, 0.97, 0.90};
inline constexpr double kAlphaMaxDeg[kMachN] = {38.0, 38.0, 33.0, 27.0, 24.0, 23.0, 24.0, 26.0, 30.0, 31.0, 32.0};
// Negative side: CLmin and the negative stall angle as fractions of the positive ones.
inline constexpr double kNegativeFraction = 0.65;
// Drag polar CD = CD0 + K CL^2 + Ksep (|alpha| - alpha_break)^2, with the transonic drag rise
// and the supersonic growth of K; CD0 of a clean F-16 with wingtip missiles about 0.02
// subsonic (e.g. Brandt et al., "Introduction to Aeronautics: A Design Perspective", F-16
// drag polar); K about 1/(pi A e) with the aspect ratio 3.56 of the 9.96 m span with wingtip
// missiles and e = 0.8.
inline constexpr double kCD0[kMachN] = {0.0200, 0.0200, 0.0200, 0.0205, 0.0230, 0.0360, 0.0440, 0.0420, 0.0380, 0.0375, 0.0370};
inline constexpr double kK[kMachN] = {0.110, 0.110, 0.110, 0.114, 0.125, 0.160, 0.230, 0.300, 0.380, 0.410, 0.450};
inline constexpr double kKsep = 6.0;  // separated-flow drag beyond the lift break, per rad^2
// Speed brakes (opened by the speed holds only): 60 deg, drag coefficient increment at full
// deflection on the wing area, opening rate.
inline constexpr double kSpeedBrakeMaxDeg = 60.0;
inline constexpr double kSpeedBrakeCD = 0.06;
inline constexpr double kSpeedBrakeRate = 60.0;  // deg/s

}  // namespace aerocore::f16
