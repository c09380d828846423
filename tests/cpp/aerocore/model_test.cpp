// The AeroCore object through the FighterModel interface: life cycle, the command modes, the
// consistency of the published record, bad input and determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fleet.h"  // fighters flown through WingBank's exports
#include "geo/GeoFrames.h"

namespace {

using aerotest::Fleet;
using aerotest::standalone;
using aerotest::startState;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Standard gravity. The record test scales it down with altitude, because the model's
// accelerations are published against the local gravity and not against this constant.
constexpr double kG = 9.80665;
// Adds up to 11824 kg: 8936 fixed, 2240 of fuel, two loads of 152 and four of 86. The record test
// below splits the same sum and replaces the 2240 with the published fuel, so a change to the
// start load has to be made in both places.
constexpr double kStartMass = 8936.0 + 2240.0 + 2 * 152.0 + 4 * 86.0;

// Views the record as a flat array of doubles, so the loops can visit fields without naming them.
// This holds only while OutMsg is made of doubles alone; another member type would shift every
// index after it.
const double* fields(const OutMsg& o) { return reinterpret_cast<const double*>(&o); }

::testing::AssertionResult allFinite(const OutMsg& o) {
    // The 52 is the number of doubles read from the record and is written out again in the first
    // test. If OutMsg grows, both loops must grow with it, or the new fields go unchecked.
    for (int k = 0; k < 52; ++k)
        if (!std::isfinite(fields(o)[k]))
            return ::testing::AssertionFailure() << "field " << k << " is " << fields(o)[k];
    return ::testing::AssertionSuccess();
}

// Folds the difference into -180..180, so headings on both sides of the wrap compare as close: 179
// against -179 gives 358, which becomes -2. A plain subtraction would fail the cases at heading
// 180.
double angleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// ---- life cycle ----

TEST(AeroCoreLifeCycle, NewObjectReportsNoStateUntilInitialized) {
    FighterModel* o = standalone();
    OutMsg out;
    // Fills the record with a non-zero pattern first, so the zeros expected below must have been
    // written by Output. A field that Output skipped would keep the pattern and fail.
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_TRUE(o->Output(&out));
    for (int k = 0; k < 52; ++k) EXPECT_EQ(fields(out)[k], 0.0) << k;
    o->CommandJoyXyzt(100, 10, 0, 0, 0, 0, 100);
    o->ApplyMode(0);  // nothing to step
    EXPECT_TRUE(o->Output(&out));
    EXPECT_EQ(out.fAltitude, 0.0);

    const InitMsg m = startState();
    o->Reset();
    o->Initialize(&m);
    // The return value is a status: true while the object has no state to report, false once
    // Initialize has given it one. Reset takes it back to true, as the lines below check.
    EXPECT_FALSE(o->Output(&out));
    EXPECT_EQ(out.fAltitude, 10000.0);
    o->Reset();
    EXPECT_TRUE(o->Output(&out));
    EXPECT_TRUE(o->Output(nullptr));  // a null record is ignored; the status is still given
}

TEST(AeroCoreLifeCycle, InitialRecordIsTheTrimmedStartState) {
    struct Case {
        double altitude, mach, heading;
    };
    for (const Case c : {Case{10000, 0.8, 0}, Case{10000, 0.8, -135}, Case{3000, 0.6, 90},
                         Case{500, 0.4, 180}, Case{12000, 1.4, 45}}) {
        SCOPED_TRACE(::testing::Message() << c.altitude << " m, Mach " << c.mach);
        Fleet f(1);
        f.init(0, startState(c.altitude, c.mach, c.heading));
        const OutMsg& o = f.out();
        EXPECT_DOUBLE_EQ(o.fAltitude, c.altitude);
        EXPECT_NEAR(o.fMachNumber, c.mach, 1e-12);
        EXPECT_NEAR(o.fLatitude, 24.8976763, 1e-12);
        EXPECT_NEAR(o.fLongitude, 160.123456, 1e-12);
        EXPECT_NEAR(angleDiff(o.fYawAngle, c.heading), 0.0, 1e-9);
        EXPECT_NEAR(angleDiff(o.fPathYawAngle, c.heading), 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(o.fNumberofFuel, 2240.0);
        EXPECT_DOUBLE_EQ(o.fMass, kStartMass);
        // Level trim: no path pitch, wings level, pitch = angle of attack, 1 g.
        EXPECT_NEAR(o.fPathPitchAngle, 0.0, 1e-12);
        EXPECT_NEAR(o.fRollAngle, 0.0, 1e-12);
        EXPECT_GT(o.fAttackAngle, 0.5);
        EXPECT_LT(o.fAttackAngle, 15.0);
        EXPECT_NEAR(o.fPitchAngle, o.fAttackAngle, 1e-9);
        EXPECT_NEAR(o.fNormalLoad * std::cos(o.fAttackAngle * M_PI / 180), 1.0, 0.02);
        EXPECT_NEAR(o.fNorthAcceleration, 0.0, 1e-6);
        EXPECT_NEAR(o.fVerticalAcceleration, 0.0, 1e-6);
        // Body axes: the lift leans forward by alpha.
        EXPECT_NEAR(o.fLongitudinalAcceleration,
                    o.fNormalAcceleration * std::tan(o.fAttackAngle * M_PI / 180), 1e-9);
        EXPECT_GT(o.fThrottle, 0.0);
        EXPECT_LE(o.fThrottle, 100.0);
        EXPECT_GT(o.fThrust, 0.0);
        EXPECT_EQ(o.fRollRate, 0.0);
        EXPECT_EQ(o.fPitchRate, 0.0);
        EXPECT_TRUE(allFinite(o));
    }
}

TEST(AeroCoreLifeCycle, ReinitialisingStartsAfresh) {
    Fleet f(1);
    f.init(0, startState());
    // A copy is needed here, since f.out() refers to the fleet's live record, which the flight
    // below overwrites.
    const OutMsg first_start = f.out();
    f.joy(0, 20, -10, 70);
    f.fly(5);
    const OutMsg first_end = f.out();
    // Another round after a wild one: the same start, the same flight.
    f.init(0, startState());
    f.joy(0, 100, 40, 100);
    f.fly(20);
    f.init(0, startState());
    // Comparing bytes is stricter than comparing with a tolerance: even a last-bit difference or a
    // changed sign of zero fails. That exposes anything the 20 second wild flight left behind, and
    // the second comparison finds leftovers that show only once the fighter flies.
    EXPECT_EQ(std::memcmp(&f.out(), &first_start, sizeof(OutMsg)), 0);
    f.joy(0, 20, -10, 70);
    f.fly(5);
    EXPECT_EQ(std::memcmp(&f.out(), &first_end, sizeof(OutMsg)), 0);
}

TEST(AeroCoreLifeCycle, StepLengthComesFromTheInitialRecord) {
    // The pool always gives 0.01 s; a caller that gives 0.05 s gets five steps per ApplyMode.
    FighterModel* a = standalone();
    Fleet b(1);
    InitMsg m = startState();
    m.fStep = 0.05;
    a->Reset();
    a->Initialize(&m);
    b.init(0, startState());
    // The same stick and throttle as the joy call below: the first argument is pitch 40 and the
    // last is throttle 50. One ApplyMode of 0.05 s must then match five pool updates of 0.01 s.
    a->CommandJoyXyzt(40, 0, 0, 0, 0, 0, 50);
    a->ApplyMode(0);
    b.joy(0, 40, 0, 50);
    b.update(5);
    OutMsg oa;
    a->Output(&oa);
    EXPECT_NEAR(oa.fAltitude, b.out().fAltitude, 1e-9);
    EXPECT_NEAR(oa.fLatitude, b.out().fLatitude, 1e-12);
}

// ---- command modes ----

struct ModeCase {
    std::string name;
    InitMsg start;
    // Given once, after the start record and before the flight, and not repeated. The check sees
    // just the final record, so the time has to be long enough for the response to settle.
    std::function<void(Fleet&)> command;
    double seconds;
    std::function<void(const OutMsg&)> check;
};

TEST(AeroCoreModes, EveryModeFollowsItsCommand) {
    const std::vector<ModeCase> cases = {
        {"mode 0: 1 g at neutral stick with afterburner accelerates level", startState(),
         [](Fleet& f) { f.joy(0, 0, 0, 100); }, 20,
         [](const OutMsg& o) {
             EXPECT_GT(o.fMachNumber, 0.95);
             EXPECT_NEAR(o.fAltitude, 10000, 5);
             EXPECT_EQ(o.fThrottle, 100);
             EXPECT_GT(o.fFuelConsumptionRate, 2.0);
         }},
        {"mode 0: back stick pitches up, idle slows", startState(),
         [](Fleet& f) { f.joy(0, 20, 0, 0); }, 3,
         [](const OutMsg& o) {
             EXPECT_GT(o.fPathPitchAngle, 5);
             EXPECT_GT(o.fPitchAngle, o.fPathPitchAngle);
             EXPECT_LT(o.fTrueAirSpeed, 236);
             EXPECT_EQ(o.fThrottle, 0);
         }},
        {"mode 0: right rudder yaws the nose right of the path", startState(),
         [](Fleet& f) { f.joy(0, 0, 0, 60, 500); }, 2,
         [](const OutMsg& o) {
             // Nose right of the path reads as negative sideslip together with a positive lateral
             // load. The mode 2 lateral load case below relies on the same pairing.
             EXPECT_NEAR(o.fSideslipAngle, -6, 0.5);
             EXPECT_GT(o.fLateralLoad, 0.05);
             EXPECT_GT(o.dRudderPositionDeg, 20);
         }},
        {"mode 1: speed, path pitch and heading", startState(),
         [](Fleet& f) { f.velTraj(0, 280, 5, 90); }, 60,
         [](const OutMsg& o) {
             EXPECT_NEAR(o.fTrueAirSpeed, 280, 3);
             EXPECT_NEAR(o.fPathPitchAngle, 5, 0.5);
             EXPECT_NEAR(angleDiff(o.fPathYawAngle, 90), 0, 1);
         }},
        {"mode 1: descending turn to the left at low speed", startState(5000, 0.6),
         [](Fleet& f) { f.velTraj(0, 180, -5, -120); }, 60,
         [](const OutMsg& o) {
             EXPECT_NEAR(o.fTrueAirSpeed, 180, 3);
             EXPECT_NEAR(o.fPathPitchAngle, -5, 0.5);
             EXPECT_NEAR(angleDiff(o.fPathYawAngle, -120), 0, 1);
         }},
        {"mode 2: load factor and bank", startState(5000, 0.8),
         [](Fleet& f) { f.normalLateral(0, 4, 60, 0, 260); }, 4,
         [](const OutMsg& o) {
             EXPECT_NEAR(o.fRollAngle, 60, 3);
             EXPECT_NEAR(o.fNormalLoad, 4, 0.3);
             EXPECT_GT(o.fYawRate, 1);
         }},
        {"mode 2: lateral load by sideslip", startState(5000, 0.8),
         [](Fleet& f) { f.normalLateral(0, 1, 0, 0.3, 260); }, 3,
         [](const OutMsg& o) {
             EXPECT_NEAR(o.fLateralLoad, 0.3, 0.05);
             EXPECT_LT(o.fSideslipAngle, -1);
         }},
        {"mode 3: load factor", startState(5000, 0.8),
         [](Fleet& f) { f.gRoll(0, 5, 0, 100); }, 1.5,
         [](const OutMsg& o) { EXPECT_NEAR(o.fNormalLoad, 5, 0.35); }},
        {"mode 3: roll rate", startState(5000, 0.8),
         [](Fleet& f) { f.gRoll(0, 1, -150, 80); }, 1.0,
         [](const OutMsg& o) { EXPECT_NEAR(o.fRollRate, -150, 3); }},
        {"mode 4: altitude, heading and speed", startState(),
         [](Fleet& f) { f.mixed(0, 0, 0.2, 0, 0.25, 0, (250 - 245) / 155.0); }, 120,
         [](const OutMsg& o) {
             // The targets are the normalised arguments worked back into units. Heading 0.25 of
             // 180 degrees is 45, and a speed argument of 5 / 155 on the scale 245 + 155 u is 250
             // m/s. Altitude 0.2 stands for 12000 m, while the track case passes 0 and expects
             // 10000 m.
             EXPECT_NEAR(o.fAltitude, 12000, 10);
             EXPECT_NEAR(angleDiff(o.fYawAngle, 45), 0, 1);
             EXPECT_NEAR(o.fTrueAirSpeed, 250, 3);
         }},
        {"mode 4: vertical speed", startState(),
         [](Fleet& f) { f.mixed(0, 1, -0.2, 2, 0, 1, 0.2); }, 15,
         [](const OutMsg& o) { EXPECT_NEAR(o.fVerticalVelocity, 50, 2); }},
        {"mode 4: path pitch", startState(),
         [](Fleet& f) { f.mixed(0, 2, 20 / 90.0, 2, 0, 1, 1); }, 10,
         [](const OutMsg& o) { EXPECT_NEAR(o.fPathPitchAngle, 20, 0.5); }},
        {"mode 4: pitch rate", startState(),
         [](Fleet& f) { f.mixed(0, 3, 0.1, 2, 0, 1, 1); }, 2,
         [](const OutMsg& o) { EXPECT_NEAR(o.fPitchRate, 5, 0.5); }},
        {"mode 4: speed on pitch at idle", startState(),
         [](Fleet& f) { f.mixed(0, 4, (220 - 245) / 155.0, 2, 0, 1, -1); }, 60,
         [](const OutMsg& o) {
             EXPECT_NEAR(o.fTrueAirSpeed, 220, 3);
             // With the throttle at idle, speed can be held only by trading height for it, so the
             // path has to point down.
             EXPECT_LT(o.fPathPitchAngle, -1);
         }},
        {"mode 4: load factor with bank", startState(5000, 0.8),
         [](Fleet& f) { f.mixed(0, 5, 0, 2, 60 / 180.0, 1, 1); }, 3,
         [](const OutMsg& o) {
             // A load factor argument of 0 means 3 g here, the middle of -3..9 g. On the same
             // scale, 3 + 6 u, the -1/3 passed by the roll rate case is 1 g. The world's pitch
             // input in the next test is different: there 0 means 0 g.
             EXPECT_NEAR(o.fNormalLoad, 3, 0.2);
             EXPECT_NEAR(o.fRollAngle, 60, 3);
         }},
        {"mode 4: angle of attack", startState(5000, 0.6),
         [](Fleet& f) { f.mixed(0, 6, 0.5, 2, 0, 1, 1); }, 2,
         [](const OutMsg& o) { EXPECT_NEAR(o.fAttackAngle, 10, 0.3); }},
        {"mode 4: roll rate", startState(),
         [](Fleet& f) { f.mixed(0, 5, -1 / 3.0, 1, 1 / 3.0, 1, 0.4); }, 1,
         [](const OutMsg& o) { EXPECT_NEAR(o.fRollRate, 100, 2); }},
        {"mode 4: track", startState(),
         [](Fleet& f) { f.mixed(0, 0, 0, 3, -0.5, 1, 0.4); }, 40,
         [](const OutMsg& o) {
             EXPECT_NEAR(angleDiff(o.fPathYawAngle, -90), 0, 1);
             EXPECT_NEAR(o.fAltitude, 10000, 20);
         }},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fleet for each case, so no command or attitude carries over from the case before.
        Fleet f(1);
        f.init(0, c.start);
        c.command(f);
        f.fly(c.seconds);
        EXPECT_FALSE(f.err());
        EXPECT_TRUE(allFinite(f.out()));
        c.check(f.out());
    }
}

TEST(AeroCoreModes, WorldInputsMeanTheSameInStickAndGForceModes) {
    // The world's normalised inputs (throttle u0, pitch u1, roll u2, rudder u3) through the
    // world's and the pool's scalings: u1 spans -3..9 g (1 g at u1 = 1/9, 0 g at u1 = 0), u2
    // spans +-300 deg/s and u0 0..100 % throttle, in modes 0 and 3 alike.
    struct Case {
        double u0, u1, u2;
        double seconds;
        std::function<void(const OutMsg&, const OutMsg&)> check;  // (start, end)
    };
    // The g scale needs two slopes to meet its three fixed points: 9 g per unit above zero and 3 g
    // per unit below. So 1/9 gives 1 g, 1.0 gives 9 g and -1.0 gives -3 g. One straight line from
    // -3 to 9 would put 3 g at zero.
    const std::vector<Case> cases = {
        {0.9, 1.0, 0.0, 1.5, [](const OutMsg&, const OutMsg& o) { EXPECT_NEAR(o.fNormalLoad, 9.0, 0.6); }},
        {0.9, -1.0, 0.0, 1.5, [](const OutMsg&, const OutMsg& o) { EXPECT_NEAR(o.fNormalLoad, -3.0, 0.3); }},
        {0.0, 0.0, 0.0, 1.5, [](const OutMsg&, const OutMsg& o) {
             EXPECT_NEAR(o.fNormalLoad, 0.0, 0.1);
             EXPECT_EQ(o.fThrottle, 0.0);
         }},
        {0.5, 1.0 / 9.0, 0.0, 5.0, [](const OutMsg& a, const OutMsg& o) {
             // A 1 g command has to hold height, so this check compares against the start record;
             // it is the one case that uses it.
             EXPECT_NEAR(o.fAltitude, a.fAltitude, 5.0);
             EXPECT_EQ(o.fThrottle, 50.0);
         }},
        {1.0, 1.0 / 9.0, 1.0, 1.0, [](const OutMsg&, const OutMsg& o) {
             EXPECT_NEAR(o.fRollRate, 300.0, 15.0);
             EXPECT_EQ(o.fThrottle, 100.0);
         }},
        {1.0, 1.0 / 9.0, -0.5, 1.0, [](const OutMsg&, const OutMsg& o) { EXPECT_NEAR(o.fRollRate, -150.0, 8.0); }},
    };
    for (int mode : {0, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " u = " << c.u0 << ", " << c.u1
                                              << ", " << c.u2);
            Fleet f(1);
            f.init(0, startState(3000, 0.9));
            const OutMsg start = f.out();
            f.base[0] = mode;
            aerotest::worldInputs(f, 0, c.u0, c.u1, c.u2, 0.0);
            f.fly(c.seconds);
            c.check(start, f.out());
        }
    }
}

TEST(AeroCoreModes, SignConventions) {
    // Right roll stick rolls right, pulling in a right bank turns right; NED velocities agree.
    Fleet f(1);
    f.init(0, startState(5000, 0.8, 0));
    f.joy(0, 0, 40, 80);
    // Stick 40 is worth about 150 deg/s, as a later test checks, so 0.3 s can bring the bank to
    // roughly 45 degrees at most. That is clear of the 10 degree threshold and far from inverted,
    // where the sign would become ambiguous.
    f.fly(0.3);
    EXPECT_GT(f.out().fRollRate, 50);
    EXPECT_GT(f.out().fRollAngle, 10);
    f.normalLateral(0, 4, 60, 0, 260);
    f.fly(5);
    EXPECT_GT(f.out().fYawRate, 0);
    EXPECT_GT(f.out().fPathYawAngle, 20);
    // The flight starts due north, so a turn to the right must raise the path heading from 0 and
    // build up velocity to the east. The phases share one flight, and this turn starts from the
    // bank that the stick left.
    EXPECT_GT(f.out().fEastVelocity, 50);
    f.mixed(0, 2, 30 / 90.0, 2, 0, 1, 1);
    f.fly(5);
    EXPECT_LT(f.out().fVerticalVelocity, -50);  // down velocity is negative in a climb
}

TEST(AeroCoreModes, LoopsThroughTheVerticalWithoutASingularity) {
    // A 5 g loop: over the top the path heading and the roll flip by 180 degrees, then the
    // aircraft comes down the back of the loop; angles and rates stay smooth.
    Fleet f(1);
    f.init(0, startState(3000, 0.9, 30));
    f.joy(0, 80, 0, 100);
    double max_gamma = 0, max_rate = 0;
    bool over_the_top = false;
    // At most 40 s of flight. The loop leaves early once the aircraft is descending on the far
    // side; if that does not happen, it runs out and the checks below report it.
    for (int k = 0; k < 4000; ++k) {
        f.update();
        const OutMsg& o = f.out();
        ASSERT_TRUE(allFinite(o));
        max_gamma = std::max(max_gamma, o.fPathPitchAngle);
        max_rate = std::max(max_rate, std::fabs(o.fPitchRate));
        // From a start heading of 30 the path heading over the top is 30 - 180 = -150. The
        // inverted roll may read close to +180 or -180, hence the absolute value. The tight
        // heading tolerance also demands that the loop stays in its vertical plane.
        if (std::fabs(angleDiff(o.fPathYawAngle, -150)) < 1e-6 && std::fabs(o.fRollAngle) > 179.9)
            over_the_top = true;
        if (over_the_top && o.fPathPitchAngle < -30) break;
    }
    // The peak falls between samples, so exactly 90 cannot be expected. At the rate bound of 30
    // deg/s a step of 0.01 s turns the aircraft by 0.3 degrees, which leaves samples well above 89
    // near the vertical.
    EXPECT_GT(max_gamma, 89.0);
    EXPECT_TRUE(over_the_top);
    EXPECT_LT(f.out().fPathPitchAngle, -30);
    // Angles that flip by 180 degrees at the top would produce a huge spike if the pitch rate were
    // formed by differencing them, and this bound catches it.
    EXPECT_LT(max_rate, 30);
}

// ---- the published record ----

TEST(AeroCoreRecord, FieldsAgreeWithEachOther) {
    Fleet f(1);
    f.init(0, startState(2000, 0.7));
    struct Phase {
        std::function<void(Fleet&)> cmd;
        double seconds;
    };
    // The phases run one after another on the same fighter, each from the attitude the previous
    // one left. The relations are therefore tested in a climb, a steep left bank, negative load
    // with roll, and sideslip.
    const std::vector<Phase> phases = {
        {[](Fleet& x) { x.mixed(0, 2, 25 / 90.0, 2, 0, 1, 1); }, 8},
        {[](Fleet& x) { x.normalLateral(0, 6, -70, 0, 300); }, 5},
        {[](Fleet& x) { x.gRoll(0, -1, 120, 100); }, 2},
        {[](Fleet& x) { x.joy(0, 60, 0, 30, -200); }, 4},
    };
    for (const Phase& p : phases) {
        p.cmd(f);
        // One sample every 0.5 s: a single step of 0.01 s that is checked, then 0.49 s to reach
        // the next sample. A phase of 8 s gives 16 samples.
        for (int k = 0; k < static_cast<int>(p.seconds / 0.5); ++k) {
            // Copied before the step, because the acceleration checks below need the velocities
            // from both ends of it.
            const OutMsg before = f.out();
            f.fly(0.01);
            const OutMsg& o = f.out();
            const double vn = o.fNorthVelocity, ve = o.fEastVelocity, vd = o.fVerticalVelocity;
            const double tas = std::sqrt(vn * vn + ve * ve + vd * vd);
            EXPECT_NEAR(o.fTrueAirSpeed, tas, 1e-9);
            EXPECT_NEAR(o.fGroundSpeed, std::hypot(vn, ve), 1e-6);
            EXPECT_NEAR(std::sqrt(o.fNormalVelocity * o.fNormalVelocity +
                                  o.fLateralVelocity * o.fLateralVelocity +
                                  o.fLongitudianlVelocity * o.fLongitudianlVelocity),
                        tas, 1e-9);
            // Vertical velocity is positive downwards, so it is negated to make a climb a positive
            // path pitch.
            EXPECT_NEAR(o.fPathPitchAngle, std::atan2(-vd, std::hypot(vn, ve)) * 180 / M_PI, 1e-6);
            EXPECT_NEAR(angleDiff(o.fPathYawAngle, std::atan2(ve, vn) * 180 / M_PI), 0, 1e-6);
            // Mach times the speed of sound, sqrt(1.4 R T), has to give back the true airspeed; at
            // 288.15 K that speed is about 340.3 m/s. The density check below uses the same gas
            // constant through the ideal gas law.
            EXPECT_NEAR(o.fMachNumber * std::sqrt(1.4 * 287.05287 * o.fAtmosphereTempreture), tas, 1e-6);
            EXPECT_NEAR(o.fTotalPressure, o.fStaticPressure + o.fImpactPressure, 1e-6);
            EXPECT_NEAR(o.fAtmosphereDensity,
                        o.fStaticPressure / (287.05287 * o.fAtmosphereTempreture), 1e-9);
            EXPECT_LT(o.fIndicatedAirSpeed, tas);  // thinner air than at sea level
            EXPECT_NEAR(o.fMass, 8936.0 + 2 * 152.0 + 4 * 86.0 + o.fNumberofFuel, 1e-9);
            // Loads are the body-axis specific force over the local gravity.
            const double g_local = kG * std::pow(6371008.8 / (6371008.8 + o.fAltitude), 2);
            // Dividing by the constant 9.80665 would miss the 1e-9 tolerance, as gravity falls
            // with the square of the distance from the Earth's centre: at 10000 m it is about
            // 9.776.
            EXPECT_NEAR(o.fNormalAcceleration, o.fNormalLoad * g_local, 1e-9);
            EXPECT_NEAR(o.fLateralAcceleration, o.fLateralLoad * g_local, 1e-9);
            EXPECT_NEAR(o.fLongitudinalAcceleration, o.fLongitudeinalLoad * g_local, 1e-9);
            // NED acceleration against the change of the NED velocity over the step.
            EXPECT_NEAR(o.fNorthAcceleration, (vn - before.fNorthVelocity) / 0.01, 0.5);
            EXPECT_NEAR(o.fEastAcceleration, (ve - before.fEastVelocity) / 0.01, 0.5);
            EXPECT_NEAR(o.fVerticalAcceleration, (vd - before.fVerticalVelocity) / 0.01, 0.5);
            // With wings level and no sideslip the pitch is the path pitch plus alpha.
            if (std::fabs(o.fRollAngle) < 1e-6 && std::fabs(o.fSideslipAngle) < 1e-9) {
                EXPECT_NEAR(o.fPitchAngle, o.fPathPitchAngle + o.fAttackAngle, 1e-6);
            }
            EXPECT_TRUE(allFinite(o));
            f.fly(0.49);
        }
    }
}

TEST(AeroCoreRecord, IndicatedAirspeedIsTrueAirspeedAtSeaLevel) {
    Fleet f(1);
    f.init(0, startState(0, 0.5));
    EXPECT_NEAR(f.out().fIndicatedAirSpeed, f.out().fTrueAirSpeed, 0.5);
    // Mach 0.5 and 1.2 lie on both sides of the speed of sound, where the relation between impact
    // pressure and airspeed changes form because of the shock ahead of the probe.
    f.init(0, startState(0, 1.2));
    EXPECT_NEAR(f.out().fIndicatedAirSpeed, f.out().fTrueAirSpeed, 0.5);
}

TEST(AeroCoreRecord, PositionsAgreeWithTheGeodesyModule) {
    Fleet f(1);
    f.init(0, startState(8000, 0.9, 30));
    const OutMsg o0 = f.out();
    double n = 0, e = 0, d = 0;
    // Sums velocity times the 0.01 s step into a displacement north, east and down. The weight
    // decides which end of the step counts: with 0 before the update and 1 after it, the sum uses
    // the velocity at the end.
    auto add = [&](const OutMsg& o, double w) {
        n += w * o.fNorthVelocity * 0.01;
        e += w * o.fEastVelocity * 0.01;
        d += w * o.fVerticalVelocity * 0.01;
    };
    f.normalLateral(0, 2, 50, 0, 280);
    for (int k = 0; k < 6000; ++k) {
        add(f.out(), 0.0);  // velocities of the step's end are used
        f.update();
        add(f.out(), 1.0);
    }
    const OutMsg& o = f.out();
    const auto ned = skyrook::geo::wgs84ToNED(o.fLatitude, o.fLongitude, o.fAltitude,
                                              o0.fLatitude, o0.fLongitude, o0.fAltitude);
    const double dist = std::hypot(n, e);
    // Makes sure the turning flight ends well away from its start, so the comparison below covers
    // a real distance.
    EXPECT_GT(dist, 1000.0);
    // The sum follows local north along the way, while ned lies in the frame fixed at the start
    // point, so the two drift apart with distance. The tolerance grows accordingly: 6 m at 5 km.
    EXPECT_NEAR(ned[0], n, 1e-3 * dist + 1);
    EXPECT_NEAR(ned[1], e, 1e-3 * dist + 1);
    // Height is compared with the altitude difference and not with ned[2], since the flat frame at
    // the start drops away from the curved Earth by about 8 m at 10 km. Without that effect the
    // tolerance can be 1 cm at the same distance.
    EXPECT_NEAR(o.fAltitude - o0.fAltitude, -d, 1e-6 * dist + 1e-6);
}

// ---- bad input ----

// Flies fighter 0 with a valid command and fighter 1 with the same command followed by
// non-finite values: both must stay identical.
void expectNonFiniteHeld(const std::function<void(Fleet&, int)>& valid,
                         const std::function<void(Fleet&, int)>& poison) {
    Fleet f(2);
    f.initAll(startState(6000, 0.8));
    valid(f, 0);
    valid(f, 1);
    // One second of flight lets the model take the valid command first; otherwise there would be
    // nothing for it to hold when the bad values arrive.
    f.fly(1);
    poison(f, 1);
    for (int k = 0; k < 300; ++k) {
        f.update();
        // A failed ASSERT leaves this helper only, so the calling test still goes on to its
        // remaining modes.
        ASSERT_EQ(std::memcmp(&f.out(0), &f.out(1), sizeof(OutMsg)), 0) << "step " << k;
    }
}

TEST(AeroCoreBadInput, NonFiniteCommandValuesHoldTheLastValidCommand) {
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        // Writes just the four command values. The mode and sub-mode codes set by the valid
        // command stay, so the model is still asked to fly the same mode.
        auto poison = [bad](Fleet& f, int i) { f.c1[i] = f.c2[i] = f.c3[i] = f.c4[i] = bad; };
        expectNonFiniteHeld([](Fleet& f, int i) { f.joy(i, 30, 20, 90, 100); }, poison);
        expectNonFiniteHeld([](Fleet& f, int i) { f.velTraj(i, 280, 5, 60); }, poison);
        expectNonFiniteHeld([](Fleet& f, int i) { f.normalLateral(i, 3, -40, 0.1, 250); }, poison);
        expectNonFiniteHeld([](Fleet& f, int i) { f.gRoll(i, 4, 90, 85); }, poison);
        // Covers all 7 x 4 x 2 = 56 sub-mode combinations for each of the three bad values,
        // because every axis has its own command to hold.
        for (int lon = 0; lon <= 6; ++lon)
            for (int lat = 0; lat <= 3; ++lat)
                for (int thr = 0; thr <= 1; ++thr)
                    expectNonFiniteHeld(
                        [=](Fleet& f, int i) { f.mixed(i, lon, 0.1, lat, 0.2, thr, 0.3); }, poison);
    }
}

