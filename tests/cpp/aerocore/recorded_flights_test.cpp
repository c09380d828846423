// Recorded flights: the modes whose commands go straight to the load factor, the bank or the
// roll rate (stick and throttle, normal and lateral load, g and roll rate, and the mixed
// autopilot's channels that do not hold a flight path and a direction together) must give the
// very bits they gave when these records were taken. A change of the path-and-direction holds,
// or any other change of the model, must not move them: other figures (missile envelopes
// measured against fighters in these modes) rely on them.
//
// Each case flies one fighter through the pool from a set start with a set sequence of
// commands and hashes every published record (FNV-1a, 64 bits, over the 416 bytes of each
// step's OutMsg and its status byte). A deliberate change of these modes re-records the values.
//
// The path holds (mode 1, and the mixed autopilot's path-based longitudinal codes under every
// lateral code, out-of-range codes included) are recorded the same way, flown on an object of
// its own with the model's command records (as the pool passes them, without the pool's
// message for an out-of-range code): their figures stand in docs/flight_model.md, and a change
// of those holds that is not meant shows here as well as in the page's figures. A deliberate
// change of the path holds re-records these values only.
#include <gtest/gtest.h>

#include <cstdint>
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

struct Fnv64 {
    uint64_t h = 1469598103934665603ULL;
    void add(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k) {
            h ^= b[k];
            h *= 1099511628211ULL;
        }
    }
};

struct Phase {
    std::function<void(Fleet&)> command;
    double seconds;
};

struct Recorded {
    std::string name;
    InitMsg start;
    std::vector<Phase> phases;
    uint64_t hash;
};

uint64_t flightHash(const Recorded& c) {
    Fleet f(1);
    f.init(0, c.start);
    Fnv64 h;
    h.add(&f.out(), sizeof(OutMsg));
    for (const Phase& p : c.phases) {
        p.command(f);
        const int steps = static_cast<int>(p.seconds * 100 + 0.5);
        for (int k = 0; k < steps; ++k) {
            f.update();
            h.add(&f.out(), sizeof(OutMsg));
            const bool err = f.err();
            h.add(&err, 1);
        }
    }
    return h.h;
}

TEST(AeroCoreRecordedFlights, ModesWithoutPathAndDirectionHoldsKeepTheirBits) {
    const std::vector<Recorded> cases = {
        {"mode 0: Blue_0's start, pull, roll and push", worldStart(0),
         {{[](Fleet& f) { f.joy(0, 40, 20, 100); }, 6},
          {[](Fleet& f) { f.joy(0, -60, -40, 30, 200); }, 6},
          {[](Fleet& f) { f.joy(0, 160, 0, 0); }, 8}},
         0x5571e6c5a4220279ULL},
        {"mode 0: Red_0's start, slow flight at full back stick", worldStart(2),
         {{[](Fleet& f) { f.joy(0, 160, 5, 0); }, 20}, {[](Fleet& f) { f.joy(0, 0, 0, 100); }, 10}},
         0xad524ce98941f202ULL},
        {"mode 2: banked pull and a speed hold", worldStart(0),
         {{[](Fleet& f) { f.normalLateral(0, 5, -70, 0, 300); }, 10},
          {[](Fleet& f) { f.normalLateral(0, -1, 20, 0.5, 150); }, 8},
          {[](Fleet& f) { f.normalLateral(0, 2, 170, -0.3, 380); }, 10}},
         0xb84ed63fcfa6f85aULL},
        {"mode 2: low and fast", startState(1500, 0.95, 120),
         {{[](Fleet& f) { f.normalLateral(0, 8, 80, 0, 400); }, 8},
          {[](Fleet& f) { f.normalLateral(0, 1, 0, 0, 90); }, 20}},
         0x567bc80f86d61eb5ULL},
        {"mode 3: g and roll rate", worldStart(2),
         {{[](Fleet& f) { f.gRoll(0, 6, 120, 90); }, 3},
          {[](Fleet& f) { f.gRoll(0, -2.5, -200, 60); }, 4},
          {[](Fleet& f) { f.gRoll(0, 9, 0, 100); }, 15}},
         0xa88565fcc9770c84ULL},
        {"mode 3: high and supersonic", startState(12000, 1.4, -60),
         {{[](Fleet& f) { f.gRoll(0, 4, 30, 100); }, 10}, {[](Fleet& f) { f.gRoll(0, 1, 0, 20); }, 20}},
         0x032e66644cf3f897ULL},
        {"mode 4: load factor, bank and throttle", worldStart(0),
         {{[](Fleet& f) { f.mixed(0, 5, 0.3, 2, -0.3, 1, 0.9); }, 10},
          {[](Fleet& f) { f.mixed(0, 6, 0.4, 1, 0.2, 1, 0.4); }, 10}},
         0x22f4c2636f7903f7ULL},
        {"mode 4: path pitch and altitude with bank and roll-rate holds", worldStart(2),
         {{[](Fleet& f) { f.mixed(0, 2, -30 / 90.0, 2, 40 / 180.0, 0, 0.0); }, 12},
          {[](Fleet& f) { f.mixed(0, 0, 0.1, 1, 0.1, 0, 0.3); }, 12},
          {[](Fleet& f) { f.mixed(0, 4, -0.2, 2, -0.5, 1, 0.2); }, 12}},
         0xbaa9271843d1fda7ULL},
        {"mode 4: pitch rate and load factor with the heading and track holds", worldStart(0),
         {{[](Fleet& f) { f.mixed(0, 3, 0.1, 0, 0.5, 0, 0.0); }, 6},
          {[](Fleet& f) { f.mixed(0, 5, 0.0, 3, -0.5, 0, 0.0); }, 15}},
         0x4d575e69a9dd15f2ULL},
    };
    for (const Recorded& c : cases) {
        const uint64_t got = flightHash(c);
        EXPECT_EQ(got, c.hash) << c.name << ": the flight now hashes to 0x" << std::hex << got;
    }
}

