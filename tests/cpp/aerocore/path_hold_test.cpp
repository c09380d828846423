// The flight-path holds: an ordered path pitch and direction (mode 1, and the mixed
// autopilot's path-pitch channel with its heading or track channel), flown from the world's
// default round starts of Blue_0 and Red_0 through the pool. Pushovers into dives with a turn
// must turn the short way from the start (the lift of a negative load must not carry the turn
// the other way), a dive must turn as fast as the bank limit lets a level turn, and every
// order must settle within 30 s without coming near the world's limit rules (angle of attack
// 35 deg, or 30 deg below Mach 0.2; body rates 320 deg/s; the ground).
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

TEST(AeroCorePathHold, HeadingHoldTurnsTheShortWayNearTheVertical) {
    // The nose heading flips by 180 deg when the nose passes +-90 deg of pitch, and near the
    // vertical it leads the flight-path heading by far more than in level flight: the heading
    // hold must not steer by it there. Mode 4 with the nose-heading hold under the path-pitch
    // and vertical-speed codes, from level flight heading north at the given height and speed
    // (speed held by the throttle): the path heading must turn the short way and end within 2
    // deg of the order (in a dive, before the ground), as the track hold's does. The vertical
    // speeds of -200 and -250 m/s at 150 to 200 m/s are vertical dives.
    struct Case {
        const char* name;
        double altitude, speed;
        int lon;       // autopilot_mode's longitudinal code: 1 vertical speed, 2 path pitch
        double value;  // m/s or deg
        double heading;
    };
    const Case cases[] = {
        {"dive -85 deg from 10 km at 150 m/s, heading +150", 10000, 150, 2, -85, 150},
        {"dive -85 deg from 6 km at 150 m/s, heading -100", 6000, 150, 2, -85, -100},
        {"dive -88 deg from 10 km at 200 m/s, heading +90", 10000, 200, 2, -88, 90},
        {"dive -88 deg from 3 km at 150 m/s, heading +100", 3000, 150, 2, -88, 100},
        {"vertical speed -200 m/s from 3 km at 150 m/s, heading +90", 3000, 150, 1, -200, 90},
        {"vertical speed -200 m/s from 6 km at 150 m/s, heading -150", 6000, 150, 1, -200, -150},
        {"vertical speed -250 m/s from 10 km at 200 m/s, heading -90", 10000, 200, 1, -250, -90},
        {"climb +75 deg from 3 km at 150 m/s, heading +100", 3000, 150, 2, 75, 100},
        {"climb +75 deg from 6 km at 200 m/s, heading -150", 6000, 200, 2, 75, -150},
        {"climb +70 deg from 6 km at 200 m/s, heading +150", 6000, 200, 2, 70, 150},
        {"climb +60 deg from 6 km at 200 m/s, heading +100", 6000, 200, 2, 60, 100},
    };
    // Mach of a true airspeed in the standard troposphere.
    auto machAt = [](double speed, double altitude) {
        return speed / std::sqrt(1.4 * 287.05287 * (288.15 - 0.0065 * altitude));
    };
    for (const Case& c : cases) {
        const double v1 = c.lon == 1 ? c.value / 250.0 : c.value / 90.0;
        const double v3 = (c.speed - 245.0) / 155.0;
        const PathFlight r = flyPathOrder(
            startState(c.altitude, machAt(c.speed, c.altitude), 0),
            [&](Fleet& f) { f.mixed(0, c.lon, v1, 0, c.heading / 180.0, 0, v3); },
            c.lon == 2 ? c.value : -90.0, c.heading, 60);
        std::printf("  %-58s error %6.1f  growth %5.1f  at the end %5.1f\n", c.name,
                    r.error_at_order, r.error_growth, r.end_error);
        EXPECT_LE(r.error_growth, 5.0) << c.name << ": the turn went the long way";
        EXPECT_LE(r.end_error, 2.0) << c.name << ": the path heading did not reach the order";
    }
}

}  // namespace