TEST(AeroCoreBadInput, OneNonFiniteArgumentKeepsTheOthersLive) {
    // A NaN roll value keeps the last roll command while the new throttle is taken.
    Fleet f(1);
    f.init(0, startState());
    f.joy(0, 0, 40, 10);
    f.fly(1);
    // Writes the raw slots instead of calling joy again, so just roll and throttle change. The
    // expected 150 deg/s is what roll stick 40 gave before.
    f.c2[0] = kNaN;
    f.c3[0] = 1.0;  // throttle 100
    f.fly(1);
    EXPECT_EQ(f.out().fThrottle, 100);
    EXPECT_NEAR(f.out().fRollRate, 150, 5);
}

TEST(AeroCoreBadInput, OutOfRangeCommandsStayInsideTheEnvelope) {
    Fleet f(4);
    f.initAll(startState(3000, 0.9));
    // One fighter per mode: 3, 0, 2 and 4. The extremes collected below are taken over all four
    // fighters and all steps, so a single excursion anywhere fails the test.
    f.gRoll(0, 1e6, 1e9, 1e9);
    f.joy(1, -1e9, -1e12, -50);
    f.normalLateral(2, 1e3, 1e15, -1e9, 1e9);
    f.mixed(3, 5, 1e30, 1, -1e30, 1, 1e30);
    double max_n = 0, min_n = 0, max_rate = 0;
    for (int k = 0; k < 1000; ++k) {
        f.update();
        for (int i = 0; i < 4; ++i) {
            const OutMsg& o = f.out(i);
            ASSERT_TRUE(allFinite(o));
            max_n = std::max(max_n, o.fNormalLoad);
            min_n = std::min(min_n, o.fNormalLoad);
            for (double r : {o.fRollRate, o.fPitchRate, o.fYawRate})
                max_rate = std::max(max_rate, std::fabs(r));
            EXPECT_GE(o.fThrottle, 0);
            EXPECT_LE(o.fThrottle, 100);
            EXPECT_LE(o.fLateralLoad, 2.0);
        }
    }
    // The command range is -3..9 g, and these bounds allow 10 percent of overshoot on each side:
    // 9.9 and -3.3.
    EXPECT_LT(max_n, 9.9);
    EXPECT_GT(min_n, -3.3);
    EXPECT_LE(max_rate, 320.0);  // this model never trips the world's over-rate limit
}

