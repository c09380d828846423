// Physics of the missile model: tables, air data, propulsion, frames and geodesy, the
// integrator, and free flights of both types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "MISSILE.h"
#include "missile_aero.h"
#include "missile_frames.h"
#include "missile_harness.h"
#include "missile_params.h"

using namespace missile;

namespace {

// Goes through the model's own conversion rather than M_PI, so an angle such as deg(20) is the
// same double as the table breakpoint and exact comparisons at breakpoints hold.
double deg(double d) { return table_rad(d); }

// A missile of the given type set up in the air, ready for the table and schedule look-ups.
std::unique_ptr<MISSILE> make_missile(int type, double step = 0.01) {
    auto m = std::make_unique<MISSILE>();
    const MissileInitial rec = mtest::make_initial(type, step);
    m->initialize(&rec);
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constants and tables

TEST(MissileTables, AnglesAreDegreesOver57_295779) {
    const struct { double deg, rad; } cases[] = {
        {20, 0.3490658535247422},  {30, 0.5235987802871133},   {40, 0.6981317070494844},
        {50, 0.8726646338118554},  {60, 1.0471975605742265},   {90, 1.57079634086134},
        {135, 2.3561945112920095}, {180, 3.14159268172268},    {15, 0.26179939014355663},
        {70, 1.2217304873365977},  {500, 8.726646338118554}};
    // The comparison is exact on purpose. 180 / 57.295779 is about 2.8e-8 above pi, so a
    // conversion built on M_PI would fail here.
    for (const auto& c : cases) EXPECT_EQ(table_rad(c.deg), c.rad) << c.deg;
    // These constants must follow the same rule: they are the 180, 60, 500, 15 and 70 degree cases
    // of the list above, bit for bit.
    EXPECT_EQ(sr::kAngle[8], 3.14159268172268);
    EXPECT_EQ(mr::kAngle[5], 1.0471975605742265);
    EXPECT_EQ(kBodyRateLimit, 8.726646338118554);
    EXPECT_EQ(kLoftPitchMin, 0.26179939014355663);
    EXPECT_EQ(kSteepLosLimit, 1.2217304873365977);
}

TEST(MissileTables, DragEntriesHeldJustBelowTheirDecimals) {
    // The fifteen entries of the medium-range drag table held as the double next below.
    const struct { int m, a; double dec; } below_cells[] = {
        {1, 2, 5.74},    {1, 4, 15.75},   {2, 0, 0.49007},  {2, 3, 10.598},  {3, 0, 0.3325},
        {3, 2, 5.0281},  {3, 3, 9.43607}, {3, 4, 14.28805}, {4, 0, 0.26327}, {4, 3, 8.9257},
        {4, 5, 18.4765}, {5, 0, 0.245},   {5, 1, 1.82924},  {5, 3, 8.79081}, {5, 5, 18.28995}};
    int n_below = 0;
    for (const auto& c : below_cells) {
        // For a positive value, nextafter towards 0.0 gives the next smaller double. Retyping a
        // cell as its plain decimal, say 5.74, raises it by one unit in the last place and fails
        // here.
        EXPECT_EQ(mr::kDrag[c.m][c.a], std::nextafter(c.dec, 0.0)) << c.m << "," << c.a;
        ++n_below;
    }
    EXPECT_EQ(n_below, 15);
    // Neighbours are the nearest doubles.
    EXPECT_EQ(mr::kDrag[1][0], 0.602);
    EXPECT_EQ(mr::kDrag[2][1], 2.23209);
    EXPECT_EQ(mr::kDrag[5][2], 4.68335);
    EXPECT_EQ(sr::kDrag[0][0], 0.97799);
}

TEST(MissileTables, SideForceIsNegatedLiftExceptOneCell) {
    for (int mi = 0; mi < sr::kNm; ++mi)
        for (int a = 0; a < sr::kNa; ++a) {
            // Row 3, column 5 is Mach 3.5 at 60 degrees, the one short-range cell where the two
            // tables differ in size: lift 15.96 against side force -5.96. Generating one table
            // from the other would lose it. The medium-range loop below needs no such exception.
            if (mi == 3 && a == 5) continue;
            EXPECT_EQ(sr::kSide.v[mi][a], -sr::kLift[mi][a]);
        }
    EXPECT_EQ(sr::kSide.v[3][5], -5.96);
    EXPECT_EQ(sr::kLift[3][5], 15.96);
    for (int mi = 0; mi < mr::kNm; ++mi)
        for (int a = 0; a < mr::kNa; ++a) EXPECT_EQ(mr::kSide.v[mi][a], -mr::kLift[mi][a]);
}

TEST(MissileTables, InterpolationAndExtrapolation) {
    using namespace sr;
    // Tables are passed as a pointer to their first element, one row per Mach number and one
    // column per angle, so the breakpoint counts in the call must match the table or the wrong
    // cells are read.
    const double* lift = &kLift[0][0];
    // At a breakpoint pair the entry itself.
    EXPECT_EQ(interp_table(1.5, deg(20), kAngle, kNa, kMach, kNm, lift), 8.5379);
    EXPECT_EQ(interp_table(3.5, deg(180), kAngle, kNa, kMach, kNm, lift), 0.0);
    // Mach 0.8 extends the first Mach segment downwards.
    const double ex = 8.914 + (8.5379 - 8.914) * (0.8 - 1.01) / (1.5 - 1.01);
    EXPECT_NEAR(interp_table(0.8, deg(20), kAngle, kNa, kMach, kNm, lift), ex, 1e-12);
    // Checks the expected value itself: -0.3761 * -0.21 / 0.49 adds about 0.161 to 8.914, which
    // gives 9.075.
    EXPECT_NEAR(ex, 9.075, 5e-4);
    // Mach 4.2 extends the 2.5 - 3.5 segment upwards.
    EXPECT_NEAR(interp_table(4.2, deg(20), kAngle, kNa, kMach, kNm, lift),
                7.5476 + (6.6 - 7.5476) * (4.2 - 2.5) / (3.5 - 2.5), 1e-12);
    // Angles beyond the last breakpoint use the last segment.
    EXPECT_NEAR(interp_table(1.01, deg(200), kAngle, kNa, kMach, kNm, &kDrag[0][0]),
                19.201 + (2 - 19.201) * (deg(200) - deg(135)) / (deg(180) - deg(135)), 1e-9);
    // Midway in both directions.
    EXPECT_NEAR(interp_table(2.0, deg(25), kAngle, kNa, kMach, kNm, lift),
                0.25 * (8.5379 + 14.224 + 7.5476 + 12.7661), 1e-9);
}

TEST(MissileTables, NonNumberLookupStaysInBounds) {
    using namespace sr;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No segment is found: the last one is used (ASan checks the reads); the value is NaN.
    EXPECT_TRUE(std::isnan(interp_table(nan, deg(20), kAngle, kNa, kMach, kNm, &kLift[0][0])));
    // Mach alone, angle alone and both together are tried because each axis picks its own segment.
    // The last call also uses the medium-range tables, which have their own breakpoint counts.
    EXPECT_TRUE(std::isnan(interp_table(2.0, nan, kAngle, kNa, kMach, kNm, &kLift[0][0])));
    EXPECT_TRUE(std::isnan(interp_table(nan, nan, mr::kAngle, mr::kNa, mr::kMach, mr::kNm,
                                        &mr::kDrag[0][0])));
}

TEST(MissileTables, FourPointTables) {
    // The two ends of the damping table behave differently. Below the first breakpoint, Mach 1.01,
    // a value still comes back; the last breakpoint is included (3.5 gives 0.018), and anything
    // beyond it gives zero instead of an extrapolation.
    EXPECT_NEAR(interp_mach(0.505, sr::kDamping, sr::kMach), 0.005, 1e-15);
    EXPECT_EQ(interp_mach(1.5, sr::kDamping, sr::kMach), 0.017);
    EXPECT_EQ(interp_mach(3.5, sr::kDamping, sr::kMach), 0.018);
    EXPECT_EQ(interp_mach(3.5000001, sr::kDamping, sr::kMach), 0.0);
    EXPECT_EQ(interp_mach(3.0, mr::kDamping, mr::kMach4), 0.023);
    EXPECT_EQ(interp_mach(3.01, mr::kDamping, mr::kMach4), 0.0);
    // Mach 2.0 is midway between 1.5 and 2.5, where the entries are 0.017 and 0.030, so the result
    // is 0.0235.
    EXPECT_NEAR(interp_mach(2.0, sr::kDamping, sr::kMach), 0.017 + 0.013 * 0.5, 1e-15);
    // Control effectiveness extends its end segments without limit.
    EXPECT_EQ(control_effectiveness(1.5, sr::kControl, sr::kMach), -0.75);
    EXPECT_NEAR(control_effectiveness(0.52, sr::kControl, sr::kMach), -0.71, 1e-12);
    EXPECT_NEAR(control_effectiveness(4.5, sr::kControl, sr::kMach), -1.52, 1e-12);
    EXPECT_NEAR(control_effectiveness(4.0, mr::kControl, mr::kMach4), -0.41164, 1e-12);
}

TEST(MissileTables, AeroCoefficientsOddExtensionAndSideForce) {
    auto m = make_missile(1);
    // With q at 1, a force divided by the reference area is the bare table coefficient, so the
    // results below can be compared with table entries directly.
    m->q = 1.0;
    m->mach = 1.5;
    m->alpha = deg(20);
    m->beta = 0;
    m->eta = 0;
    m->aero_coefficients();
    EXPECT_NEAR(m->lift / m->ref_area, 8.5379, 1e-12);
    m->alpha = -deg(20);
    m->aero_coefficients();
    EXPECT_NEAR(m->lift / m->ref_area, -8.5379, 1e-12);
    // The static moment is odd as well: at negative alpha it is positive, turning the nose back
    // towards the flow. Moments are checked without dividing by the reference area, unlike the
    // forces.
    EXPECT_NEAR(m->mz_s, 0.45968, 1e-15);

    m->alpha = 0;
    m->mach = 2.5;
    m->beta = deg(30);
    m->aero_coefficients();
    // This is the lift entry for Mach 2.5 and 30 degrees with its sign turned, and a negative beta
    // turns it back.
    EXPECT_NEAR(m->side / m->ref_area, -12.7661, 1e-12);
    EXPECT_NEAR(m->my_s, -0.38371, 1e-15);  // the yaw plane uses the pitch-moment table
    m->beta = -deg(30);
    m->aero_coefficients();
    EXPECT_NEAR(m->side / m->ref_area, 12.7661, 1e-12);
    m->mach = 3.5;
    m->beta = deg(60);
    m->alpha = deg(60);
    m->aero_coefficients();
    // Both planes stand at 60 degrees and Mach 3.5, the cell where side force is not negated lift,
    // so this shows that each force reads its own table.
    EXPECT_NEAR(m->side / m->ref_area, -5.96, 1e-12);
    EXPECT_NEAR(m->lift / m->ref_area, 15.96, 1e-12);

    // Damping: -3 d w / pi.
    m->mach = 1.5;
    m->wz = 2.0;
    m->wy = -1.0;
    m->aero_coefficients();
    // With d = 0.017 at Mach 1.5, a rate of 2 gives about -0.0325 and, below, a rate of -1 gives
    // about +0.0162. The moment opposes the rotation in both planes.
    EXPECT_NEAR(m->mz_d, -3 * 0.017 * 2.0 / M_PI, 1e-15);
    EXPECT_NEAR(m->my_d, 3 * 0.017 / M_PI, 1e-15);
    EXPECT_EQ(m->mx, 0.0);
    // Just past the last Mach breakpoint the damping vanishes, although wz is still 2.
    m->mach = 3.6;
    m->aero_coefficients();
    EXPECT_EQ(m->mz_d, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Atmosphere

TEST(MissileAtmosphere, SeaLevelAndLayerBounds) {
    const Air a0 = standard_atmosphere(0);
    EXPECT_EQ(a0.temp, 288.15);
    EXPECT_EQ(a0.rho, 1.225);
    EXPECT_EQ(a0.sound, 20.0468 * std::sqrt(288.15));
    EXPECT_NEAR(a0.sound, 340.29, 0.01);
    // 11019.1 m belongs to the first layer, 11019.2 m to the second (isothermal 216.65 K).
    EXPECT_NE(standard_atmosphere(11019.1).temp, 216.65);
    EXPECT_EQ(standard_atmosphere(11019.2).temp, 216.65);
    // Outside 0 to 91000 m all three values are zero, the speed of sound included. A caller that
    // divides by it must therefore clamp the height first. The bound itself still belongs to the
    // table, as the last check shows.
    const Air top = standard_atmosphere(91000.5);
    EXPECT_EQ(top.rho, 0.0);
    EXPECT_EQ(top.temp, 0.0);
    EXPECT_EQ(top.sound, 0.0);
    EXPECT_EQ(standard_atmosphere(-0.5).sound, 0.0);
    EXPECT_GT(standard_atmosphere(91000).sound, 0.0);
}

TEST(MissileAtmosphere, TemperatureContinuousAcrossBounds) {
    for (const AtmosphereLayer& layer : kAtmosphereLayers) {
        const double hb = layer.top;
        // There is no layer above the top of the table, only zeros, so continuity cannot be asked
        // for there.
        if (hb == kAtmosphereTop) continue;
        const double below_t = standard_atmosphere(hb).temp;
        // Each upper bound belongs to its own layer, so the very next double is the lowest height
        // that falls in the layer above.
        const double above_t = standard_atmosphere(std::nextafter(hb, 1e9)).temp;
        // At 86 km the table steps from the molecular-scale temperature (186.946 K) to the
        // kinetic one (186.87 K), as the 1976 standard does.
        EXPECT_NEAR(below_t, above_t, hb == 86000.0 ? 0.08 : 0.01) << hb;
    }
    EXPECT_NEAR(standard_atmosphere(51412.5).temp, 270.65, 0.001);
    EXPECT_NEAR(standard_atmosphere(51412.5001).temp, 270.65, 0.001);
    EXPECT_NEAR(standard_atmosphere(71802).temp, 214.65, 0.001);
    EXPECT_NEAR(standard_atmosphere(71802.0001).temp, 214.65, 0.001);
}

TEST(MissileAtmosphere, AgreesWithUS1976) {
    // Geometric height, temperature (K), density (kg/m^3) of the 1976 standard atmosphere.
    const struct { double h, t, rho; } us76[] = {
        {0, 288.15, 1.2250},        {1000, 281.651, 1.1117},    {5000, 255.676, 0.73643},
        {10000, 223.252, 0.41351},  {15000, 216.65, 0.19476},   {20000, 216.65, 0.088910},
        {25000, 221.552, 0.040084}, {30000, 226.509, 0.018410}, {40000, 250.350, 0.0039957},
        {50000, 270.650, 0.0010269}, {60000, 247.021, 3.0968e-4}, {70000, 219.585, 8.2829e-5},
        {80000, 198.639, 1.8458e-5}, {86000, 186.87, 6.958e-6}};
    for (const auto& r : us76) {
        const Air a = standard_atmosphere(r.h);
        // The height 86000 m still falls in the lower layer, which gives 186.946 K against the
        // tabulated 186.87 K. The difference of 0.076 K needs the wider tolerance.
        EXPECT_NEAR(a.temp, r.t, r.h == 86000 ? 0.08 : 0.02) << r.h;
        // Density falls by more than five orders of magnitude over this list, so it is compared as
        // a ratio; a fixed tolerance would either pass everything high up or fail near the ground.
        EXPECT_NEAR(a.rho / r.rho, 1.0, 2e-3) << r.h;
    }
}

TEST(MissileAtmosphere, MissileAirClampsOutsideTheTable) {
    auto m = make_missile(1);
    m->vN = 300;
    // NaN is in the list because every ordered comparison with it is false, so a plain "below
    // zero" test would let it through. It has to end at sea level like the negative heights,
    // giving 0.5 * 1.225 * 300 * 300 = 55125.
    for (double hh : {-100.0, -1e9, std::numeric_limits<double>::quiet_NaN()}) {
        m->alt = hh;
        m->atmosphere();
        EXPECT_EQ(m->sound, standard_atmosphere(0).sound) << hh;
        EXPECT_DOUBLE_EQ(m->q, 0.5 * 1.225 * 300 * 300);
    }
    m->alt = 120000;
    m->atmosphere();
    // Too great a height is held at the top of the table, where the speed of sound is still
    // positive, rather than getting the zeros that standard_atmosphere returns above it.
    EXPECT_EQ(m->sound, standard_atmosphere(91000).sound);
    EXPECT_GT(m->sound, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Propulsion and inertia

TEST(MissilePropulsion, ShortRangeSchedule) {
    auto m = make_missile(1);
    m->t = 0;
    m->mass_properties();
    EXPECT_EQ(m->thrust, 14560.0);
    EXPECT_EQ(m->mass_flow, 6.4589);
    EXPECT_EQ(m->jx, 0.415);
    EXPECT_EQ(m->jy, 71.0);
    EXPECT_EQ(m->jz, 71.0);
    // The burn interval is open at its end: at exactly 5.23 thrust and mass flow are already zero
    // and the inertia has reached its burnt-out value.
    m->t = 5.23;
    m->mass_properties();
    EXPECT_EQ(m->thrust, 0.0);
    EXPECT_EQ(m->mass_flow, 0.0);
    EXPECT_EQ(m->jx, 0.415);
    EXPECT_EQ(m->jy, 53.0);
    EXPECT_EQ(m->jz, 53.0);
    // Half of the burn of 5.23, so the inertia is halfway between 71 and 53.
    m->t = 2.615;
    m->mass_properties();
    EXPECT_NEAR(m->jy, 62.0, 1e-12);
    m->t = -0.01;  // before launch: no thrust, launch inertia
    m->mass_properties();
    EXPECT_EQ(m->thrust, 0.0);
    EXPECT_EQ(m->jy, 71.0);
}

TEST(MissilePropulsion, MediumRangeSchedule) {
    auto m = make_missile(2);
    m->t = 0;
    m->mass_properties();
    EXPECT_EQ(m->thrust, 33000.0);
    EXPECT_EQ(m->mass_flow, 16.0);
    EXPECT_EQ(m->jy, 249.0);
    m->t = 3.2;
    m->mass_properties();
    EXPECT_EQ(m->thrust, 11000.0);
    EXPECT_EQ(m->mass_flow, 5.3333333);
    // The inertia follows the propellant used, not the time elapsed. The first phase burns 16.0 *
    // 3.2 = 51.2 of 51.2 + 28.8 = 80, a fraction of 0.64, whereas 3.2 / 8.6 would give only 0.37.
    // The result is about 181.31.
    EXPECT_NEAR(m->jy, 249.0 - (249.0 - 143.2288961) * 0.64, 1e-9);
    EXPECT_NEAR(m->jy, 181.3, 0.05);
    EXPECT_NEAR(m->jx, 1.258 - (1.258 - 0.897314685) * 0.64, 1e-12);
    m->t = 8.6;
    m->mass_properties();
    EXPECT_EQ(m->thrust, 0.0);
    EXPECT_NEAR(m->jz, 143.2288961, 1e-9);
    m->t = 9;
    m->mass_properties();
    EXPECT_EQ(m->jz, 143.2288961);
    EXPECT_NEAR(kMrM1, 51.2, 1e-12);
    EXPECT_NEAR(kMrM2, 28.8, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Frames and geodesy

TEST(MissileFrames, QuaternionRenormalisationIsSequential) {
    double a = 2, b = 0, c = 0, d = 0;
    renormalise_sequential(a, b, c, d);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 0.0);
    a = b = c = d = 1;
    renormalise_sequential(a, b, c, d);
    EXPECT_EQ(a, 0.5);
    // Each component is divided by a length that already contains the components scaled before it.
    // After a = 0.5, b = 1 / sqrt(0.25 + 3) = 0.5547, then c = 1 / sqrt(0.25 + 0.3077 + 2) =
    // 0.6253. The result is not of unit length, and an ordinary normalisation, giving 0.5 four
    // times, would change it.
    EXPECT_EQ(b, 0.5547001962252291);
    EXPECT_EQ(c, 0.6252818913170464);
    EXPECT_EQ(d, 0.7163592582816765);
    EXPECT_NEAR(a * a + b * b + c * c + d * d, 1.46, 0.01);
}

TEST(MissileFrames, EulerQuaternionAndMatrices) {
    const Quat q0 = quat_from_euler(0, 0, 0);
    EXPECT_EQ(q0.q0, 1.0);
    EXPECT_TRUE(dcm_from_quat(q0.q0, q0.q1, q0.q2, q0.q3).isIdentity(0));
    // Yaw +90 degrees points the nose west.
    const Mat3 c90 = launch_body_matrix(0, M_PI / 2, 0);
    // The first row of the matrix is the nose direction in launch axes. These are north, up and
    // east, so -1 in the third element means west.
    EXPECT_NEAR(c90(0, 0), 0, 1e-15);
    EXPECT_NEAR(c90(0, 1), 0, 1e-15);
    EXPECT_NEAR(c90(0, 2), -1, 1e-15);
    // The quaternion's matrix is C, and the Euler rule inverts it.
    const Quat q = quat_from_euler(0.3, -0.7, 0.2);
    const Mat3 d = dcm_from_quat(q.q0, q.q1, q.q2, q.q3);
    const Mat3 c = launch_body_matrix(0.3, -0.7, 0.2);
    EXPECT_TRUE(d.isApprox(c, 1e-14));
    // These three lines also fix the argument order of quat_from_euler and launch_body_matrix as
    // pitch, yaw, roll. Swapping two angles fails here.
    EXPECT_NEAR(std::asin(d(0, 1)), 0.3, 1e-14);
    EXPECT_NEAR(std::atan2(-d(0, 2), d(0, 0)), -0.7, 1e-14);
    EXPECT_NEAR(std::atan2(-d(2, 1), d(1, 1)), 0.2, 1e-14);
    // C is the product of the elementary rotations; L and B likewise.
    EXPECT_TRUE(c.isApprox(rot_x(0.2) * rot_z(0.3) * rot_y(-0.7), 1e-14));
    EXPECT_TRUE(launch_path_matrix(0.4, 1.1).isApprox(rot_z(0.4) * rot_y(1.1), 1e-14));
    EXPECT_TRUE(velocity_body_matrix(-0.1, 0.25).isApprox(rot_z(-0.1) * rot_y(0.25), 1e-14));
    // D is clipped in three elements only.
    const Mat3 big = dcm_from_quat(1, 1, 1, 1);
    // The quaternion is not of unit length, so this element would be 4 before clipping. The Euler
    // rule takes its asin, which is NaN for anything above 1. Element (1, 2) is not clipped and
    // keeps its 4.
    EXPECT_EQ(big(0, 1), 1.0);
    EXPECT_EQ(big(0, 2), 0.0);
    EXPECT_EQ(big(1, 2), 4.0);
}

TEST(MissileFrames, PairConversions) {
    // path_to_body with equal attitude and path angles leaves the pair as it is.
    double ay = 3, az = -4;
    // The pair is passed by reference and converted in place, so ay and az hold the result after
    // the call.
    path_to_body(0.2, -0.5, 0, 0.2, -0.5, ay, az);
    EXPECT_NEAR(ay, 3, 1e-12);
    EXPECT_NEAR(az, -4, 1e-12);
    // body_to_velocity undoes velocity_to_body.
    const Vec3 f = velocity_to_body(0.1, -0.2, 0, 5, 7);
    double by = f(1), bz = f(2);
    // The transpose is the inverse because this matrix is a pure rotation. It needs all three body
    // components, since rotating the pair usually leaves a part along body x.
    const Vec3 full = velocity_body_matrix(0.1, -0.2).transpose() * f;
    body_to_velocity(0.1, -0.2, by, bz);
    EXPECT_NEAR(full(1), 5, 1e-12);
    EXPECT_NEAR(full(2), 7, 1e-12);
    // The inverse of a non-orthonormal D is the true inverse.
    const Mat3 d = dcm_from_quat(1.1, 0.1, -0.2, 0.05);
    const Vec3 v(100, -20, 7);
    EXPECT_TRUE((d * body_to_launch(d, v)).isApprox(v, 1e-12));
}

TEST(MissileGeodesy, LaunchFrameConversions) {
    const double lat0 = 24.8976763, lon0 = 160.123456;
    const Vec3 o = geodetic_to_launch_frame(lat0, lon0, 0, lat0, lon0, 0);
    EXPECT_EQ(o(0), 0.0);
    EXPECT_EQ(o(1), 0.0);
    EXPECT_EQ(o(2), 0.0);
    // 1000 m due north at the same height.
    const double dlat = 1000.0 / 110760.0;  // degrees of latitude near 25 N, approximately
    const Vec3 n = geodetic_to_launch_frame(lat0 + dlat, lon0, 0, lat0, lon0, 0);
    EXPECT_NEAR(n(0), 1000, 5);
    // The launch frame is flat and the Earth curves away beneath it: over 1000 m the drop is 1000
    // * 1000 / (2 * 6.37e6), about 0.08 m.
    EXPECT_NEAR(n(1), -0.08, 0.01);
    EXPECT_NEAR(n(2), 0, 1e-6);
    // A point on the launch frame's y axis maps back to the origin.
    const Vec3 e = launch_frame_to_ecef(0, 500, 0, lat0, lon0);
    const Vec3 g = ecef_to_lonlat(e(0), e(1), e(2));
    EXPECT_NEAR(g(0), lon0, 1e-9);
    EXPECT_NEAR(g(1), lat0, 1e-9);
    EXPECT_NEAR(g(2), 500, 1e-6);
    // Round trip of an offset point.
    const Vec3 e2 = launch_frame_to_ecef(20000, 8000, -15000, lat0, lon0);
    const Vec3 g2 = ecef_to_lonlat(e2(0), e2(1), e2(2));
    // The order of the angles differs between the two functions: ecef_to_lonlat returns longitude
    // first, geodetic_to_launch_frame takes latitude first. Hence index 1 before index 0.
    const Vec3 back = geodetic_to_launch_frame(g2(1), g2(0), g2(2), lat0, lon0, 0);
    EXPECT_NEAR(back(0), 20000, 1e-5);
    EXPECT_NEAR(back(1), 8000, 1e-5);
    EXPECT_NEAR(back(2), -15000, 1e-5);
}

TEST(MissileGeodesy, LongitudeAtPlusMinus180) {
    const Vec3 w = ecef_to_lonlat(-kWgsA, 0, 0);
    EXPECT_EQ(w(0), 180.0);
    EXPECT_NEAR(w(1), 0, 1e-12);
    EXPECT_NEAR(w(2), 0, 1e-6);
    // A micrometre to the other side of the meridian flips the longitude from +180 to almost -180,
    // so code that subtracts longitudes must expect a step of 360 degrees.
    const Vec3 w2 = ecef_to_lonlat(-kWgsA, -1e-6, 0);
    EXPECT_NEAR(w2(0), -180.0, 1e-9);
    const Vec3 pole = ecef_to_lonlat(0, 0, kWgsB);  // polar axis: finite, longitude 0
    EXPECT_EQ(pole(0), 0.0);
}

TEST(MissileGeodesy, UpdatePositionAltitudeRule) {
    MISSILE m;
    m.state = 1;
    m.origin_lat = 24.8976763;
    m.origin_lon = 160.123456;
    m.x = 0;
    m.y = 500;
    m.z = 0;
    // Aim point 8000 m high, 60 km away.
    m.t_lat = 25.4;
    m.t_lon = 160.3;
    m.t_alt = 8000;
    m.update_position();
    EXPECT_NEAR(m.lat, 24.8976763, 1e-9);
    EXPECT_NEAR(m.lon, 160.123456, 1e-9);
    EXPECT_EQ(m.alt, 500.0);
    // The aim height is t_alt itself, with no drop for curvature. A full conversion would put this
    // point roughly 270 m lower in the launch frame at this range. Since alt likewise equals y,
    // the two heights are on the same footing.
    EXPECT_EQ(m.aim_y, 8000.0);
    EXPECT_GT(m.aim_x, 50000);
}

// ---------------------------------------------------------------------------------------------
// Integration

TEST(MissileIntegration, PathRateJumpsCountAsNoTurn) {
    MISSILE m;
    m.h = 0.01;
    m.angle_rates_called = true;
    // The angle passes through plus or minus pi. The true turn is only about 0.023 rad, but the
    // plain difference of -6.26 over 0.01 would be a rate of -626 rad/s, which is taken as no
    // turn.
    m.prev_psi_t = 3.13;
    m.psi_t = -3.13;
    m.prev_theta_t = 0.1;
    m.theta_t = 0.1 + 0.01;
    m.angle_rates();
    EXPECT_EQ(m.psi_t_rate, 0.0);
    EXPECT_NEAR(m.theta_t_rate, 1.0, 1e-12);
    // The stored angle moves on even when the rate is dropped, so the next difference starts from
    // -3.13 and the jump is not met again.
    EXPECT_EQ(m.prev_psi_t, -3.13);
}

// Flies one missile fired level at 10 km towards a fixed point far ahead.
struct FreeFlight {
    // A burnout_t of -1 means that no step without thrust has been seen yet.
    double peak_mach = 0, peak_speed = 0, burnout_t = -1, t_end = 0;
    int burn_steps = 0;
    double t_after_523 = 0;
    double mass_end = 0;
    double x_at_20 = 0, y_at_20 = 0;
    bool finite = true;
    int final_state = 0;
};

// Runs initialize once and then update with unchanged input until the time is up or the state
// leaves 1, gathering peaks and samples on the way. Callers must check final_state and t_end to
// learn whether the flight ran to its end.
FreeFlight fly_free(int type, double step, double seconds) {
    MISSILE m;
    const MissileInitial rec = mtest::make_initial(type, step);
    // The return value tells the accepted step length: 1 for 0.01 and 2 for 0.005.
    EXPECT_EQ(m.initialize(&rec), step == 0.01 ? 1 : 2);
    mtest::Body launcher;  // 10 km, 250 m/s north, level
    const mtest::geo::Vec3 aim{200000, 0, -10000};
    MissileDataIn in = mtest::make_input(launcher, aim, 1);
    MissileDataOut out{};
    FreeFlight r;
    // Rounded rather than truncated, because a quotient such as seconds / 0.01 can come out just
    // below the whole number and cost a step.
    const int n = static_cast<int>(std::lround(seconds / step));
    for (int i = 0; i < n; ++i) {
        m.update(&in, &out);
        if (m.state != 1) break;
        // Thrust is read after the update, so the first step without it began one step earlier;
        // that start is kept as the burn-out time and not overwritten later.
        if (m.thrust > 0) ++r.burn_steps;
        else if (r.burnout_t < 0) r.burnout_t = m.t - step;
        if (step == 0.01 && i == 522) r.t_after_523 = m.t;
        // Time is a running sum and may never equal 20 exactly. A window of half a step on either
        // side picks the nearest step.
        if (std::fabs(m.t - 20) < step / 2) {
            r.x_at_20 = m.x;
            r.y_at_20 = m.y;
        }
        r.peak_mach = std::max(r.peak_mach, out.M_MA);
        r.peak_speed = std::max(r.peak_speed, out.M_V_GROUND);
        r.finite = r.finite && mtest::all_finite(out);
    }
    r.t_end = m.t;
    r.mass_end = m.m;
    r.final_state = m.state;
    return r;
}

TEST(MissileIntegration, BurnStepCountsAndTime) {
    const FreeFlight a = fly_free(1, 0.01, 8);
    // The exact value shows that time is summed step by step. After 523 additions of 0.01 it is
    // still just short of 5.23, so one more step starts with the motor burning, making 524. At
    // 0.005 the count is 5.23 / 0.005 = 1046, with no extra step.
    EXPECT_EQ(a.t_after_523, 5.229999999999954);
    EXPECT_EQ(a.burn_steps, 524);
    const FreeFlight b = fly_free(1, 0.005, 8);
    EXPECT_EQ(b.burn_steps, 1046);
}

TEST(MissileIntegration, FreeFlightBothTypesBothSteps) {
    struct Case { int type; double step; double burn_end; double mass_burnt; };
    const Case cases[] = {{1, 0.01, 5.23, 71.22},  {1, 0.005, 5.23, 71.22},
                          {2, 0.01, 8.6, 120.0},   {2, 0.005, 8.6, 120.0}};
    // Indexed by type, so slot 0 stays empty. The 0.01 case of a type must come before its 0.005
    // case, which is compared with the stored flight.
    FreeFlight ref[3];
    for (const Case& c : cases) {
        const FreeFlight f = fly_free(c.type, c.step, 25);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " step " << c.step);
        EXPECT_TRUE(f.finite);
        EXPECT_EQ(f.final_state, 1);
        EXPECT_NEAR(f.t_end, 25, 1e-6);
        // Mach 2.5 to 4 class at 10 km.
        EXPECT_GT(f.peak_mach, 2.5);
        EXPECT_LT(f.peak_mach, 4.0);
        // The tolerance is one step of 0.01 plus rounding: with 524 burning steps the short-range
        // motor is first seen off at about 5.24.
        EXPECT_NEAR(f.burnout_t, c.burn_end, 0.011);
        // One sub-step more per phase than the exact burn time: about 0.07 kg (type 1) and
        // 0.16 kg (type 2) more propellant at h = 0.01.
        EXPECT_NEAR(f.mass_end, c.mass_burnt, 0.2);
        std::printf("[free flight] type %d h %.3f: peak Mach %.3f (%.1f m/s), burn-out %.3f s, "
                    "mass %.3f kg, at 20 s x %.1f m y %.1f m\n",
                    c.type, c.step, f.peak_mach, f.peak_speed, f.burnout_t, f.mass_end, f.x_at_20,
                    f.y_at_20);
        if (c.step == 0.01) {
            ref[c.type] = f;
        } else {
            // The two accepted step lengths fly the same missile.
            EXPECT_NEAR(f.peak_mach, ref[c.type].peak_mach, 0.01 * ref[c.type].peak_mach);
            EXPECT_NEAR(f.x_at_20, ref[c.type].x_at_20, 0.005 * ref[c.type].x_at_20);
            EXPECT_NEAR(f.y_at_20, ref[c.type].y_at_20, 100);
        }
    }
}

TEST(MissileIntegration, LevelLaunchHasZeroIncidence) {
    MISSILE m;
    const MissileInitial rec = mtest::make_initial(1);
    m.initialize(&rec);
    mtest::Body launcher;
    const MissileDataIn in = mtest::make_input(launcher, {30000, 0, -10000}, 1);
    MissileDataOut out{};
    m.update(&in, &out);
    // The first flight sub-step measured gravity only.
    EXPECT_EQ(m.ay_m, 9.81);
    EXPECT_EQ(m.az_m, 0.0);
    // The lateral load is the measured acceleration divided by 10, hence 0.981 and not 1.
    EXPECT_DOUBLE_EQ(out.LATERAL_LOAD, 0.981);
    // Launched from the rail with zero incidence: alpha, beta, eta were 0 when it left.
    MISSILE r;
    r.initialize(&rec);
    MissileDataIn rail = in;
    // A launch number of 0 keeps the missile on the rail, where it follows the launcher.
    rail.launch_num = 0;
    r.update(&rail, &out);
    r.launch_init();  // the set-up that a launch from here starts from (body velocity included)
    EXPECT_EQ(r.alpha, 0.0);
    EXPECT_EQ(r.beta, 0.0);
    // In a level launch the launcher's whole 250 m/s lies along the body x axis.
    EXPECT_NEAR(r.vx, 250, 1e-9);
    EXPECT_NEAR(r.vy, 0, 1e-9);
    EXPECT_NEAR(r.vz, 0, 1e-9);
}

TEST(MissileIntegration, MeasuredAccelerationLimitedByType) {
    const struct { int type; double want; double sign; } cases[] = {
        {1, 600, 1}, {2, 400, 1}, {1, -600, -1}, {2, -400, -1}};
    for (const auto& c : cases) {
        MISSILE m;
        const MissileInitial rec = mtest::make_initial(c.type);
        m.initialize(&rec);
        mtest::Body launcher;
        const MissileDataIn in = mtest::make_input(launcher, {30000, 0, -10000}, 0);
        MissileDataOut out{};
        m.update(&in, &out);  // on the rail: fields follow the launcher
        m.launch_init();      // with the body velocity a launch starts from
        m.state = 1;
        // This has to come after the rail update, since it divides by the speed set there. For the
        // positive case the rate term is 790.19, for the negative one -809.81, so that adding 9.81
        // gives exactly 800 or -800, beyond the limits of both types.
        m.theta_t_rate = c.sign * (800 - c.sign * 9.81) / m.vb;  // 9.81 + vb * rate = +-800
        m.flight_step();
        EXPECT_EQ(m.ay_m, c.want) << c.type;
    }
}

TEST(MissileIntegration, DegenerateVectorsKeepPreviousValues) {
    struct Case { const char* what; mtest::Body launcher; mtest::geo::Vec3 aim; };
    mtest::Body still;  // launcher at rest
    still.vel = {0, 0, 0};
    mtest::Body vertical;  // climbing straight up
    vertical.vel = {0, 0, -300};
    vertical.pitch = 89.999;
    mtest::Body level;
    // Each case leaves a direction undefined: no velocity has no path angles, a vertical one has
    // no heading, a zero distance has no line of sight, and a point straight above has no azimuth.
    // A division by such a length would spread NaN through the state.
    const Case cases[] = {
        {"zero velocity", still, {20000, 0, -10000}},
        {"vertical velocity", vertical, {20000, 0, -10000}},
        {"aim point on the missile", level, {0, 0, -10000}},
        {"aim point straight above", level, {0, 0, -15000}}};
    for (const Case& c : cases) {
        for (int type : {1, 2}) {
            MISSILE m;
            const MissileInitial rec = mtest::make_initial(type);
            m.initialize(&rec);
            MissileDataIn in = mtest::make_input(c.launcher, c.aim, 0);
            MissileDataOut out{};
            // A few updates on the rail come first, so the degenerate geometry is met both while
            // carried and after launch.
            for (int i = 0; i < 5; ++i) m.update(&in, &out);
            in.launch_num = 1;
            for (int i = 0; i < 300; ++i) {
                m.update(&in, &out);
                // ASSERT ends the whole test at the first bad output, so the message names the
                // step where the trouble began instead of repeating for all later ones.
                ASSERT_TRUE(mtest::all_finite(out)) << c.what << " type " << type << " step " << i;
            }
            // The internal state is checked too, since a NaN held there need not have reached the
            // output yet.
            const double st[] = {m.vx, m.vy, m.vz, m.wx, m.wy, m.wz, m.x, m.y, m.z,
                                 m.q0, m.q1, m.q2, m.q3, m.m, m.alpha, m.beta, m.eta,
                                 m.psi_t, m.delta_z, m.delta_y, m.delta_p, m.delta_q};
            for (double v : st) EXPECT_TRUE(std::isfinite(v)) << c.what << " type " << type;
        }
    }
}
