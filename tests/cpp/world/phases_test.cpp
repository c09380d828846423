// The sensor pass and the missile phase as the tick loop drives them: one sensor pass per
// environment step in fighter order, none under fully_combat, the AWACS timing, launches flown
// in the tick that accepts them and the missiles of destroyed fighters stepped on.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

using namespace worldtest;

// Blue 0 and red 2 nose to nose 5 km apart, each the other's target; the other two far away.
class FacingTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        place(0, {0, 0, -5000}, 0);
        place(2, {5000, 0, -5000}, 180);
        w().fighters[0]->target_index = 2;
        w().fighters[2]->target_index = 0;
        // The missiles on the rail as their last stepping left them: at the launcher, along
        // its nose (the seekers look from there).
        for (int i : {0, 2})
            for (auto& m : w().fighters[i]->missiles_close) {
                m->dataout.M_LONGITUDE = out(i).fLongitude;
                m->dataout.M_LATITUDE = out(i).fLatitude;
                m->dataout.M_ALTITUDE = out(i).fAltitude;
                m->dataout.M_YAW = -out(i).fYawAngle * std::numbers::pi / 180;
            }
    }
    Radar& radar(int i) { return *w().fighters[i]->radar; }
};

TEST_F(FacingTest, LockWarningSeesEarlierRadarsOfThisPassAndLaterOnesOfTheLast) {
    // First pass of the round: blue looks at the red radar before red has searched.
    EXPECT_EQ(w().step(0), 0);
    EXPECT_EQ(radar(0).radar_list, std::vector<int>{2});
    EXPECT_EQ(radar(2).radar_list, std::vector<int>{0});
    EXPECT_EQ(radar(0).alert_radar, 0);
    EXPECT_EQ(radar(2).alert_radar, 1);
    // The next pass finds red's list of the previous one.
    w().step(0);
    EXPECT_EQ(radar(0).alert_radar, 1);
    EXPECT_EQ(radar(2).alert_radar, 1);
}

TEST_F(FacingTest, StepOfNoTicksStillRefreshesTheSensors) {
    for (long ticks : {0L, -3L}) {
        radar(0).radar_list.clear();
        w().fighters[0]->missiles_close[1]->seeker.target_list.clear();
        EXPECT_EQ(w().step(ticks), 0);
        EXPECT_EQ(radar(0).radar_list, std::vector<int>{2}) << ticks;
        // The seekers of the missiles on the rail look along the launcher's nose.
        EXPECT_EQ(w().fighters[0]->missiles_close[1]->seeker.target_list, std::vector<int>{2});
    }
}

TEST_F(FacingTest, LaunchAcceptedInATickIsFlownInThatTick) {
    FighterAgent& f = *w().fighters[0];
    f.action->fire_missile = 1;
    EXPECT_EQ(w().step(1), 1);
    EXPECT_EQ(f.missiles_close_count, 1);
    EXPECT_FALSE(f.missile_close_cd);
    EXPECT_EQ(f.action->fire_missile, 0);  // taken by the missile's stepping
    const MissileAgent& m = *f.missiles_close[0];
    EXPECT_EQ(m.launch_num, 1);
    EXPECT_EQ(m.state, 1.0);
    EXPECT_EQ(m.dataout.M_STATE, 1.0);
    for (std::size_t k = 1; k < f.missiles_close.size(); ++k)
        EXPECT_EQ(f.missiles_close[k]->state, 0.0) << k;
}

TEST(WorldPhases, FullyCombatRunsNoSensorPass) {
    World w(config(0, true));
    w.reset();  // fighters without radar: no radar is touched
    for (int i = 0; i < w.fighter_count(); ++i) {
        ASSERT_EQ(w.fighters[i]->radar, nullptr);
        w.fighters[i]->target_index = i < w.num_blue ? w.num_blue : 0;
    }
    Seeker& s = w.fighters[1]->missiles_close[0]->seeker;
    s.target_list = {3};
    EXPECT_EQ(w.step(10), 10);
    EXPECT_EQ(s.target_list, std::vector<int>{3});  // never refreshed
}

TEST(WorldPhases, FullyCombatTurnedOffLaterFindsFightersWithoutRadar) {
    World w(config(0, true));
    w.reset();
    w.initial_data->fully_combat = false;
    w.time_count = 9;
    EXPECT_THROW(w.reset(), AttributeError);  // at the first radar reset
    EXPECT_EQ(w.time_count, 0);               // the steps before it are done
    EXPECT_EQ(w.fighters[3]->missiles_close[0]->state, 0);
    EXPECT_THROW(w._update_radar(), AttributeError);
    EXPECT_THROW(w.step(1), AttributeError);
    EXPECT_EQ(w.time_count, 0);
}

struct AwacsCase {
    const char* name;
    long ticks;      // per step
    long until;      // steps are run while time_count is below this
    std::vector<long> refreshed;  // time_count at the start of the steps that refresh
};

void PrintTo(const AwacsCase& c, std::ostream* os) { *os << c.name; }

class AwacsTest : public WorldTest, public ::testing::WithParamInterface<AwacsCase> {};

TEST_P(AwacsTest, PictureIsRefreshedOnStepsStartingAtMultiplesOf500) {
    const AwacsCase& c = GetParam();
    LiveList<int>& picture = w().fighters[0]->radar->AWACS_index;
    std::vector<long> refreshed;
    while (w().time_count < c.until) {
        const long start = w().time_count;
        picture = {99};  // gone after a refresh
        w().step(c.ticks);
        if (picture.empty() || picture[0] != 99) refreshed.push_back(start);
    }
    EXPECT_EQ(refreshed, c.refreshed);
}

INSTANTIATE_TEST_SUITE_P(
    Timing, AwacsTest,
    ::testing::Values(AwacsCase{"ten_ticks", 10, 1010, {0, 500, 1000}},
                      AwacsCase{"three_ticks", 3, 1503, {0, 1500}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldPhases, MissilesOfADestroyedFighterAreSteppedOn) {
    World w(config(0, true));
    w.reset();
    for (int i = 0; i < w.fighter_count(); ++i)
        w.fighters[i]->target_index = i < w.num_blue ? w.num_blue : 0;
    FighterAgent& f = *w.fighters[1];
    f.action->fire_missile = 1;
    w.step(1);
    ASSERT_EQ(f.missiles_close[0]->state, 1.0);
    // Fighter 1 is shot down: its missiles go on.
    f.combat_data->bloods = Num(0);
    w._update_combat();
    ASSERT_FALSE(f.combat_data->survive_info);
    const OutMsg frozen = *f.fc_data;
    for (int t = 0; t < 5; ++t) {
        const MissileDataOut flying = f.missiles_close[0]->dataout;
        w.step(1);
        EXPECT_EQ(f.missiles_close[0]->state, 1.0) << t;
        EXPECT_NE(f.missiles_close[0]->dataout.M_LATITUDE, flying.M_LATITUDE) << t;
        EXPECT_GT(f.missiles_close[0]->dataout.TIME_FIRE, flying.TIME_FIRE) << t;
        // The missiles on the rail ride with the frozen launcher.
        EXPECT_EQ(f.missiles_close[1]->dataout.M_LATITUDE, frozen.fLatitude) << t;
        EXPECT_EQ(f.missiles_close[1]->dataout.M_ALTITUDE, frozen.fAltitude) << t;
    }
}

}  // namespace