TEST(AeroCoreBadInput, GarbageInitialRecordsGiveAFiniteState) {
    std::vector<InitMsg> records;
    // The values of 1e308 are finite, so a plain finiteness test lets them through, yet they
    // overflow as soon as they are squared or scaled. The record is rebuilt between the cases, so
    // each spoils one group of fields; the last spoils them all and adds extreme missile counts.
    for (double bad : {kNaN, kInf, -kInf, 1e308, -1e308}) {
        InitMsg m = startState();
        m.fAltitude = bad;
        records.push_back(m);
        m = startState();
        m.fMach = bad;
        records.push_back(m);
        m = startState();
        m.fFuelContentKg = bad;
        records.push_back(m);
        m = startState();
        m.fLatitude = bad;
        m.fLongitude = bad;
        m.Orientation = bad;
        records.push_back(m);
        m = startState();
        m.fStep = bad;
        records.push_back(m);
        m = startState();
        m.fAltitude = m.fMach = m.fFuelContentKg = m.fLatitude = m.fLongitude = m.Orientation = bad;
        m.iMediumRangeAAM = INT32_MIN;
        m.iShortRangeAAM = INT32_MAX;
        records.push_back(m);
    }
    FighterModel* o = standalone();
    for (const InitMsg& m : records) {
        o->Reset();
        o->Initialize(&m);  // the record as given, fStep included
        OutMsg out;
        o->Output(&out);
        ASSERT_TRUE(allFinite(out));
        o->CommandJoyXyzt(100, 30, 0, 0, 0, 0, 100);
        for (int k = 0; k < 500; ++k) {
            o->ApplyMode(0);
            o->Output(&out);
            ASSERT_TRUE(allFinite(out)) << "step " << k;
        }
    }
    o->Initialize(nullptr);
    // No Reset comes before the null record, so the expected true means that the object stops
    // reporting the previous flight's state.
    EXPECT_TRUE(o->Output(nullptr));
}

