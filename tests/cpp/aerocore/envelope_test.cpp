// Flight-envelope figures of the AeroCore model, each flown through the real pool exports
// (WingBank's MultiInit, MultiOutput and Update): F-16-class values within about 10 %.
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

constexpr double kG = 9.80665;

// Specific energy height h + V^2 / 2g of the published record.
double energyHeight(const OutMsg& o) {
    return o.fAltitude + o.fTrueAirSpeed * o.fTrueAirSpeed / (2 * kG);
}

// Level flight at altitude h, full afterburner, wings level (altitude hold, bank hold 0,
// throttle 100); returns the specific excess power (m/s) averaged over 4 s after 2 s.
double excessPower(double h, double mach) {
    Fleet f(1);
    f.init(0, startState(h, mach));
    f.mixed(0, 0, (h - 10000) / 10000, 2, 0.0, 1, 1.0);
    f.fly(2.0);
    const double e0 = energyHeight(f.out());
    f.fly(4.0);
    return (energyHeight(f.out()) - e0) / 4.0;
}

// Top speed at altitude h by level flight at full afterburner from a nearby start.
double topMach(double h, double start_mach, double seconds) {
    Fleet f(1);
    f.init(0, startState(h, start_mach));
    f.mixed(0, 0, (h - 10000) / 10000, 2, 0.0, 1, 1.0);
    f.fly(seconds);
    return f.out().fMachNumber;
}

// Horizontal turn rate (deg/s) from two records.
double turnRate(const OutMsg& a, const OutMsg& b, double dt) {
    return std::fabs(std::remainder(b.fPathYawAngle - a.fPathYawAngle, 360.0)) / dt;
}

// Highest altitude (m) at which full afterburner still gives 0.5 m/s of specific excess power
// at some Mach number: the service ceiling (100 ft/min).
double ceiling() {
    double best = 0;
    for (double h = 12000; h <= 19000; h += 250) {
        double ps = -1e9;
        for (double m = 0.8; m <= 2.0; m += 0.1) ps = std::max(ps, excessPower(h, m));
        if (ps >= 0.5) best = h;
    }
    return best;
}

// Largest path-turn rate in a level turn at full back stick at low altitude (1000 m), over
// start speeds around corner speed.
double instantaneousTurn() {
    double best = 0;
    for (double mach = 0.40; mach <= 0.90; mach += 0.05) {
        Fleet f(1);
        f.init(0, startState(1000, mach));
        // Bank first at 1 g hold, then full 9 g in the bank of a level 9 g turn.
        f.normalLateral(0, 9.0, std::acos(1.0 / 9.0) * 180 / M_PI, 0.0, 400);
        OutMsg prev = f.out();
        for (int k = 0; k < 300; ++k) {
            f.fly(0.1);
            const OutMsg& now = f.out();
            if (k >= 5) best = std::max(best, turnRate(prev, now, 0.1));
            prev = now;
        }
    }
    return best;
}

// Largest level turn rate that full afterburner sustains at 1000 m: for each Mach, the load
// factor at which the specific excess power of a level turn is zero.
double sustainedTurn() {
    double best = 0;
    for (double mach = 0.5; mach <= 1.0; mach += 0.05) {
        auto ps = [&](double g) {
            Fleet f(1);
            f.init(0, startState(1000, mach));
            f.normalLateral(0, g, std::acos(1.0 / g) * 180 / M_PI, 0.0, 400);
            f.fly(2.0);
            const double e0 = energyHeight(f.out());
            f.fly(2.0);
            return (energyHeight(f.out()) - e0) / 2.0;
        };
        double lo = 1.0, hi = 9.0;
        if (ps(hi) > 0) lo = hi;
        for (int it = 0; it < 20 && hi - lo > 0.01; ++it) {
            const double mid = 0.5 * (lo + hi);
            (ps(mid) > 0 ? lo : hi) = mid;
        }
        const double v = mach * 336.4;  // speed of sound at 1000 m
        best = std::max(best, kG * std::sqrt(lo * lo - 1) / v * 180 / M_PI);
    }
    return best;
}

