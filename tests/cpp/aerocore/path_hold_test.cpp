// The flight-path holds: an ordered path pitch and direction (mode 1, and the mixed
// autopilot's path-pitch channel with its heading or track channel), flown from the world's
// default round starts of Blue_0 and Red_0 through the pool. Pushovers into dives with a turn
// must turn the short way from the start (the lift of a negative load must not carry the turn
// the other way), a dive must turn as fast as the bank limit lets a level turn, and every
// order must settle within 30 s without coming near the world's limit rules (angle of attack
// 35 deg, or 30 deg below Mach 0.2; body rates 320 deg/s; the ground).
//
// The envelope grids: every path-based longitudinal code of the mixed autopilot under the bank,
// roll-rate and wings-level holds keeps the lift reserve (the path gives way, never the bank or
// the angle of attack), and steep climb orders of every path hold give way before the speed
// is gone (never below the speed at which the reserve holds 1 g) and then climb on without
// porpoising. Those fly standalone objects with the model's own command records, so that the
// record's out-of-range codes reach the model as the pool passes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fleet.h"

namespace {

using aerotest::Fleet;
using aerotest::standalone;
using aerotest::startState;
using aerotest::worldStart;

double angleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// How one ordered flight went.
struct PathFlight {
    double error_at_order = 0;  // shortest-way path-heading error at the order, deg
    double error_growth = 0;    // largest rise of that error over its value at the order, deg
    double end_error = 0;       // that error at the end, or at the last step above the ground
    double settled_at = -1;     // from this time on path pitch and heading stay within bounds
    double max_alpha = 0, min_mach = 10, max_rate = 0, min_altitude = 1e9;
    double final_load = 0, final_roll = 0;  // at the end of the flight
};

// Flies `seconds` after `order` with the path pitch and direction ordered, or until the ground;
// the direction error is that of the flight-path heading.
PathFlight flyPathOrder(const InitMsg& start, const std::function<void(Fleet&)>& order,
                        double gamma_cmd, double chi_cmd, double seconds) {
    Fleet f(1);
    f.init(0, start);
    order(f);
    PathFlight r;
    r.error_at_order = std::fabs(angleDiff(chi_cmd, f.out().fPathYawAngle));
    r.end_error = r.error_at_order;
    const int steps = static_cast<int>(std::lround(seconds * 100));
    bool within_before = false;
    for (int k = 1; k <= steps; ++k) {
        f.update();
        const OutMsg& o = f.out();
        r.min_altitude = std::min(r.min_altitude, o.fAltitude);
        if (o.fAltitude <= 0) break;
        const double err = std::fabs(angleDiff(chi_cmd, o.fPathYawAngle));
        r.end_error = err;
        r.error_growth = std::max(r.error_growth, err - r.error_at_order);
        const bool within = std::fabs(o.fPathPitchAngle - gamma_cmd) <= 1.0 && err <= 2.0;
        if (within && !within_before) r.settled_at = k * 0.01;
        if (!within) r.settled_at = -1;
        within_before = within;
        r.max_alpha = std::max(r.max_alpha, std::fabs(o.fAttackAngle));
        r.min_mach = std::min(r.min_mach, o.fMachNumber);
        for (double w : {o.fRollRate, o.fPitchRate, o.fYawRate})
            r.max_rate = std::max(r.max_rate, std::fabs(w));
    }
    r.final_load = f.out().fNormalLoad;
    r.final_roll = f.out().fRollAngle;
    return r;
}

// The checks every ordered flight of the tables must pass.
void expectSafeAndSettled(const PathFlight& r, const std::string& name) {
    std::printf("  %-44s error %6.1f  growth %5.1f  settled %5.1f s  alpha %5.1f  Mach %4.2f  "
                "rate %5.1f\n",
                name.c_str(), r.error_at_order, r.error_growth, r.settled_at, r.max_alpha,
                r.min_mach, r.max_rate);
    EXPECT_LE(r.error_growth, 5.0) << name << ": the turn went the long way first";
    EXPECT_GE(r.settled_at, 0.0) << name << ": not within 1 deg of path pitch and 2 deg of "
                                            "heading after 30 s";
    EXPECT_LE(r.max_alpha, 30.0) << name;
    EXPECT_GE(r.min_mach, 0.2) << name;
    EXPECT_LE(r.max_rate, 320.0) << name;
    EXPECT_GT(r.min_altitude, 0.0) << name;
    EXPECT_GT(r.final_load, 0.0) << name << ": settled at a negative load";
    EXPECT_LT(std::fabs(r.final_roll), 90.0) << name << ": settled inverted";
}

struct Start {
    const char* name;
    int fighter;  // of the world's default round
};
constexpr Start kStarts[] = {{"Blue_0", 0}, {"Red_0", 2}};
constexpr double kPathPitches[] = {-80, -60, -45, -30, 0, 10};
constexpr double kHeadings[] = {90, -90};
constexpr double kSpeed = 250;

// The mixed autopilot's pool values: path pitch (longitudinal 2), heading or track (lateral 0
// or 3), speed held by the throttle (thrust 0).
void mixedPathOrder(Fleet& f, int lateral, double gamma, double chi) {
    f.mixed(0, 2, gamma / 90.0, lateral, chi / 180.0, 0, (kSpeed - 245.0) / 155.0);
}

TEST(AeroCorePathHold, PathPitchAndHeadingOrdersFromTheRoundStarts) {
    struct Channel {
        const char* name;
        std::function<void(Fleet&, double, double)> order;
    };
    const std::vector<Channel> channels = {
        {"mode 1", [](Fleet& f, double g, double c) { f.velTraj(0, kSpeed, g, c); }},
        {"mode 4 heading", [](Fleet& f, double g, double c) { mixedPathOrder(f, 0, g, c); }},
        {"mode 4 track", [](Fleet& f, double g, double c) { mixedPathOrder(f, 3, g, c); }},
    };
    for (const Channel& ch : channels) {
        for (const Start& s : kStarts) {
            for (double gamma : kPathPitches) {
                for (double chi : kHeadings) {
                    char name[96];
                    std::snprintf(name, sizeof name, "%s, %s, path pitch %+.0f, heading %+.0f",
                                  ch.name, s.name, gamma, chi);
                    const PathFlight r = flyPathOrder(
                        worldStart(s.fighter), [&](Fleet& f) { ch.order(f, gamma, chi); }, gamma,
                        chi, 30);
                    expectSafeAndSettled(r, name);
                }
            }
        }
    }
}

// ---- the envelope grids ----

// Mach number of a true airspeed in the troposphere of the standard atmosphere.
double machAt(double speed, double altitude) {
    return speed / std::sqrt(1.4 * 287.05287 * (288.15 - 0.0065 * altitude));
}

// Speed at which four fifths of the lift at the low-Mach maximum lift coefficient (1.8) hold
// the weight: the lowest speed a path hold may fly at (higher Mach numbers lift less, so the
// model's own floor lies a little above this one).
double reserveSpeed(const OutMsg& o) {
    return std::sqrt(2.0 * o.fMass * 9.78 / (0.8 * o.fAtmosphereDensity * 27.87 * 1.8));
}

// One flight of a grid: a start, the order of one step (a command operation of the object) and
// the mode stepped.
struct GridCase {
    std::string name;
    InitMsg start;
    std::function<void(FighterModel&)> order;
    int mode;
    bool wings_level;  // a lateral code that keeps the wings level (for the porpoising check)
};

struct GridFlight {
    double max_alpha = 0, min_mach = 10, min_margin = 10;  // margin: speed over reserveSpeed
    double lowest_after = 90;  // lowest path pitch once the path gave way (2 deg off its top)
    bool timer = false;        // the world's limit timer would start
    bool lost = false;         // the object reported no state
};

GridFlight flyGridCase(FighterModel& f, const GridCase& c, double seconds) {
    f.Initialize(&c.start);
    GridFlight r;
    OutMsg o{};
    double top = -90;
    bool gave_way = false;
    const int steps = static_cast<int>(std::lround(seconds * 100));
    for (int k = 0; k < steps; ++k) {
        c.order(f);
        f.ApplyMode(c.mode);
        r.lost = r.lost || f.Output(&o);
        const double a = std::fabs(o.fAttackAngle);
        r.max_alpha = std::max(r.max_alpha, a);
        r.min_mach = std::min(r.min_mach, o.fMachNumber);
        r.min_margin = std::min(r.min_margin, o.fTrueAirSpeed / reserveSpeed(o));
        r.timer = r.timer || (a > 30 && o.fMachNumber < 0.2) || a > 35 ||
                  std::fabs(o.fRollRate) > 320 || std::fabs(o.fPitchRate) > 320 ||
                  std::fabs(o.fYawRate) > 320;
        top = std::max(top, o.fPathPitchAngle);
        gave_way = gave_way || o.fPathPitchAngle < top - 2;
        if (gave_way) r.lowest_after = std::min(r.lowest_after, o.fPathPitchAngle);
    }
    return r;
}

// The world's limits and more: the angle of attack stays at or under 24 deg, as
// docs/flight_model.md says (the reserve's four fifths of the maximum lift).
void expectWithinTheEnvelope(const GridFlight& r, const std::string& name, bool climb) {
    EXPECT_LE(r.max_alpha, 24.0) << name;
    EXPECT_FALSE(r.timer) << name << ": the world's limit timer starts";
    EXPECT_GE(r.min_mach, 0.2) << name;
    EXPECT_FALSE(r.lost) << name;
    if (climb) {
        EXPECT_GE(r.min_margin, 1.0) << name << ": slower than the lift reserve allows";
    }
}

// The lateral holds of the mixed record that do not choose their own bank, and one of each
// that does (for the climbs): record codes, 0 is out of range (wings level).
struct Lateral {
    const char* name;
    int code;
    double value;
};
constexpr Lateral kBankHolds[] = {{"bank 0", 3, 0},        {"bank 45", 3, 45},
                                  {"bank 60", 3, 60},      {"roll rate 0", 2, 0},
                                  {"out-of-range lateral", 0, 0}};

// A mixed record with the speed `speed` held by the throttle.
MixedCommand mixedOrder(int lon, double lon_value, const Lateral& lat, double speed) {
    return aerotest::mixedRecord(lon, lon_value, lat.code, lat.value, 1, speed);
}

TEST(AeroCorePathHold, PathCodesUnderBankRollRateAndWingsLevelHoldsKeepTheReserve) {
    // Every path-based longitudinal code, from starts of 150 to 300 m/s at 3 to 10 km, with
    // the bank held at 0, 45 and 60 deg, the roll rate held at 0 and an out-of-range lateral
    // code, 40 s: where the bank leaves too little lift the path gives way.
    struct Longitudinal {
        const char* name;
        int code;
        std::function<double(double h, double v)> value;  // for a start at h m and v m/s
    };
    const std::vector<Longitudinal> lons = {
        {"altitude +1500 m", 1, [](double h, double) { return h + 1500; }},
        {"altitude -1500 m", 1, [](double h, double) { return h - 1500; }},
        {"vertical speed +20", 2, [](double, double) { return 20; }},
        {"vertical speed -40", 2, [](double, double) { return -40; }},
        {"path pitch 0", 3, [](double, double) { return 0; }},
        {"path pitch +10", 3, [](double, double) { return 10; }},
        {"path pitch +21", 3, [](double, double) { return 21; }},
        {"speed by path pitch", 5, [](double, double v) { return v; }},
        {"out-of-range longitudinal", 0, [](double, double) { return 0; }},
    };
    std::vector<GridCase> cases;
    for (double h : {3000.0, 6000.0, 10000.0}) {
        for (double v : {150.0, 200.0, 250.0, 300.0}) {
            for (const Longitudinal& lon : lons) {
                for (const Lateral& lat : kBankHolds) {
                    const MixedCommand m = mixedOrder(lon.code, lon.value(h, v), lat, v);
                    char name[128];
                    std::snprintf(name, sizeof name, "%.0f m, %.0f m/s, %s, %s", h, v, lon.name,
                                  lat.name);
                    cases.push_back({name, startState(h, machAt(v, h)),
                                     [m](FighterModel& f) { f.CommandAutopilotMix(m); }, 4,
                                     false});
                }
            }
        }
    }
    FighterModel* f = standalone();
    for (const GridCase& c : cases) expectWithinTheEnvelope(flyGridCase(*f, c, 40), c.name, false);
}

TEST(AeroCorePathHold, SteepClimbsGiveWayBeforeTheSpeedIsGone) {
    // Climbs of +45 to +90 deg and the vertical-speed code's steep climbs, from 150 to 350 m/s
    // at 3 to 10 km, 90 s, in mode 1 and under every lateral hold: the speed never falls below
    // the one at which the lift reserve holds 1 g, and once the path has given way a wings-level
    // fighter climbs on (or descends at most a little) instead of falling back into a dive.
    struct Climb {
        const char* name;
        int code;  // 3 path pitch, 2 vertical speed
        float value;
    };
    constexpr Climb kClimbs[] = {{"+45 deg", 3, 45},      {"+60 deg", 3, 60},
                                 {"+75 deg", 3, 75},      {"+80 deg", 3, 80},
                                 {"+90 deg", 3, 90},      {"+100 m/s up", 2, 100},
                                 {"+150 m/s up", 2, 150}, {"+200 m/s up", 2, 200},
                                 {"+250 m/s up", 2, 250}};
    constexpr Lateral kLaterals[] = {{"heading", 1, 0},  {"track", 4, 0},
                                     {"bank 0", 3, 0},   {"bank 45", 3, 45},
                                     {"roll rate 0", 2, 0}, {"out-of-range lateral", 0, 0}};
    std::vector<GridCase> cases;
    for (double h : {3000.0, 6000.0, 10000.0}) {
        for (double v : {150.0, 200.0, 250.0, 300.0, 350.0}) {
            const InitMsg start = startState(h, machAt(v, h));
            char name[128];
            for (const Climb& c : kClimbs) {
                if (c.code == 3) {
                    std::snprintf(name, sizeof name, "%.0f m, %.0f m/s, %s, mode 1", h, v, c.name);
                    const double gamma = c.value;
                    cases.push_back({name, start,
                                     [v, gamma](FighterModel& f) {
                                         f.CommandVelTrajectoryAngle(v, 2, gamma, 0, true);
                                     },
                                     1, true});
                }
                for (const Lateral& lat : kLaterals) {
                    const MixedCommand m = mixedOrder(c.code, c.value, lat, v);
                    std::snprintf(name, sizeof name, "%.0f m, %.0f m/s, %s, %s", h, v, c.name,
                                  lat.name);
                    cases.push_back({name, start,
                                     [m](FighterModel& f) { f.CommandAutopilotMix(m); }, 4,
                                     lat.value == 0});
                }
            }
        }
    }
    FighterModel* f = standalone();
    for (const GridCase& c : cases) {
        const GridFlight r = flyGridCase(*f, c, 90);
        expectWithinTheEnvelope(r, c.name, true);
        if (c.wings_level) {
            EXPECT_GE(r.lowest_after, -5.0) << c.name << ": fell back into a dive (porpoising)";
        }
    }
}

TEST(AeroCorePathHold, SlowOrdersAreFlownAboveTheReserveSpeed) {
    // Ordered slower than the protection allows (50 m/s), level and straight on: the throttle
    // holds 12% above the speed at which the lift reserve holds 1 g, which docs/flight_model.md
    // gives for the start's fuel and missiles.
    struct Slow {
        double altitude, reserve_speed;  // m, m/s as the page gives it
    };
    for (const Slow c : {Slow{3000, 80}, Slow{6000, 94}, Slow{10000, 118}}) {
        SCOPED_TRACE(c.altitude);
        Fleet f(1);
        f.init(0, startState(c.altitude, machAt(150, c.altitude)));
        f.velTraj(0, 50, 0, 0);
        f.fly(60);
        EXPECT_NEAR(f.out().fTrueAirSpeed, 1.12 * c.reserve_speed, 0.01 * 1.12 * c.reserve_speed);
        EXPECT_NEAR(f.out().fPathPitchAngle, 0, 1);
    }
}

TEST(AeroCorePathHold, DivesTurnFasterThanLevelFlight) {
    // A turn may use the lateral acceleration g tan(60 deg) of a level turn at the bank limit:
    // in a dive at path pitch gamma the path heading turns at g tan(60 deg) / (v cos gamma),
    // 1/cos(gamma) times as fast as level (the speed brake does not hold 250 m/s in a steep
    // dive, so the rate is taken at the speed flown).
    for (const double gamma : {0.0, -30.0, -60.0}) {
        SCOPED_TRACE(gamma);
        Fleet f(1);
        f.init(0, startState(10000, 0.8, 0));
        f.velTraj(0, kSpeed, gamma, 0);
        f.fly(20);  // settled in the dive, heading north
        f.velTraj(0, kSpeed, gamma, 179);
        f.fly(3);
        const OutMsg a = f.out();
        double speed = 0;
        for (int k = 0; k < 500; ++k) {
            f.update();
            speed += f.out().fTrueAirSpeed / 500;
        }
        const double rate = angleDiff(f.out().fPathYawAngle, a.fPathYawAngle) / 5;
        const double full = 9.78 * std::tan(60 * M_PI / 180) /
                            (speed * std::cos(gamma * M_PI / 180)) * 180 / M_PI;
        EXPECT_GT(rate, 0.95 * full);
        EXPECT_LT(rate, 1.05 * full);
        EXPECT_NEAR(f.out().fPathPitchAngle, gamma, 1.0);
    }
}

TEST(AeroCorePathHold, LevelNinetyDegreeTurnSettlesInTime) {
    Fleet f(1);
    f.init(0, startState(10000, 0.8, 0));
    f.velTraj(0, kSpeed, 0, 90);
    double settled = -1;
    for (int k = 1; k <= 4000; ++k) {
        f.update();
        const bool within = std::fabs(angleDiff(f.out().fPathYawAngle, 90)) <= 2.0 &&
                            std::fabs(f.out().fPathPitchAngle) <= 1.0;
        if (!within) settled = -1;
        else if (settled < 0) settled = k * 0.01;
    }
    std::printf("  level 90 deg turn at 10 km, 250 m/s: settled after %.2f s\n", settled);
    EXPECT_GT(settled, 0.0);
    EXPECT_LE(settled, 24.0);
}

TEST(AeroCorePathHold, DirectionHoldsTurnTheShortWayNearTheVertical) {
    // The nose heading flips by 180 deg when the nose passes +-90 deg of pitch, and near the
    // vertical it leads the flight-path heading by far more than in level flight: the heading
    // hold must not steer by it there. Nor may any direction hold steer by a path heading that
    // rests on a vanishing horizontal speed: in a vertical dive (path pitch -90 deg, or a
    // vertical speed beyond the speed: -200 and -250 m/s at 150 to 200 m/s) the roll and the
    // pull-out must go towards the ordered direction. Banked at a high angle of attack (the
    // protected climbs at 10 km) the nose heading leads the path heading by the angle of attack
    // times the sine of the bank: the heading hold must still settle on its order. Mode 1 and
    // mode 4's nose-heading and track holds under the path-pitch and vertical-speed codes, from
    // level flight heading north at the given height and speed (speed held by the throttle):
    // the path heading must turn the short way and end within 2 deg of the order after 60 s
    // (in a dive, before the ground).
    struct Case {
        const char* name;
        double altitude, speed;
        int lat;       // autopilot_mode's lateral code: 0 heading, 3 track; -1 for mode 1
        int lon;       // autopilot_mode's longitudinal code: 1 vertical speed, 2 path pitch
        double value;  // m/s or deg
        double heading;
    };
    const Case cases[] = {
        {"dive -85 deg from 10 km at 150 m/s, heading +150", 10000, 150, 0, 2, -85, 150},
        {"dive -85 deg from 6 km at 150 m/s, heading -100", 6000, 150, 0, 2, -85, -100},
        {"dive -88 deg from 10 km at 200 m/s, heading +90", 10000, 200, 0, 2, -88, 90},
        {"dive -88 deg from 3 km at 150 m/s, heading +100", 3000, 150, 0, 2, -88, 100},
        {"vertical speed -200 m/s from 3 km at 150 m/s, heading +90", 3000, 150, 0, 1, -200, 90},
        {"vertical speed -200 m/s from 6 km at 150 m/s, heading -150", 6000, 150, 0, 1, -200, -150},
        {"vertical speed -250 m/s from 10 km at 200 m/s, heading -90", 10000, 200, 0, 1, -250, -90},
        {"climb +75 deg from 3 km at 150 m/s, heading +100", 3000, 150, 0, 2, 75, 100},
        {"climb +75 deg from 6 km at 200 m/s, heading -150", 6000, 200, 0, 2, 75, -150},
        {"climb +70 deg from 6 km at 200 m/s, heading +150", 6000, 200, 0, 2, 70, 150},
        {"climb +60 deg from 6 km at 200 m/s, heading +100", 6000, 200, 0, 2, 60, 100},
        {"heading: dive -90 deg from 10 km at 150 m/s, heading +30", 10000, 150, 0, 2, -90, 30},
        {"track: dive -90 deg from 10 km at 150 m/s, heading -30", 10000, 150, 3, 2, -90, -30},
        {"mode 1: dive -90 deg from 10 km at 150 m/s, heading +30", 10000, 150, -1, 2, -90, 30},
        {"heading: dive -90 deg from 6 km at 200 m/s, heading -100", 6000, 200, 0, 2, -90, -100},
        {"track: dive -90 deg from 10 km at 250 m/s, heading +90", 10000, 250, 3, 2, -90, 90},
        {"mode 1: dive -90 deg from 10 km at 200 m/s, heading +150", 10000, 200, -1, 2, -90, 150},
        {"heading: vertical speed -250 m/s from 10 km at 150 m/s, heading -30", 10000, 150, 0, 1,
         -250, -30},
        {"track: vertical speed -250 m/s from 10 km at 150 m/s, heading +30", 10000, 150, 3, 1,
         -250, 30},
        {"heading: vertical speed -200 m/s from 3 km at 150 m/s, heading +30", 3000, 150, 0, 1,
         -200, 30},
        {"heading: climb +30 deg from 10 km at 150 m/s, heading +100", 10000, 150, 0, 2, 30, 100},
        {"heading: climb +75 deg from 10 km at 150 m/s, heading -100", 10000, 150, 0, 2, 75, -100},
    };
    for (const Case& c : cases) {
        const double v1 = c.lon == 1 ? c.value / 250.0 : c.value / 90.0;
        const double v3 = (c.speed - 245.0) / 155.0;
        const PathFlight r = flyPathOrder(
            startState(c.altitude, machAt(c.speed, c.altitude), 0),
            [&](Fleet& f) {
                if (c.lat < 0) {
                    f.velTraj(0, c.speed, c.value, c.heading);
                } else {
                    f.mixed(0, c.lon, v1, c.lat, c.heading / 180.0, 0, v3);
                }
            },
            c.lon == 2 ? c.value : -90.0, c.heading, 60);
        std::printf("  %-66s error %6.1f  growth %5.1f  at the end %5.1f\n", c.name,
                    r.error_at_order, r.error_growth, r.end_error);
        EXPECT_LE(r.error_growth, 5.0) << c.name << ": the turn went the long way";
        EXPECT_LE(r.end_error, 2.0) << c.name << ": the path heading did not reach the order";
    }
}

}  // namespace