TEST(AeroCoreBadInput, HardCornersOfTheStateStayFinite) {
    struct Corner {
        const char* name;
        InitMsg start;
        std::function<void(Fleet&)> cmd;
    };
    InitMsg no_fuel = startState(3000, 0.5);
    no_fuel.fFuelContentKg = 0;
    const std::vector<Corner> corners = {
        {"below ground, diving", startState(-500, 0.9), [](Fleet& f) { f.joy(0, -80, 0, 100); }},
        {"out of fuel", no_fuel, [](Fleet& f) { f.joy(0, 160, 80, 100); }},
        {"zero speed", startState(5000, 0.0), [](Fleet& f) { f.joy(0, 0, 0, 0); }},
        {"zero speed at full stick", startState(100, 0.0), [](Fleet& f) { f.gRoll(0, 9, 300, 100); }},
        {"vertical climb to a stop", startState(1000, 0.5),
         [](Fleet& f) { f.velTraj(0, 90, 90, 0); }},
        {"edge of space", startState(90000, 2.5), [](Fleet& f) { f.joy(0, 160, 80, 100); }},
        {"near the pole", [] {
             InitMsg m = startState(5000, 0.9, 0);
             // The pole is 0.01 degrees away, about 1.1 km, and the heading is due north. At
             // roughly 290 m/s the fighter gets there in about 4 s, where the cosine of the
             // latitude, the usual divisor for the longitude rate, goes to zero.
             m.fLatitude = 89.99;
             return m;
         }(),
         [](Fleet& f) { f.joy(0, 0, 0, 100); }},
    };
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.name);
        Fleet f(1);
        f.init(0, c.start);
        c.cmd(f);
        // Sixty seconds, checked at each step so that the message names the step where a value
        // first went bad.
        for (int k = 0; k < 6000; ++k) {
            f.update();
            ASSERT_TRUE(allFinite(f.out())) << "step " << k;
            ASSERT_FALSE(f.err());
        }
        EXPECT_GE(f.out().fNumberofFuel, 0.0);
        EXPECT_GE(f.out().fTrueAirSpeed, 0.0);
    }
}

