// A hand-placed 2-vs-2 engagement for the sensor tests: blue 0 and 1, red 2 and 3, built on a
// chosen course, each fighter with its own flight record and its missiles on their racks.
// Fighters are placed in the local North-East-Down frame; missiles through their dataout
// record and their state.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "agents/ActorKit.h"
#include "geo/GeoFrames.h"
#include "scene_kit.h"
#include "sensors/Contact.h"

namespace sensors_test {

using namespace skyrook;

inline constexpr double kDegToRad = std::numbers::pi / 180.0;
inline constexpr int kWVR = 0;
inline constexpr int kBVR = 1;

struct Scene {
    std::shared_ptr<InitialData> data;
    std::vector<std::unique_ptr<FighterAgent>> fighters;

    explicit Scene(int course = kWVR) {
        configure_scenario(course, GameSet(course));
        data = std::make_shared<InitialData>(GameSet(course), std::vector<int>{0, 0, 0, 0});
        fighters = test_support::two_versus_two(data);
        // Everybody level, heading north, 10 km up and 300 km apart on an east-west line: far
        // beyond every sensor until a test moves them.
        for (int i = 0; i < 4; ++i) place(i, {0, 300000.0 * i, -10000});
    }
    ~Scene() { configure_scenario(kWVR, GameSet(kWVR)); }

    FighterAgent& f(int i) { return *fighters[i]; }
    Radar& radar(int i) { return *fighters[i]->radar; }
    FighterList all() const { return FighterList(fighters); }

    // Fighter i at a local point with an attitude in degrees.
    void place(int i, geo::Vec3 ned, double yaw = 0, double pitch = 0, double roll = 0) {
        test_support::place(*fighters[i]->fc_data, ned, yaw, pitch, roll);
    }
    void kill(int i) { fighters[i]->combat_data->survive_info = false; }

    // The bearing of fighter j seen from fighter i, computed afresh.
    Contact bearing(int i, int j) const {
        return _solve_ele_azi_dis(*fighters[i]->fc_data, *fighters[j]->fc_data);
    }

    // One sensor pass in the world's order: fighter after fighter, its contacts, warnings and
    // AWACS picture, then the seekers of its short-range and its medium-range missiles.
    void pass(long long time_count = 10) {
        const FighterList fs = all();
        for (auto& f : fighters) {
            f->radar->explore_function(*f, fs);
            f->radar->alert_function(*f, fs);
            f->radar->AWACS_function(*f, fs, time_count);
            for (auto& m : f->missiles_close) m->seeker.explore_function(*m, *f, fs);
            for (auto& m : f->missiles_mid) m->seeker.explore_function(*m, *f, fs);
        }
    }
};

// A missile's last output at a local point with an attitude (radians, as the model gives it),
// and its state.
inline void put_missile(MissileAgent& m, geo::Vec3 ned, double state, double m_yaw = 0,
                        double m_pitch = 0, double m_roll = 0) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);
    m.dataout.M_LONGITUDE = lla[0];
    m.dataout.M_LATITUDE = lla[1];
    m.dataout.M_ALTITUDE = lla[2];
    m.dataout.M_YAW = m_yaw;
    m.dataout.M_PITCH = m_pitch;
    m.dataout.M_ROLL = m_roll;
    m.dataout.M_STATE = state;
    m.state = Num(state);
}

// Every count equals the length of its lists; the parallel lists have one length.
inline void expect_consistent(const Radar& r) {
    EXPECT_EQ(std::size_t(r.alert_radar), r.alert_radar_pitch.size());
    EXPECT_EQ(std::size_t(r.alert_radar), r.alert_radar_yaw.size());
    EXPECT_EQ(std::size_t(r.alert_close_missile), r.alert_close_pitch.size());
    EXPECT_EQ(std::size_t(r.alert_close_missile), r.alert_close_yaw.size());
    EXPECT_EQ(std::size_t(r.alert_mid_missile), r.alert_mid_pitch.size());
    EXPECT_EQ(std::size_t(r.alert_mid_missile), r.alert_mid_yaw.size());
    EXPECT_EQ(r.AWACS_index.size(), r.AWACS_LLA.size());
    EXPECT_EQ(r.AWACS_index.size(), r.AWACS_vel.size());
}
inline void expect_consistent(const Seeker& s) {
    EXPECT_EQ(s.target_list.size(), s.target_pitch_list.size());
    EXPECT_EQ(s.target_list.size(), s.target_yaw_list.size());
    EXPECT_EQ(s.target_list.size(), s.target_distance_list.size());
}

using Ints = std::vector<int>;

}  // namespace sensors_test