// Largest and smallest normal load at full stick at 5 km, Mach 0.9.
double loadAtFullStick(double pitch) {
    Fleet f(1);
    f.init(0, startState(5000, 0.9));
    f.joy(0, pitch, 0, 100);
    double extreme = 1.0;
    for (int k = 0; k < 300; ++k) {
        f.update();
        const double n = f.out().fNormalLoad;
        extreme = pitch > 0 ? std::max(extreme, n) : std::min(extreme, n);
    }
    return extreme;
}

// Largest body roll rate at full roll stick at the start state.
double maxRollRate() {
    Fleet f(1);
    f.init(0, startState());
    f.joy(0, 0, 80, 60);
    double best = 0;
    for (int k = 0; k < 300; ++k) {
        f.update();
        best = std::max(best, std::fabs(f.out().fRollRate));
    }
    return best;
}

// Minutes of full afterburner at 1000 m until the 2240 kg start load is gone.
double afterburnerMinutes() {
    Fleet f(1);
    f.init(0, startState(1000, 0.8));
    f.mixed(0, 0, (1000 - 10000) / 10000.0, 2, 0.0, 1, 1.0);
    int steps = 0;
    while (f.out().fNumberofFuel > 0 && steps < 360000) {
        f.update();
        ++steps;
    }
    return steps * 0.01 / 60;
}

// Largest angle of attack in slow flight at full back stick (5 km, Mach 0.3, idle).
double slowFlightAlpha() {
    Fleet f(1);
    f.init(0, startState(5000, 0.3));
    f.joy(0, 160, 0, 0);
    double best = 0;
    for (int k = 0; k < 1000; ++k) {
        f.update();
        best = std::max(best, f.out().fAttackAngle);
    }
    return best;
}

// Altitude change over 10 s of neutral stick (1 g) at the trim throttle of the start state.
double trimAltitudeDrift() {
    Fleet f(1);
    f.init(0, startState());
    const double h0 = f.out().fAltitude;
    f.joy(0, 0, 0, f.out().fThrottle);
    double worst = 0;
    for (int k = 0; k < 1000; ++k) {
        f.update();
        worst = std::max(worst, std::fabs(f.out().fAltitude - h0));
    }
    return worst;
}

struct Figure {
    const char* name;
    std::function<double()> fly;
    double lo, hi;
};

TEST(AeroCoreEnvelope, FiguresOfAnF16ClassFighter) {
    const std::vector<Figure> table = {
        {"level trim at 10 km / Mach 0.8: altitude drift over 10 s (m)", trimAltitudeDrift, 0, 3},
        {"full back stick: normal load (g)", [] { return loadAtFullStick(160); }, 8.1, 9.9},
        {"full forward stick: normal load (g)", [] { return loadAtFullStick(-80); }, -3.3, -2.7},
        {"full roll stick: roll rate (deg/s)", maxRollRate, 270, 320},
        {"top speed at 11.5 km (Mach)", [] { return topMach(11500, 1.9, 240); }, 1.8, 2.2},
        {"top speed at 100 m (Mach)", [] { return topMach(100, 1.1, 120); }, 1.08, 1.32},
        {"ceiling (m)", ceiling, 13500, 16500},
        {"instantaneous turn at 1000 m (deg/s)", instantaneousTurn, 23.4, 28.6},
        {"sustained turn at 1000 m (deg/s)", sustainedTurn, 16.2, 19.8},
        {"full afterburner: minutes until 2240 kg are gone", afterburnerMinutes, 3, 15},
        {"slow flight, full back stick: angle of attack (deg)", slowFlightAlpha, 35, 45},
    };
    for (const Figure& f : table) {
        const double v = f.fly();
        std::printf("  %-58s %10.3f  [%g, %g]\n", f.name, v, f.lo, f.hi);
        EXPECT_GE(v, f.lo) << f.name;
        EXPECT_LE(v, f.hi) << f.name;
    }
}

}  // namespace