// Deterministic garbage: values of every kind in every mode, including codes out of range.
struct Garbage {
    uint64_t s;
    uint64_t next() {
        // Unsigned arithmetic wraps at 64 bits by definition, so the sequence is the same on each
        // run. The low bits of such a generator repeat after very few draws, and the shift on the
        // next line drops them.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 11;
    }
    double value() {
        switch (next() % 8) {
            case 0: return kNaN;
            case 1: return (next() & 1) ? kInf : -kInf;
            case 2: return (next() & 1) ? 1e300 : -1e300;
            case 3: return 0.0;
            // Half of the draws land here and give -4..4 in steps of 4e-6, which reaches past the
            // normalised range of -1..1 on both sides. The other half are the special values
            // above.
            default: return (static_cast<double>(next() % 2000001) - 1000000.0) / 250000.0;
        }
    }
    int baseCode() { return static_cast<int>(next() % 8) - 1; }  // -1 .. 6
    // Sub-mode codes, now and then out of range (the pool reports those on the console).
    int subCode(int hi) {
        // About one draw in ten gives a code just above the valid range: for hi = 6 that is 7..11.
        // The others are spread over 0..hi.
        return next() % 10 == 0 ? static_cast<int>(next() % 5) + hi + 1 : static_cast<int>(next() % (hi + 1));
    }
    // New garbage for fighter i of the fleet.
    void command(Fleet& f, int i) {
        f.base[i] = baseCode();
        f.lon[i] = subCode(6);
        f.lat[i] = subCode(3);
        f.thrust[i] = subCode(1);
        f.c1[i] = value();
        f.c2[i] = value();
        f.c3[i] = value();
        f.c4[i] = value();
        f.alive[i] = static_cast<uint8_t>(next() % 3 == 0 ? 0 : 1);
    }
};