// ---- the path holds ----

struct ObjectPhase {
    std::function<void(FighterModel&)> command;  // one command operation, every step
    int mode;                                   // ApplyMode's code
    double seconds;
};

struct RecordedPath {
    std::string name;
    InitMsg start;
    std::vector<ObjectPhase> phases;
    uint64_t hash;
};

uint64_t objectHash(FighterModel& f, const RecordedPath& c) {
    f.Initialize(&c.start);
    OutMsg o{};
    const bool err0 = f.Output(&o);
    Fnv64 h;
    h.add(&o, sizeof o);
    h.add(&err0, 1);
    for (const ObjectPhase& p : c.phases) {
        const int steps = static_cast<int>(p.seconds * 100 + 0.5);
        for (int k = 0; k < steps; ++k) {
            p.command(f);
            f.ApplyMode(p.mode);
            const bool err = f.Output(&o);
            h.add(&o, sizeof o);
            h.add(&err, 1);
        }
    }
    return h.h;
}

ObjectPhase velocity(double speed, double path_pitch, double heading, double seconds) {
    return {[=](FighterModel& f) {
                f.CommandVelTrajectoryAngle(speed, 2, path_pitch, heading, true);
            },
            1, seconds};
}

// One phase of the mixed autopilot: record codes, the longitudinal and lateral values, and the
// speed held by the throttle (thrust code 1) or, when negative, the throttle -speed (code 2).
ObjectPhase mixed(int lon, float lon_value, int lat, float lat_value, float speed, double seconds) {
    const MixedCommand m = aerotest::mixedRecord(lon, lon_value, lat, lat_value,
                                                 speed >= 0 ? 1 : 2, speed >= 0 ? speed : -speed);
    return {[m](FighterModel& f) { f.CommandAutopilotMix(m); }, 4, seconds};
}

// Every path-based longitudinal code in turn under one lateral code, then a climb beyond the
// envelope (the low-speed protection) and a slow order.
std::vector<ObjectPhase> pathCodes(int lat, float lat_a, float lat_b) {
    return {mixed(1, 11500, lat, lat_a, 260, 12), mixed(2, -40, lat, lat_b, 240, 10),
            mixed(3, 25, lat, lat_a, -90, 10),    mixed(5, 200, lat, lat_b, 200, 10),
            mixed(0, 0, lat, lat_a, 300, 10),     mixed(3, 85, lat, lat_a, 350, 30),
            mixed(2, 200, lat, lat_b, 90, 20)};
}

TEST(AeroCoreRecordedFlights, PathHoldsKeepTheirBits) {
    const std::vector<RecordedPath> cases = {
        {"mode 1: Blue_0's start, climb, dive with a turn, a zoom beyond the envelope",
         worldStart(0),
         {velocity(250, 10, 90, 15), velocity(300, -45, -120, 15), velocity(350, 80, -120, 40)},
         0x8efc36181613e37eULL},
        {"mode 1: low and slow, a steep climb ordered at 90 m/s", startState(3000, 0.45, 30),
         {velocity(90, 60, 30, 40), velocity(200, -20, 170, 20)},
         0x452fae8a2bdc2951ULL},
        {"mode 1: a vertical dive with a turn, the pull-out with another",
         startState(10000, 0.5, 0),
         {velocity(200, -90, 30, 25), velocity(250, 0, 150, 20)},
         0xe4bdaedb1dc0e35fULL},
        {"mode 4: path codes with the heading hold", worldStart(2), pathCodes(1, 60, -150),
         0xd6e1acdb0ca087a2ULL},
        {"mode 4: path codes with the roll-rate hold", worldStart(0), pathCodes(2, 0, 20),
         0x157348186dbda82aULL},
        {"mode 4: path codes with the bank hold", worldStart(2), pathCodes(3, 60, -45),
         0xb4a87295d83a012cULL},
        {"mode 4: path codes with the track hold", worldStart(0), pathCodes(4, 90, -170),
         0x16a48962a3064cd9ULL},
        {"mode 4: path codes with an out-of-range lateral code", startState(6000, 0.6, 45),
         pathCodes(0, 0, 0), 0xdb518e5d71052734ULL},
    };
    FighterModel* f = standalone();
    for (const RecordedPath& c : cases) {
        const uint64_t got = objectHash(*f, c);
        EXPECT_EQ(got, c.hash) << c.name << ": the flight now hashes to 0x" << std::hex << got;
    }
}

}  // namespace
