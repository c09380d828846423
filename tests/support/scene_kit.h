// Pieces shared by the hand-made scenes of the tests and benchmarks: a flight record put at a
// local North-East-Down point, the four fighters of a 2-vs-2 engagement, and the engagement the
// observation benchmarks measure.
#pragma once

#include <memory>
#include <vector>

#include "agents/ActorKit.h"
#include "geo/GeoFrames.h"
#include "world/BattleSpace.h"

namespace skyrook::test_support {

// A flight record at a local North-East-Down point with an attitude in degrees.
inline void place(OutMsg& o, const geo::Vec3& ned, double yaw = 0, double pitch = 0,
                  double roll = 0) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);
    o.fLongitude = lla[0];
    o.fLatitude = lla[1];
    o.fAltitude = lla[2];
    o.fYawAngle = yaw;
    o.fPitchAngle = pitch;
    o.fRollAngle = roll;
}

// Blue 0 and 1, red 2 and 3, built in that order on one configuration.
inline std::vector<std::unique_ptr<FighterAgent>> two_versus_two(
    const std::shared_ptr<InitialData>& data) {
    std::vector<std::unique_ptr<FighterAgent>> fighters;
    for (int i = 0; i < 4; ++i) {
        fighters.push_back(std::make_unique<FighterAgent>(i, data));
        fighters[i]->side = i < 2 ? 0 : 1;
    }
    return fighters;
}

// The engagement of the observation benchmarks, in which every branch of the builders carries
// values: blue 2 km north heading south, red 2 km south heading north, 1 km apart in each pair,
// all 2 degrees nose up and 5 degrees left wing down with the given north velocity and Mach
// number; sensor limits that take in everybody, and every radar's AWACS picture listing the
// other three at their true positions.
inline void set_observed_engagement(World& w, double north_velocity, double mach) {
    InitialData::class_sensors = {30, 30, 5000, 40000};
    const geo::Vec3 at[4] = {
        {2000, 500, -10000}, {2000, -500, -10000}, {-2000, 500, -10000}, {-2000, -500, -10000}};
    for (int i = 0; i < 4; ++i) {
        OutMsg& o = *w.fighters[i]->fc_data;
        place(o, at[i], i < 2 ? 180 : 0, 2.0, -5.0);
        o.fNorthVelocity = north_velocity;
        o.fMachNumber = mach;
    }
    for (int i = 0; i < 4; ++i) {
        Radar* r = w.fighters[i]->radar.get();
        if (!r) continue;
        r->AWACS_index.clear();
        r->AWACS_LLA.clear();
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            const OutMsg& o = *w.fighters[j]->fc_data;
            r->AWACS_index.push_back(j);
            r->AWACS_LLA.push_back({o.fLongitude, o.fLatitude, o.fAltitude});
        }
    }
}

}  // namespace skyrook::test_support