TEST(AeroCoreBadInput, MinutesOfGarbageCommandsStayFinite) {
    // Four fighters through the pool and one object driven directly with any mode code.
    Fleet f(4);
    Garbage g{7};
    f.initAll(startState(4000, 0.6));
    FighterModel* direct = standalone();
    const InitMsg m = startState(2000, 0.3);
    direct->Reset();
    direct->Initialize(&m);
    OutMsg out;
    for (int k = 0; k < 5 * 60 * 100; ++k) {  // five minutes
        if (k % 25 == 0) {
            for (int i = 0; i < 4; ++i) g.command(f, i);
            // Overrides the flags just drawn, about a third of which are 0. A dead fighter's
            // record stands still, so its checks below would say nothing about the garbage it was
            // given.
            f.alive.fill(1);
        }
        f.update();
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(allFinite(f.out(i))) << "fighter " << i << " step " << k;
            ASSERT_FALSE(f.err(i));
        }
        direct->CommandJoyXyzt(g.value(), g.value(), g.value(), 0, 0, 0, g.value());
        direct->CommandGForceRoll(g.value(), g.value(), false, g.value(), 2, g.value(), true);
        // Narrowing to 32 bits leaves almost any integer, so nearly all codes lie outside 0..4.
        // Output must still return false afterwards: an unknown code may not cost the object its
        // state.
        direct->ApplyMode(static_cast<int32_t>(g.next()));  // any mode code
        ASSERT_FALSE(direct->Output(&out));
        ASSERT_TRUE(allFinite(out)) << "step " << k;
    }
}

