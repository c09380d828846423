// A two-versus-two world on the real flight model, with helpers that put a fighter's flight
// record at a chosen place and attitude, so that a phase can be run on a hand-set state.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "geo/GeoFrames.h"
#include "world/BattleSpace.h"

namespace worldtest {

using namespace skyrook;

inline std::shared_ptr<InitialData> config(int course = 0, bool fully_combat = false) {
    auto d = std::make_shared<InitialData>(GameSet(course), std::vector<int>{0, 0, 0, 0});
    d->fully_combat = fully_combat;
    return d;
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<World>(config());
        world->reset();
        // Far apart on an east-west line at 5 km, level, heading north: nothing in a gun
        // envelope, no collision, no limit exceeded.
        for (int i = 0; i < world->fighter_count(); ++i) place(i, {0, 20000.0 * i, -5000});
        // Each fighter's target as the environment sets it before a step: the first enemy.
        for (int i = 0; i < world->fighter_count(); ++i)
            world->fighters[i]->target_index = i < world->num_blue ? world->num_blue : 0;
    }

    World& w() { return *world; }
    OutMsg& out(int i) { return *world->fighters[i]->fc_data; }
    CombatMsg& combat(int i) { return *world->fighters[i]->combat_data; }
    ControlAction& action(int i) { return *world->fighters[i]->action; }

    // Fighter i at a local North-East-Down position with yaw and pitch (degrees); every other
    // field of its record is cleared except a cruise Mach number.
    void place(int i, geo::Vec3 ned, double yaw = 0, double pitch = 0) {
        OutMsg& o = out(i);
        o = OutMsg{};
        const geo::Vec3 lla = geo::ned_to_wgs84(ned, world->originLatitude, world->originLongitude,
                                                world->originAltitude);
        o.fLongitude = lla[0];
        o.fLatitude = lla[1];
        o.fAltitude = lla[2];
        o.fYawAngle = yaw;
        o.fPitchAngle = pitch;
        o.fMachNumber = 0.8;
    }
    // Fighter i at an offset (north, east, down, metres) in fighter j's own local frame, with
    // its own yaw and pitch.
    void near(int i, int j, geo::Vec3 ned, double yaw = 0, double pitch = 0) {
        const OutMsg o = out(j);
        const geo::Vec3 lla = geo::ned_to_wgs84(ned, o.fLatitude, o.fLongitude, o.fAltitude);
        OutMsg& r = out(i);
        r = OutMsg{};
        r.fLongitude = lla[0];
        r.fLatitude = lla[1];
        r.fAltitude = lla[2];
        r.fYawAngle = yaw;
        r.fPitchAngle = pitch;
        r.fMachNumber = 0.8;
    }
    // The distance between two fighters as the combat resolution measures it.
    double distance(int i, int j) {
        const geo::Vec3 v = geo::wgs84ToNED(out(i).fLatitude, out(i).fLongitude, out(i).fAltitude,
                                            out(j).fLatitude, out(j).fLongitude, out(j).fAltitude);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    std::unique_ptr<World> world;
};

}  // namespace worldtest
