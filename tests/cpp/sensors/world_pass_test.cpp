// The sensor pass as the world runs it, before the ticks of World::step: the first pass of a
// round, the lists a round reset replaces, and no allocation once the lists have their size.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "geo/GeoFrames.h"
#include "world/BattleSpace.h"

using namespace skyrook;
using namespace sensors_test;

namespace {

struct WorldPass : ::testing::Test {
    std::unique_ptr<World> world;

    void SetUp() override {
        auto data = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
        world = std::make_unique<World>(data);
        world->reset();
        // Blue 0 and red 2 face each other 10 km apart; 1 and 3 far off to the east.
        place(0, {0, 0, -5000}, 0);
        place(1, {0, 200000, -5000}, 0);
        place(2, {10000, 0, -5000}, 180);
        place(3, {10000, 200000, -5000}, 180);
        f(0).target_index = 2;
        f(2).target_index = 0;
    }
    FighterAgent& f(int i) { return *world->fighters[i]; }
    Radar& radar(int i) { return *world->fighters[i]->radar; }
    void place(int i, geo::Vec3 ned, double yaw) {
        OutMsg& o = *world->fighters[i]->fc_data;
        const geo::Vec3 lla = geo::ned_to_wgs84(ned, world->originLatitude, world->originLongitude,
                                                world->originAltitude);
        o.fLongitude = lla[0];
        o.fLatitude = lla[1];
        o.fAltitude = lla[2];
        o.fYawAngle = yaw;
        o.fPitchAngle = 0;
        o.fRollAngle = 0;
    }
};

// Blue's turn comes before red has searched in this round: no lock-on for blue from red; red
// gets blue's fresh contact. From the next pass on both are warned.
TEST_F(WorldPass, FirstPassOfARound) {
    world->step(0);
    EXPECT_EQ(radar(0).radar_list.items(), std::vector<int>{2});
    EXPECT_EQ(radar(2).radar_list.items(), std::vector<int>{0});
    EXPECT_EQ(radar(0).alert_radar, 0);
    EXPECT_EQ(radar(2).alert_radar, 1);
    world->step(0);
    EXPECT_EQ(radar(0).alert_radar, 1);
    EXPECT_EQ(radar(2).alert_radar, 1);
}

TEST_F(WorldPass, RoundResetReplacesTheLists) {
    world->step(0);
    const auto held = radar(0).radar_list.shared();
    const auto held_awacs = radar(0).AWACS_index.shared();
    world->reset();
    EXPECT_NE(radar(0).radar_list.shared(), held);
    EXPECT_TRUE(radar(0).radar_list.empty());
    EXPECT_TRUE(radar(0).AWACS_index.empty());
    EXPECT_EQ(*held, std::vector<int>{2});
    EXPECT_EQ(held_awacs->size(), 3u);
}

TEST_F(WorldPass, SensorPassAllocatesNothingOnceTheListsHaveTheirSize) {
    world->step(0);
    world->step(0);
    EXPECT_EQ(allocations_of([&] { world->step(0); }), 0);
}

}  // namespace