TEST(AeroCoreDeterminism, SameInputsGiveTheSameBits) {
    // Fighters 0-3 and 4-7 get the same garbage from two generators with the same seed.
    Fleet f(8);
    // Two generators are needed because the fighters draw alternately; a single one would hand
    // different values to each pair.
    Garbage ga{99}, gb{99};
    for (int i = 0; i < 4; ++i) {
        const InitMsg m = startState(1000 + 3000 * i, 0.3 + 0.2 * i);
        f.init(i, m);
    }
    for (int i = 0; i < 4; ++i) f.init(4 + i, startState(1000 + 3000 * i, 0.3 + 0.2 * i));
    for (int k = 0; k < 3000; ++k) {
        if (k % 25 == 0) {
            for (int i = 0; i < 4; ++i) {
                ga.command(f, i);
                gb.command(f, 4 + i);
            }
        }
        f.update();
        for (int i = 0; i < 4; ++i) {
            // Both fighters of a pair got the same start, values and alive flags, so equal bytes
            // also show that the slot in the fleet has no influence.
            ASSERT_EQ(std::memcmp(&f.out(i), &f.out(4 + i), sizeof(OutMsg)), 0) << k;
        }
    }
}

TEST(AeroCorePool, FightersAreIndependentAndDeadOnesKeepTheirRecord) {
    Fleet f(4);
    f.initAll(startState());
    // Neutral stick at each fighter's own trim throttle gives all four the same steady flight.
    // Fighter 2 then gets a different command, so the comparisons below can tell a leak between
    // fighters from a fleet that ignores its commands.
    for (int i = 0; i < 4; ++i) f.joy(i, 0, 0, f.out(i).fThrottle);
    f.gRoll(2, 6, 200, 100);
    f.alive[3] = 0;
    const OutMsg frozen = f.out(3);
    f.fly(3);
    EXPECT_EQ(std::memcmp(&f.out(0), &f.out(1), sizeof(OutMsg)), 0);
    EXPECT_NE(std::memcmp(&f.out(0), &f.out(2), sizeof(OutMsg)), 0);
    EXPECT_EQ(std::memcmp(&f.out(3), &frozen, sizeof(OutMsg)), 0);
    f.alive[3] = 1;  // the object itself kept flying: its next record is far ahead
    f.update();
    // The threshold of 0.005 degrees of latitude is about 550 m. One step covers a few metres, so
    // just the three seconds flown while marked dead can explain such a jump.
    EXPECT_GT(f.out(3).fLatitude - frozen.fLatitude, 0.005);
}

}  // namespace

