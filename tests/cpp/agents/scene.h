// A hand-made engagement for the agent tests: fighters built on a chosen course (module
// constants configured to match), each with its own flight record, placed in the local frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agents/ActorKit.h"
#include "geo/GeoFrames.h"
#include "scene_kit.h"

namespace agents_test {

using namespace skyrook;

struct Scene {
    std::shared_ptr<InitialData> data;
    std::vector<std::unique_ptr<FighterAgent>> fighters;

    // `tweak` edits the configuration before the fighters are built.
    template <typename Tweak>
    Scene(int course, bool fully_combat, Tweak tweak) {
        configure_scenario(course, GameSet(course));
        data = std::make_shared<InitialData>(GameSet(course), std::vector<int>{0, 0, 0, 0});
        data->fully_combat = fully_combat;
        tweak(*data);
        fighters = test_support::two_versus_two(data);
        // Everybody 10 km up, 20 km apart, unless a test moves them.
        for (int i = 0; i < 4; ++i) place(i, {0, 20000.0 * i, -10000});
        for (auto& f : fighters) {
            for (auto& m : f->missiles_close) m->missile_reset();
            for (auto& m : f->missiles_mid) m->missile_reset();
        }
    }
    explicit Scene(int course = 0, bool fully_combat = false)
        : Scene(course, fully_combat, [](InitialData&) {}) {}
    ~Scene() { configure_scenario(0, GameSet(0)); }

    FighterAgent& f(int i) { return *fighters[i]; }

    // Fighter i at a local North-East-Down point with an attitude in degrees.
    void place(int i, geo::Vec3 ned, double yaw = 0, double pitch = 0, double roll = 0) {
        test_support::place(*fighters[i]->fc_data, ned, yaw, pitch, roll);
    }
    geo::Vec3 ned_of(int i) const {
        const OutMsg& o = *fighters[i]->fc_data;
        return geo::wgs84ToNED(o.fLatitude, o.fLongitude, o.fAltitude);
    }
};

// The aim point of a missile in the local frame.
inline geo::Vec3 aim_ned(const MissileAgent& m) {
    return geo::wgs84ToNED(m.target_latitude, m.target_longitude, m.target_altitude);
}

// Sets a missile's last output to a local point and a state, and ned_Pos to match.
inline void put_missile(MissileAgent& m, geo::Vec3 ned, double state) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);
    m.dataout.M_LONGITUDE = lla[0];
    m.dataout.M_LATITUDE = lla[1];
    m.dataout.M_ALTITUDE = lla[2];
    m.dataout.M_STATE = state;
    m.ned_Pos = geo::wgs84ToNED(lla[1], lla[0], lla[2]);
}

// Sets the aim point to a local point.
inline void put_aim(MissileAgent& m, geo::Vec3 ned) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);
    m.target_longitude = lla[0];
    m.target_latitude = lla[1];
    m.target_altitude = lla[2];
}

inline void expect_near3(const geo::Vec3& a, const geo::Vec3& b, double tol = 1e-6) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << "component " << k;
}

}  // namespace agents_test
