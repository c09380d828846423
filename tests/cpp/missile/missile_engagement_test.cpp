// The adapter missile_shim.so as the missile agents use it (opened from the package folder
// through the host-side layer, loading missile_core.so by bare name), and whole engagements flown
// through its exports with the aim point refreshed every 0.01 s. The engagement figures are kept as regression
// trajectories: a change of the model shows as a change of the time of closest approach or of
// the miss distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "missile_harness.h"
#include "missile_interface.h"
#include "native/MissileLib.h"

namespace {

namespace geo = skyrook::geo;

// The adapter as the agents open it: through the host-side layer, from the package folder.
using Shim = const skyrook::MissileLib;
Shim& shim() { return skyrook::MissileLib::instance(); }

// The system never frees its missile objects; the tests do, through the deleting destructor
// (the third virtual operation), so that the leak checker sees a clean run.
struct Owned {
    void* h;
    explicit Owned(void* p) : h(p) {}
    ~Owned() { delete static_cast<Interface*>(h); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

class MissileShim : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_THROW(shim()); }
};

// ---------------------------------------------------------------------------------------------
// The adapter

TEST_F(MissileShim, HandlesAreIndependentObjects) {
    Shim& s = shim();
    void* a = s.create_ptr();
    void* b = s.create_ptr();
    const Owned own_a(a), own_b(b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    const MissileInitial ra = mtest::make_initial(1);
    const MissileInitial rb = mtest::make_initial(2, 0.015);
    EXPECT_EQ(s.INITIALIZE(a, ra), 1);
    EXPECT_EQ(s.INITIALIZE(b, rb), 2);
    MissileInitial bad = mtest::make_initial(1, 0.145);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.INITIALIZE(b, bad), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "仿真步长输入错误！！！");
    EXPECT_EQ(bad.step_length, 0.145);  // the caller's record is not changed

    const MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut oa{}, ob{};
    oa.INDEX = 7;
    const MissileDataOut passed = oa;
    const MissileDataOut ra1 = s.UPDATE(a, in, oa);
    EXPECT_EQ(std::memcmp(&oa, &passed, sizeof oa), 0);  // the new values are in the result only
    EXPECT_EQ(ra1.INDEX, 7);
    EXPECT_EQ(ra1.M_STATE, 1.0);
    EXPECT_EQ(ra1.TIME_FIRE, 0.01);
    // b kept its earlier step of 0.015 s (three sub-steps of 0.005 s); the rest of the
    // rejected set-up (its type 1) was taken, as initialise takes it before the step test.
    ob = s.UPDATE(b, in, ob);
    EXPECT_NEAR(ob.TIME_FIRE, 0.015, 1e-12);
    EXPECT_EQ(ob.MISSILE_TYPE, 1.0);
    EXPECT_EQ(ob.INDEX, 0);
    oa = s.UPDATE(a, in, ra1);
    EXPECT_EQ(oa.TIME_FIRE, ra1.TIME_FIRE + 0.01);
    EXPECT_EQ(oa.MISSILE_TYPE, 1.0);
}

TEST_F(MissileShim, NullHandleDoesNothing) {
    Shim& s = shim();
    const MissileInitial rec = mtest::make_initial(1);
    const MissileDataIn in = mtest::make_input({}, {30000, 0, -10000}, 1);
    MissileDataOut out{};
    out.INDEX = 3;
    out.M_LONGITUDE = 12.5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.INITIALIZE(nullptr, rec), 0);
    MissileDataOut r{};
    for (int i = 0; i < 100; ++i) r = s.UPDATE(nullptr, in, out);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.M_STATE, 4.0);  // reported lost
    EXPECT_EQ(r.INDEX, 3);
    EXPECT_EQ(r.M_LONGITUDE, 12.5);
    // One clear message per kind, not one per call (the agents step every tick).
    EXPECT_NE(said.find("null missile handle"), std::string::npos) << said;
    size_t lines = 0;
    for (char c : said) lines += c == '\n';
    EXPECT_LE(lines, 2u) << said;
}

// ---------------------------------------------------------------------------------------------
// Engagements

constexpr double kHitDistance = 20.0;  // m, the host's hit radius