// Empty tanks: full throttle with afterburner gives no thrust, step after step.
TEST(AeroCoreFuel, EmptyTanksGiveNoThrustAtFullThrottle) {
    Fleet f(1);
    InitMsg m = startState(8000, 0.8);
    m.fFuelContentKg = 0;
    f.init(0, m);
    f.joy(0, 0, 0, 100);
    for (int k = 0; k < 500; ++k) {  // 5 s
        f.update();
        // Exact zeros on purpose: any residual thrust, or fuel burnt below zero, fails at the step
        // where it appears.
        ASSERT_EQ(f.out().fThrust, 0.0) << "step " << k;
        ASSERT_EQ(f.out().fNumberofFuel, 0.0) << "step " << k;
    }
}

// Air data above the tropopause against the standard atmosphere (geometric altitude).
TEST(AeroCoreRecord, AirDataAboveElevenKilometresIsTheStandardAtmosphere) {
    // Both altitudes lie in the layer of constant temperature, which ends at a geopotential height
    // of 20 km. A geometric 20000 m is about 19937 m on that scale, so 216.65 K still applies.
    struct Case { double altitude, temperature, density; };
    for (const Case& c : {Case{15000, 216.65, 0.19476}, Case{20000, 216.65, 0.088910}}) {
        SCOPED_TRACE(c.altitude);
        Fleet f(1);
        f.init(0, startState(c.altitude, 0.8));
        f.update();
        const OutMsg& o = f.out();
        ASSERT_NEAR(o.fAltitude, c.altitude, 5.0);
        EXPECT_NEAR(o.fAtmosphereTempreture, c.temperature, 1e-9);
        // Tight enough to tell the two altitude scales apart. Treating 20000 m as geopotential
        // would shift the height by about 63 m and the density by about 1 percent, far more than
        // the 0.03 percent allowed.
        EXPECT_NEAR(o.fAtmosphereDensity, c.density, c.density * 3e-4);
    }
}
