// Lifecycle of the missile object (initialise, update, state machine, output record, console
// messages) and its guidance and autopilot.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "MISSILE.h"
#include "missile_console.h"
#include "missile_harness.h"
#include "missile_params.h"

using namespace missile;

namespace {

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string captured(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

struct Rig {
    MISSILE m;
    MissileDataIn in{};
    MissileDataOut out{};
    int init_result = -1;
    explicit Rig(int type, double step = 0.01, mtest::Body launcher = {},
                 mtest::geo::Vec3 aim = {30000, 0, -10000}) {
        const MissileInitial rec = mtest::make_initial(type, step);
        init_result = m.initialize(&rec);
        in = mtest::make_input(launcher, aim, 0);
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) m.update(&in, &out);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// initialise and update

TEST(MissileLifecycle, UpdateBeforeInitialiseTouchesNothing) {
    MISSILE m;
    MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut out;
    std::memset(&out, 0x5a, sizeof out);
    MissileDataOut before = out;
    EXPECT_EQ(captured([&] { m.update(&in, &out); }), msg::kStepUpdate);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(std::string(msg::kStepUpdate), "仿真步长更新错误！！！");
}

TEST(MissileLifecycle, StepLengthAcceptanceAndSubSteps) {
    const struct { double step; int mode; int substeps; double h; } cases[] = {
        {0.01, 1, 1, 0.01}, {0.005, 2, 1, 0.005}, {0.015, 2, 3, 0.005}, {0.02, 1, 2, 0.01},
        {0.5, 1, 50, 0.01}};
    for (const auto& c : cases) {
        Rig r(1, c.step);
        EXPECT_EQ(r.init_result, c.mode) << c.step;
        EXPECT_EQ(r.m.h, c.h);
        r.in.launch_num = 1;
        r.step();
        // The first call launches and integrates every sub-step of it.
        EXPECT_EQ(r.out.M_STATE, 1.0);
        EXPECT_NEAR(r.out.TIME_FIRE, c.substeps * c.h, 1e-12) << c.step;
    }
}

TEST(MissileLifecycle, RejectedStepLengthKeepsEarlierStep) {
    // 0.145 / 0.005 evaluates just below 29: the one-sided test rejects it.
    MISSILE fresh;
    MissileInitial bad = mtest::make_initial(1, 0.145);
    std::string said = captured([&] { EXPECT_EQ(fresh.initialize(&bad), 0); });
    EXPECT_EQ(said, "仿真步长输入错误！！！");
    EXPECT_EQ(fresh.step_mode, 0);
    MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut out{};
    EXPECT_EQ(captured([&] { fresh.update(&in, &out); }), msg::kStepUpdate);

    // An object with an accepted step keeps it, consistent with its step mode.
    Rig r(1, 0.02);
    EXPECT_EQ(captured([&] { EXPECT_EQ(r.m.initialize(&bad), 0); }), msg::kStepInput);
    EXPECT_EQ(r.m.step_mode, 1);
    EXPECT_EQ(r.m.h, 0.01);
    EXPECT_EQ(r.m.step_length, 0.02);
    r.in.launch_num = 1;
    r.step();
    EXPECT_NEAR(r.out.TIME_FIRE, 0.02, 1e-12);

    // Step lengths that would run no sub-step, or for minutes, or overflow the sub-step count
    // are refused.
    for (double s : {0.0, -0.0, 1e6, 1e300, -0.01, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        MissileInitial rec = mtest::make_initial(1, s);
        EXPECT_EQ(captured([&] { EXPECT_EQ(r.m.initialize(&rec), 0); }), msg::kStepInput) << s;
        EXPECT_EQ(r.m.step_length, 0.02);
    }
}

// A step length of 0 on a new object: refused, so every update says so and writes nothing,
// instead of an accepted step that leaves every output unwritten.
TEST(MissileLifecycle, ZeroStepLengthIsRefused) {
    MISSILE m;
    MissileInitial rec = mtest::make_initial(1, 0.0);
    EXPECT_EQ(captured([&] { EXPECT_EQ(m.initialize(&rec), 0); }), msg::kStepInput);
    EXPECT_EQ(m.step_mode, 0);
    MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut out;
    std::memset(&out, 0x5a, sizeof out);
    const MissileDataOut before = out;
    EXPECT_EQ(captured([&] { m.update(&in, &out); }), msg::kStepUpdate);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST(MissileLifecycle, UnknownTypeIsRefusedOnce) {
    MISSILE m;
    MissileInitial rec = mtest::make_initial(3);
    std::string said = captured([&] { EXPECT_EQ(m.initialize(&rec), 1); });
    EXPECT_EQ(said, "导弹类型选择错误，选择近距弹输入1，选择中距弹输入2");
    MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut out{};
    said = captured([&] {
        for (int i = 0; i < 50; ++i) m.update(&in, &out);
    });
    EXPECT_EQ(said, "");  // refused once, at initialise
    EXPECT_EQ(out.M_STATE, 4.0);
    EXPECT_EQ(out.MISSILE_TYPE, 3.0);
    EXPECT_EQ(out.TIME_FIRE, 0.0);
    EXPECT_TRUE(mtest::all_finite(out));
    // A later initialise with a valid type flies normally.
    rec.missile_mode = 1;
    EXPECT_EQ(m.initialize(&rec), 1);
    m.update(&in, &out);
    EXPECT_EQ(out.M_STATE, 1.0);
    EXPECT_EQ(out.M_MASS < 105.0, true);
}

TEST(MissileLifecycle, OnTheRailTheOutputRepeatsTheLauncher) {
    for (int type : {1, 2}) {
        mtest::Body launcher;
        launcher.pitch = 4;
        launcher.yaw = 30;
        launcher.roll = -12;
        launcher.vel = {200, 120, -10};
        Rig r(type, 0.01, launcher);
        r.step(3);
        EXPECT_EQ(r.out.M_LONGITUDE, r.in.fighter_LLA[0]);
        EXPECT_EQ(r.out.M_LATITUDE, r.in.fighter_LLA[1]);
        EXPECT_EQ(r.out.M_ALTITUDE, r.in.fighter_LLA[2]);
        EXPECT_EQ(r.out.M_PITCH, r.in.fighter_angle[0]);
        EXPECT_EQ(r.out.M_YAW, r.in.fighter_angle[1]);
        EXPECT_EQ(r.out.M_ROLL, r.in.fighter_angle[2]);
        EXPECT_EQ(r.out.M_V_GROUND, std::sqrt(200.0 * 200 + 10 * 10 + 120 * 120));
        EXPECT_EQ(r.out.TIME_FIRE, 0.0);
        EXPECT_EQ(r.out.M_MASS, type == 1 ? 105.0 : 200.0);
        EXPECT_EQ(r.out.LATERAL_LOAD, 0.0);
        EXPECT_EQ(r.out.M_STATE, 0.0);
        EXPECT_EQ(r.out.MISSILE_TYPE, type);
        EXPECT_NEAR(r.out.DISTANCE, 30000, 50);
    }
}

TEST(MissileLifecycle, LaunchOnceAndHit) {
    Rig r(1);
    r.step();
    r.in.launch_num = 1;
    r.step();
    EXPECT_EQ(r.out.M_STATE, 1.0);
    EXPECT_EQ(r.out.TIME_FIRE, 0.01);
    // launch_num 0 again changes nothing: the missile flies on.
    r.in.launch_num = 0;
    r.step(10);
    EXPECT_EQ(r.out.M_STATE, 1.0);
    EXPECT_NEAR(r.out.TIME_FIRE, 0.11, 1e-12);
    // hit_label gives state 2 in the same call; then everything stays.
    r.in.hit_label = 1;
    r.step();
    EXPECT_EQ(r.out.M_STATE, 2.0);
    const MissileDataOut frozen = r.out;
    r.in.launch_num = 1;
    r.step(20);
    EXPECT_EQ(std::memcmp(&r.out, &frozen, sizeof frozen), 0);
    // A second launch needs a new initialise.
    const MissileInitial rec = mtest::make_initial(1);
    r.m.initialize(&rec);
    r.in.hit_label = 0;
    r.step();
    EXPECT_EQ(r.out.M_STATE, 1.0);
    EXPECT_EQ(r.out.TIME_FIRE, 0.01);
}

TEST(MissileLifecycle, LossRules) {
    const struct { const char* what; int type; double mach, t, y, w[3]; int want; } cases[] = {
        {"type 1 slow before burn-out", 1, 0.7, 5.2, 9000, {0, 0, 0}, 1},
        {"type 1 slow after burn-out", 1, 0.79, 5.25, 9000, {0, 0, 0}, 4},
        {"type 2 slow before burn-out", 2, 0.79, 8.5, 9000, {0, 0, 0}, 1},
        {"type 2 slow after burn-out", 2, 0.79, 8.7, 9000, {0, 0, 0}, 4},
        {"at altitude 0", 1, 2.0, 3.0, 0.0, {0, 0, 0}, 4},
        {"below ground", 2, 2.0, 3.0, -5.0, {0, 0, 0}, 4},
        {"roll rate +8.8", 1, 2.0, 3.0, 9000, {8.8, 0, 0}, 4},
        {"yaw rate at the limit", 1, 2.0, 3.0, 9000, {0, 8.726646338118554, 0}, 4},
        {"pitch rate +8.8", 2, 2.0, 3.0, 9000, {0, 0, 8.8}, 4},
        {"rates -8.8", 1, 2.0, 3.0, 9000, {-8.8, -8.8, -8.8}, 1},
        {"pitch rate just under", 1, 2.0, 3.0, 9000, {0, 0, 8.7266}, 1},
        {"height not a number", 1, 2.0, 3.0, NAN, {0, 0, 0}, 4},
        {"Mach not a number", 2, NAN, 9.0, 9000, {0, 0, 0}, 4},
        {"rate not a number", 1, 2.0, 3.0, 9000, {0, NAN, 0}, 4}};
    for (const auto& c : cases) {
        Rig r(c.type);
        r.in.launch_num = 1;
        r.step();
        ASSERT_EQ(r.m.state, 1);
        r.m.mach = c.mach;
        r.m.t = c.t;
        r.m.y = c.y;
        r.m.wx = c.w[0];
        r.m.wy = c.w[1];
        r.m.wz = c.w[2];
        r.m.update_state();
        EXPECT_EQ(r.m.state, c.want) << c.what;
    }
    // A launcher at or below altitude 0 makes its missile on the rail lost.
    mtest::Body low;
    low.ned = {0, 0, 0};
    Rig g(1, 0.01, low, {5000, 0, -1000});
    g.step();
    EXPECT_EQ(g.out.M_STATE, 4.0);
}

// A non-number in the launcher's record or in the aim point ends the flight as lost at the
// launch: whichever field it is, the missile never flies on reporting non-numbers.
TEST(MissileLifecycle, NonNumbersAtLaunchEndTheFlightAsLost) {
    const struct { const char* what; double (MissileDataIn::*field)[3]; int index; } cases[] = {
        {"launcher longitude", &MissileDataIn::fighter_LLA, 0},
        {"launcher latitude", &MissileDataIn::fighter_LLA, 1},
        {"launcher altitude", &MissileDataIn::fighter_LLA, 2},
        {"launcher north velocity", &MissileDataIn::fighter_v, 0},
        {"launcher pitch", &MissileDataIn::fighter_angle, 0},
        {"launcher roll", &MissileDataIn::fighter_angle, 2},
        {"aim longitude", &MissileDataIn::target_LLA, 0},
        {"aim latitude", &MissileDataIn::target_LLA, 1},
        {"aim altitude", &MissileDataIn::target_LLA, 2},
    };
    for (int type : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
            Rig r(type);
            (r.in.*c.field)[c.index] = std::numeric_limits<double>::quiet_NaN();
            r.in.launch_num = 1;
            r.step();
            EXPECT_EQ(r.out.M_STATE, 4.0);
            const MissileDataOut lost = r.out;
            r.step(5);
            EXPECT_EQ(std::memcmp(&r.out, &lost, sizeof lost), 0) << "frozen once lost";
        }
    }
    // An infinite aim point, too.
    Rig r(1);
    r.in.target_LLA[0] = std::numeric_limits<double>::infinity();
    r.in.launch_num = 1;
    r.step();
    EXPECT_EQ(r.out.M_STATE, 4.0);
}

TEST(MissileLifecycle, FrozenAfterLoss) {
    mtest::Body dive;  // launched straight down from 300 m
    dive.ned = {0, 0, -300};
    dive.vel = {0, 0, 250};
    dive.pitch = -89;
    Rig r(2, 0.01, dive, {100, 0, 0});
    r.in.launch_num = 1;
    int i = 0;
    for (; i < 500 && r.out.M_STATE != 4.0; ++i) r.step();
    ASSERT_EQ(r.out.M_STATE, 4.0);
    const MissileDataOut lost = r.out;
    const double x = r.m.x, y = r.m.y, vx = r.m.vx, q0 = r.m.q0, mass = r.m.m;
    r.step(30);
    EXPECT_EQ(std::memcmp(&r.out, &lost, sizeof lost), 0);
    EXPECT_EQ(r.m.x, x);
    EXPECT_EQ(r.m.y, y);
    EXPECT_EQ(r.m.vx, vx);
    EXPECT_EQ(r.m.q0, q0);
    EXPECT_EQ(r.m.m, mass);
}

TEST(MissileLifecycle, OutputRecordFields) {
    Rig r(1);
    r.in.launch_num = 1;
    r.step();
    r.m.ay_m = 600;
    r.m.az_m = 0;
    MissileDataOut out{};
    out.INDEX = 7;
    r.m.write_output(&out);
    EXPECT_EQ(out.LATERAL_LOAD, 60.0);
    EXPECT_EQ(out.INDEX, 7);
    // INDEX passes through every update, whatever it holds.
    r.out.INDEX = 7;
    r.step(5);
    EXPECT_EQ(r.out.INDEX, 7);
    Rig fresh(2);
    fresh.step(100);
    EXPECT_EQ(fresh.out.INDEX, 0);

    // Each field comes from its own working field (distinct values show a swap).
    MISSILE w;
    w.lon = 1; w.lat = 2; w.alt = 3; w.theta = 4; w.gamma = 5; w.psi = 6; w.theta_t = 7;
    w.psi_t = 8; w.vN = 9; w.vUp = 10; w.vE = 11; w.V = 12; w.mach = 13; w.m = 14;
    w.ay_m = -30; w.az_m = 40; w.t = 16; w.dq_eps = 17; w.dq_beta = 18; w.distance = 19;
    w.type = 2; w.state = 4;
    MissileDataOut o{};
    o.INDEX = -9;
    w.write_output(&o);
    const double want[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 5, 16, 17, 18, 19, 2, 4};
    const double* got = &o.M_LONGITUDE;
    for (int i = 0; i < 21; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(o.INDEX, -9);
}

TEST(MissileLifecycle, HeadingEastReadsWestPositive) {
    // Yaw and path yaw are positive from north towards west: a missile flying east reads
    // -pi/2 in both, its velocity lies in M_VZ (east), and the reader negates M_YAW back.
    mtest::Body east;
    east.yaw = 90;
    east.vel = {0, 250, 0};
    Rig r(1, 0.01, east, {0, 20000, -10000});
    r.step();
    EXPECT_EQ(r.out.M_YAW, -M_PI / 2);  // the launcher's yaw as passed (sign reversed)
    r.in.launch_num = 1;
    r.step(100);
    ASSERT_EQ(r.out.M_STATE, 1.0);
    EXPECT_NEAR(r.out.M_YAW, -M_PI / 2, 0.01);
    EXPECT_NEAR(r.out.M_PATHYAW, -M_PI / 2, 0.01);
    EXPECT_NEAR(r.out.M_VZ, r.out.M_V_GROUND, 0.01 * r.out.M_V_GROUND);
    EXPECT_NEAR(r.out.M_VX, 0.0, 0.01 * r.out.M_V_GROUND);
    EXPECT_GT(r.out.M_V_GROUND, 300.0);
    const mtest::geo::Vec3 p = mtest::out_ned(r.out);
    EXPECT_GT(p[1], 300.0);  // east of the launch point
    EXPECT_NEAR(p[0], 0.0, 20.0);
}

TEST(MissileLifecycle, MemoriesSurviveInitialise) {
    Rig r(1);
    r.in.launch_num = 1;
    r.step(50);
    const Actuator az = r.m.act_z;
    const double origin_lat = r.m.origin_lat;
    const MissileInitial rec = mtest::make_initial(1);
    r.m.initialize(&rec);
    EXPECT_TRUE(r.m.angle_rates_called);
    EXPECT_EQ(r.m.act_z.y1, az.y1);
    EXPECT_EQ(r.m.act_z.u2, az.u2);
    EXPECT_EQ(r.m.origin_lat, origin_lat);
    EXPECT_EQ(r.m.t, 0.0);
    EXPECT_EQ(r.m.state, 0);
    EXPECT_EQ(r.m.m, 105.0);

    // A second flight: the rail refreshes the origin and the line-of-sight memories but not
    // the fin actuator, whose first output uses the old memories with only u1 seeded.
    mtest::Body launcher;
    Rig s(2, 0.01, launcher, {20000, 8000, -12000});
    s.in.launch_num = 1;
    s.step(300);
    ASSERT_EQ(s.out.M_STATE, 1.0);
    const Actuator z = s.m.act_z, y = s.m.act_y;
    ASSERT_NE(z.y2, 0.0);
    ASSERT_NE(y.y2, 0.0);
    const MissileInitial rec2 = mtest::make_initial(2);
    s.m.initialize(&rec2);
    launcher.ned = {3000, -2000, -9000};
    s.in = mtest::make_input(launcher, {20000, 8000, -12000}, 0);
    s.step(5);
    EXPECT_EQ(s.m.origin_lat, s.in.fighter_LLA[1]);
    EXPECT_EQ(s.m.origin_lon, s.in.fighter_LLA[0]);
    EXPECT_EQ(s.m.prev_q_eps, s.m.q_eps);
    EXPECT_EQ(s.out.DOT_LOS_PITCH, 0.0);
    EXPECT_EQ(s.out.DOT_LOS_YAW, 0.0);
    for (const auto& [now, was] : {std::pair{s.m.act_z, z}, std::pair{s.m.act_y, y}}) {
        EXPECT_EQ(now.u1, was.u1);
        EXPECT_EQ(now.u2, was.u2);
        EXPECT_EQ(now.y1, was.y1);
        EXPECT_EQ(now.y2, was.y2);
    }
    s.in.launch_num = 1;
    s.step();
    const ActuatorCoeffs& c = kActuatorCoarse;
    EXPECT_EQ(s.m.act_z.y1, c.b1 * s.m.un_z + c.b2 * z.u2 + c.a1 * z.y1 + c.a2 * z.y2);
    EXPECT_EQ(s.m.act_y.y1, c.b1 * s.m.un_y + c.b2 * y.u2 + c.a1 * y.y1 + c.a2 * y.y2);
    EXPECT_EQ(s.m.act_z.y2, z.y1);
}

// ---------------------------------------------------------------------------------------------
// Guidance and autopilot

TEST(MissileGuidance, LimitersAndNormalisers) {
    EXPECT_DOUBLE_EQ(fin_normalise(M_PI / 12), 0.5);
    EXPECT_EQ(fin_normalise(-1), -1.0);
    EXPECT_EQ(fin_normalise(1), 1.0);
    EXPECT_EQ(fin_normalise(-kPi / 6), -1.0);
    EXPECT_EQ(tvc_limit(0.5), kPi / 9);
    EXPECT_EQ(tvc_limit(-0.5), -kPi / 9);
    EXPECT_EQ(tvc_limit(0.1), 0.1);
    EXPECT_NEAR(tvc_limit(0.5), 0.349, 1e-3);
    EXPECT_EQ(fin_normalise(std::nan("")), 0.0);
    EXPECT_EQ(tvc_limit(std::nan("")), 0.0);
}

// A missile in level flight north at 10 km, 600 m/s, with the guidance memories current.
MISSILE guided(int type, const mtest::geo::Vec3& aim_nuE) {
    MISSILE m;
    const MissileInitial rec = mtest::make_initial(type);
    m.initialize(&rec);
    m.state = 1;
    m.h = 0.01;
    m.y = 10000;
    m.vN = 600;
    m.V = 600;
    m.aim_x = aim_nuE[0];
    m.aim_y = aim_nuE[1];
    m.aim_z = aim_nuE[2];
    m.angle_rates_called = true;
    m.guidance();  // refresh the memories at this geometry
    return m;
}

TEST(MissileGuidance, StaticAimPointAhead) {
    MISSILE m = guided(1, {20000, 10000, 0});
    m.guidance();
    EXPECT_EQ(m.eps_b, 0.0);
    EXPECT_EQ(m.beta_b, 0.0);
    EXPECT_EQ(m.dq_eps, 0.0);
    EXPECT_EQ(m.dq_beta, 0.0);
    EXPECT_EQ(m.deps_b, 0.0);
    EXPECT_NEAR(m.ay_c, 9.8, 1e-12);  // gravity compensation only
    EXPECT_NEAR(m.az_c, 0.0, 1e-12);
    EXPECT_EQ(m.distance, 20000.0);
}

TEST(MissileGuidance, SteepLineOfSightUsesBodyRates) {
    // Aim point 80 degrees above the horizon: command from the body-axis rates, no gravity.
    MISSILE m = guided(1, {1000, 10000 + 1000 * std::tan(80 * M_PI / 180), 0});
    m.guidance();
    EXPECT_GE(std::fabs(m.q_eps), kSteepLosLimit);
    EXPECT_NEAR(m.ay_c, 0.0, 1e-9);
    EXPECT_NEAR(m.az_c, 0.0, 1e-9);
}

TEST(MissileGuidance, RateLimitZeroesJumpsAndNonNumbers) {
    MISSILE m = guided(1, {20000, 10000, 0});
    m.prev_q_eps = m.q_eps - 0.012;  // 1.2 rad/s
    m.guidance();
    EXPECT_EQ(m.dq_eps, 0.0);
    m.prev_q_eps = m.q_eps - 0.009;  // 0.9 rad/s passes
    m.guidance();
    EXPECT_NEAR(m.dq_eps, 0.9, 1e-9);
    // A brand-new object has a zero previous line-of-sight vector: its body rates are
    // non-numbers before the limit, and come out as 0.
    MISSILE f;
    const MissileInitial rec = mtest::make_initial(1);
    f.initialize(&rec);
    f.h = 0.01;
    f.aim_x = 1000;
    f.aim_z = 0;
    f.aim_y = 0;
    f.guidance();
    EXPECT_EQ(f.dbeta_b, 0.0);
    EXPECT_TRUE(std::isfinite(f.ay_c));
    EXPECT_TRUE(std::isfinite(f.az_c));
    // A non-number aim point leaves every guidance output finite.
    MISSILE n = guided(2, {20000, 10000, 0});
    n.aim_x = std::numeric_limits<double>::quiet_NaN();
    n.guidance();
    for (double v : {n.dq_eps, n.dq_beta, n.deps_b, n.dbeta_b, n.ay_c, n.az_c, n.q_eps, n.q_beta})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(MissileGuidance, LoftedGeometry) {
    MISSILE m = guided(2, {20000, 10000, 0});
    m.t = 3;
    m.f_pitch = 20 * M_PI / 180;  // the launcher's present pitch
    m.guidance();
    EXPECT_DOUBLE_EQ(m.q_eps, m.f_pitch / 6);
    EXPECT_NEAR(m.q_eps, 0.0582, 1e-4);
    // After 6 s the lofted elevation aims above the target.
    m.t = 7;
    m.guidance();
    EXPECT_DOUBLE_EQ(m.q_eps, std::atan2((20000 - 35000) * 0.15 + 0 + 6000, 20000.0 - 10000));
    // Launcher pitch 14 degrees: normal geometry.
    m.f_pitch = 14 * M_PI / 180;
    m.guidance();
    EXPECT_EQ(m.q_eps, 0.0);
    // Type 1 never lofts; nor does type 2 within 15 km.
    MISSILE s = guided(1, {20000, 10000, 0});
    s.f_pitch = 0.5;
    s.t = 3;
    s.guidance();
    EXPECT_EQ(s.q_eps, 0.0);
    MISSILE c = guided(2, {14000, 10000, 0});
    c.f_pitch = 0.5;
    c.t = 3;
    c.guidance();
    EXPECT_EQ(c.q_eps, 0.0);
}

TEST(MissileAutopilot, GainBands) {
    const struct { int type; double q; double k1; double k1t; } cases[] = {
        {1, 90000, 1.3174, 1.481},  {1, 90000.1, 1.4213, 1.481},  {1, 0, 1.3174, 1.3144},
        {1, 33757.9, 1.3174, 1.3144}, {1, 33758, 1.3174, 1.4139}, {1, 1e7, 1.7453, 1.5856},
        {2, 109954, 1.078, 0},      {2, 109954.1, 1.1058, 0},     {2, 5e5, 1.3264, 0}};
    for (const auto& c : cases) {
        MISSILE m;
        const MissileInitial rec = mtest::make_initial(c.type);
        m.initialize(&rec);
        m.q = c.q;
        m.autopilot();
        EXPECT_EQ(m.k1, c.k1) << c.type << " " << c.q;
        if (c.type == 1) {
            EXPECT_EQ(m.k1t, c.k1t) << c.q;
        }
    }
}

TEST(MissileAutopilot, FinActuatorFromRest) {
    for (int mode : {1, 2}) {
        MISSILE m;
        const MissileInitial rec = mtest::make_initial(2, mode == 1 ? 0.01 : 0.005);
        m.initialize(&rec);
        m.q = 0;
        m.wz = 1;  // K3 * wz = 1.265 > pi/6: normalised pitch command 1
        m.t = 0;
        m.autopilot();
        EXPECT_EQ(m.un_z, 1.0);
        const ActuatorCoeffs c = mode == 1 ? kActuatorCoarse : kActuatorFine;
        EXPECT_EQ(m.act_z.y1, c.b1);  // u1 seeded by the first sub-step
        m.t = 0.01;
        m.autopilot();
        const double y2 = c.b1 + c.b2 + c.a1 * c.b1;
        EXPECT_DOUBLE_EQ(m.act_z.y1, y2);
        if (mode == 1) {
            EXPECT_NEAR(m.act_z.y1, 1.066, 1e-3);
            EXPECT_EQ(m.delta_z, 1.0);  // used as 1 after the limit
        }
        for (int i = 0; i < 200; ++i) m.autopilot();
        EXPECT_NEAR(m.act_z.y1, (c.b1 + c.b2) / (1 - c.a1 - c.a2), 1e-9);
        EXPECT_EQ(m.delta_z, mode == 1 ? 1.0 : std::min(1.0, m.act_z.y1));
        EXPECT_EQ(m.un_y, 0.0);
    }
}

TEST(MissileAutopilot, ThrustVectorWhileShortRangeBurns) {
    MISSILE m;
    const MissileInitial rec = mtest::make_initial(1);
    m.initialize(&rec);
    m.q = 50000;
    m.ay_c = 300;
    m.t = 1;
    m.autopilot();
    EXPECT_EQ(m.fin_cmd_z, 0.0);
    EXPECT_EQ(m.delta_p, tvc_limit(-m.k2t * (m.k1t * 300)));
    m.t = 5.23;
    m.autopilot();
    EXPECT_EQ(m.delta_p, 0.0);
    EXPECT_EQ(m.fin_cmd_z, -m.k2 * (m.k1 * 300));
}

// ---------------------------------------------------------------------------------------------
// No heap traffic in the tick loop: every missile is stepped every tick of every match.

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// A counting replacement of the global allocation functions (malloc/free underneath; GCC
// cannot see that the pair matches).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(MissileLifecycle, UpdatesDoNotAllocate) {
    {  // the counter sees allocations
        const long b0 = g_allocations.load();
        auto probe = std::make_unique<double>(1.0);
        ASSERT_EQ(g_allocations.load() - b0, 1);
    }
    for (int type : {1, 2}) {
        auto m = std::make_unique<MISSILE>();
        const MissileInitial rec = mtest::make_initial(type);
        m->initialize(&rec);
        mtest::Body launcher;
        MissileDataIn in = mtest::make_input(launcher, {20000, 3000, -9000}, 0);
        MissileDataOut out{};
        const long before = g_allocations.load();
        for (int i = 0; i < 2000; ++i) {
            in.launch_num = i >= 100;
            in.target_LLA[1] += 1e-6;
            m->update(&in, &out);
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << type;
        EXPECT_EQ(out.M_STATE, 1.0);
    }
}