struct Scenario {
    const char* name;
    int type;
    mtest::Body launcher;       // flies straight at its velocity
    geo::Vec3 target_ned;       // m
    double target_speed;        // m/s, horizontal
    double target_heading;      // degrees
    double target_g;            // horizontal turn acceleration in g (0: straight), to the right
    double turn_deg;            // heading change of the turn, degrees
    double seconds;             // longest flight
};

struct Result {
    double t_ca = -1;       // time since launch at the closest approach, s
    double miss = 1e12;     // closest approach, m
    int final_state = 0;
    double final_mach = 0;
    double t_end = 0;       // time since launch at the end of the run
    double peak_mach = 0;
    double max_alt = 0;     // highest missile altitude, m
    double max_alt_over_target = -1e12;
    bool finite = true;
};

Result fly(const Scenario& sc, bool score_hits = false) {
    Shim& s = shim();
    void* h = s.create_ptr();
    const Owned own(h);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(s.INITIALIZE(h, mtest::make_initial(sc.type)), 1);
    mtest::Body launcher = sc.launcher;
    geo::Vec3 tp = sc.target_ned;
    double heading = sc.target_heading * mtest::kDeg;
    double turned = 0;
    const double dt = 0.01;
    MissileDataOut out{};
    Result r;
    geo::Vec3 prev_rel{0, 0, 0};
    bool have_prev = false;
    const int rail_ticks = 10;
    int hit_label = 0;  // the host scores a hit within 20 m, seen by the next update
    const int n = rail_ticks + static_cast<int>(std::lround(sc.seconds / dt));
    for (int k = 0; k < n; ++k) {
        // Aircraft first, then the missile with the aim point of this tick.
        for (int i = 0; i < 3; ++i) launcher.ned[i] += launcher.vel[i] * dt;
        const bool launched = k >= rail_ticks;
        if (launched && sc.target_g > 0 && turned < sc.turn_deg * mtest::kDeg) {
            const double w = sc.target_g * 9.81 / sc.target_speed;
            heading += w * dt;
            turned += w * dt;
        }
        tp[0] += sc.target_speed * std::cos(heading) * dt;
        tp[1] += sc.target_speed * std::sin(heading) * dt;
        const MissileDataIn in = mtest::make_input(launcher, tp, launched ? 1 : 0, hit_label);
        out = s.UPDATE(h, in, out);
        if (!launched) continue;
        r.finite = r.finite && mtest::all_finite(out);
        r.peak_mach = std::max(r.peak_mach, out.M_MA);
        r.max_alt = std::max(r.max_alt, out.M_ALTITUDE);
        r.max_alt_over_target = std::max(r.max_alt_over_target, out.M_ALTITUDE + tp[2]);
        r.t_end = out.TIME_FIRE;
        const geo::Vec3 mp = mtest::out_ned(out);
        const geo::Vec3 rel{mp[0] - tp[0], mp[1] - tp[1], mp[2] - tp[2]};
        // Closest approach on the straight piece between two ticks.
        if (have_prev) {
            geo::Vec3 d{rel[0] - prev_rel[0], rel[1] - prev_rel[1], rel[2] - prev_rel[2]};
            const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            double u = dd > 0 ? -(prev_rel[0] * d[0] + prev_rel[1] * d[1] + prev_rel[2] * d[2]) / dd
                              : 0;
            u = std::clamp(u, 0.0, 1.0);
            const double cx = prev_rel[0] + u * d[0], cy = prev_rel[1] + u * d[1],
                         cz = prev_rel[2] + u * d[2];
            const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
            if (c < r.miss) {
                r.miss = c;
                r.t_ca = out.TIME_FIRE - dt + u * dt;
            }
        }
        prev_rel = rel;
        have_prev = true;
        if (score_hits &&
            std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]) < kHitDistance)
            hit_label = 1;
        if (out.M_STATE == 2.0 || out.M_STATE == 4.0) break;
        // A hit (within the host's 20 m) is settled once the missile is well past it.
        if (r.miss < kHitDistance && out.TIME_FIRE > r.t_ca + 1) break;
    }
    r.final_state = static_cast<int>(out.M_STATE);
    r.final_mach = out.M_MA;
    std::printf("[engagement] %-34s CA t %.3f s miss %.3f m, end %.2f s state %d Mach %.2f, peak "
                "Mach %.2f, top %.0f m (%.0f above target)\n",
                sc.name, r.t_ca, r.miss, r.t_end, r.final_state, r.final_mach, r.peak_mach, r.max_alt,
                r.max_alt_over_target);
    return r;
}

mtest::Body level_launcher(double alt = 10000, double speed = 250) {
    mtest::Body b;
    b.ned = {0, 0, -alt};
    b.vel = {speed, 0, 0};
    return b;
}

mtest::Body climbing_launcher(double pitch_deg, double alt = 10000, double speed = 250) {
    mtest::Body b;
    b.ned = {0, 0, -alt};
    b.pitch = pitch_deg;
    b.vel = {speed * std::cos(pitch_deg * mtest::kDeg), 0, -speed * std::sin(pitch_deg * mtest::kDeg)};
    return b;
}

// Regression trajectories. Expected figures were taken from this model; the tolerances allow
// for last-bit differences of the maths library between machines, not for model changes.
struct Expect {
    Scenario sc;
    double t_ca;       // s since launch
    double miss;       // m (for hits: an upper bound well inside the 20 m hit radius)
    bool hit;
    int final_state;   // after the run (hits: still flying when the run stops)
    double t_lost;     // s since launch when lost (-1: not lost)
};

TEST_F(MissileShim, EngagementsThroughTheAdapter) {
    const Expect cases[] = {
        // Short range, target straight and level 5 km ahead, flying away and crossing.
        {{"SR level target 5 km ahead", 1, level_launcher(), {5000, 0, -10000}, 250, 0, 0, 0, 60},
         10.424, 1.0, true, 1, -1},
        {{"SR crossing target 5 km ahead", 1, level_launcher(), {5000, 0, -10000}, 250, 90, 0, 0,
          60},
         7.893, 1.0, true, 1, -1},
        // Head-on at 10 km: reached at once if the target holds its course ...
        {{"SR head-on 10 km", 1, level_launcher(), {10000, 0, -10000}, 300, 180, 0, 0, 60},
         9.667, 1.0, true, 1, -1},
        // ... but a 9 g turn away at launch (then fleeing at 300 m/s) leaves it short of
        // energy: it falls behind and is lost below Mach 0.8.
        {{"SR head-on 10 km, 9 g turn away", 1, level_launcher(), {10000, 0, -10000}, 300, 180, 9,
          180, 90},
         29.800, 480.812, false, 4, 38.04},
        // Medium range from a fighter climbing at 20 degrees: lofted mid-course.
        {{"MR climbing 20 deg, head-on 40 km", 2, climbing_launcher(20), {40000, 0, -10000}, 250,
          180, 0, 0, 120},
         38.259, 1.0, true, 1, -1},
        // The same from a level fighter: no loft.
        {{"MR level, head-on 40 km", 2, level_launcher(), {40000, 0, -10000}, 250, 180, 0, 0, 120},
         34.703, 1.0, true, 1, -1},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.sc.name);
        const Result r = fly(e.sc);
        EXPECT_TRUE(r.finite);
        EXPECT_NEAR(r.t_ca, e.t_ca, 0.02);
        if (e.hit) {
            EXPECT_LT(r.miss, e.miss);
        } else {
            EXPECT_GT(r.miss, kHitDistance);
            EXPECT_NEAR(r.miss, e.miss, 0.01 * e.miss);
        }
        EXPECT_EQ(r.final_state, e.final_state);
        if (e.t_lost > 0) {
            EXPECT_NEAR(r.t_end, e.t_lost, 0.02);
            EXPECT_LT(r.final_mach, 0.8);  // lost for want of speed, after burn-out
        }
        EXPECT_GT(r.peak_mach, 2.5);
        EXPECT_LT(r.peak_mach, 4.0);
        if (e.sc.type == 2) {
            if (e.sc.launcher.pitch >= 15)
                EXPECT_GT(r.max_alt_over_target, 4000);  // lofted well above the target
            else
                EXPECT_LT(r.max_alt_over_target, 500);
        }
    }
}

TEST_F(MissileShim, HostScoredHitEndsTheFlight) {
    const Scenario sc{"SR level target 5 km ahead, scored", 1, level_launcher(), {5000, 0, -10000},
                      250, 0, 0, 0, 60};
    const Result r = fly(sc, true);
    EXPECT_EQ(r.final_state, 2);
    EXPECT_NEAR(r.t_end, 10.39, 0.02);  // scored on the tick at 16 m, just before the closest approach
}

}  // namespace
