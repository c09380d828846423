// The flight update (command limits and scaling, the pool's tables, the NaN guard, frozen dead
// fighters), the round reset and the tick loop, on the real flight model.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

using namespace worldtest;

// One command vector for a single fighter with the values expected in rows 0 and 1. Rows 2 and 3
// have no field here because u[2] and u[3] are expected to arrive unscaled.
struct ScaleCase {
    const char* name;
    double u[4];
    double row0, row1;  // action_u rows 0 and 1 after scaling (the pool's cmd3 and cmd1)
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class ScaleTest : public WorldTest, public ::testing::WithParamInterface<ScaleCase> {};

// action_u is indexed by command first and fighter second, so column 1 holds the four commands of
// fighter 1.
TEST_P(ScaleTest, CommandsAreScaledForThePool) {
    const ScaleCase& c = GetParam();
    for (int j = 0; j < 4; ++j) action(1).u[j] = c.u[j];
    w()._update_fighter();
    EXPECT_DOUBLE_EQ(w().action_u[0][1], c.row0);
    EXPECT_DOUBLE_EQ(w().action_u[1][1], c.row1);
    EXPECT_DOUBLE_EQ(w().action_u[2][1], c.u[2]);
    EXPECT_DOUBLE_EQ(w().action_u[3][1], c.u[3]);
}

// The row 0 values follow 2 * u0 - 1: 0.5 gives 0, and -1 gives -3, because the limit on u0 is -1
// and not 0. Row 1 rests at -0.5 for u1 = 0 and rises by 1.5 * u1, so 0.5 gives 0.25. Downwards
// the full deflection takes off just 0.5, which ends at -1 where the upward slope would have given
// -2.
INSTANTIATE_TEST_SUITE_P(
    Scaling, ScaleTest,
    ::testing::Values(ScaleCase{"default_command", {1, 0, 0, 0}, 1.0, -0.5},
                      ScaleCase{"u0_zero", {0, 0, 0, 0}, -1, -0.5},
                      ScaleCase{"u0_half", {0.5, 0, 0, 0}, 0, -0.5},
                      ScaleCase{"u0_minus_one_not_limited", {-1, 0, 0, 0}, -3, -0.5},
                      ScaleCase{"u1_one", {1, 1, 0, 0}, 1, 1},
                      ScaleCase{"u1_minus_one", {1, -1, 0, 0}, 1, -1},
                      ScaleCase{"u1_half", {1, 0.5, 0.3, -0.2}, 1, 0.25}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits are written back into the fighter's own action, so whoever reads u after the update
// sees -1 where -7 was set.
TEST_F(WorldTest, CommandsBeyondTheUnitRangeAreClampedInPlace) {
    const double u[4] = {1.5, -7, 1, -1};
    for (int j = 0; j < 4; ++j) action(0).u[j] = u[j];
    // NaN compares false with both limits, so clamping by comparison leaves it alone, and the
    // scaling of row 0 carries it on into column 2.
    action(2).u[0] = std::nan("");
    w()._update_fighter();
    const double want[4] = {1, -1, 1, -1};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(double(action(0).u[j]), want[j]) << j;
    EXPECT_TRUE(std::isnan(double(action(2).u[0])));  // not clamped, reaches the pool as it is
    EXPECT_TRUE(std::isnan(w().action_u[0][2]));
}

// The update also works on a world that has had no reset. A column written from the default
// command would hold 1 in row 0, so the 0.0 from column 4 on shows that those places were left
// alone.
TEST_F(WorldTest, TablesHandedToThePoolCoverTheFightersOnly) {
    w()._update_fighter();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w().fighters_modes[0][i], 0);
    for (int i = 4; i < World::kMax; ++i) {
        EXPECT_EQ(w().action_u[0][i], 0.0);
        EXPECT_TRUE(w().survive_list[i]);
    }
    for (bool e : w().errs_list) EXPECT_FALSE(e);
}

// Row 0 takes the mode itself and rows 1 to 3 take the three sub-modes in order, here 4 and then
// 2, 1, 1.
TEST_F(WorldTest, MixedModeTakesItsSubModesAndKeepsThemAfterwards) {
    FighterAgent& f = *w().fighters[3];
    f.control_mode = ControlMode::AUTOPILOT_MIX;
    f.autopilot_mode = std::array<int, 3>{2, 1, 1};
    w()._update_fighter();
    EXPECT_EQ(w().fighters_modes[0][3], 4);
    EXPECT_EQ(w().fighters_modes[1][3], 2);
    EXPECT_EQ(w().fighters_modes[2][3], 1);
    EXPECT_EQ(w().fighters_modes[3][3], 1);
    // Leaving the mixed mode rewrites row 0 alone. Rows 1 to 3 keep their old numbers, so they
    // mean something only while row 0 holds 4.
    f.control_mode = ControlMode::JOY_XYZT;
    w()._update_fighter();
    EXPECT_EQ(w().fighters_modes[0][3], 0);
    EXPECT_EQ(w().fighters_modes[1][3], 2);
}

TEST_F(WorldTest, MixedModeWithoutSubModesFailsBeforeThePool) {
    w().reset();
    FighterAgent& f = *w().fighters[1];
    f.control_mode = ControlMode::AUTOPILOT_MIX;
    f.autopilot_mode.reset();
    // Taken by value, since a reference to the live record would compare equal to itself whatever
    // the update did.
    const OutMsg before = out(0);
    EXPECT_ANY_THROW(w()._update_fighter());
    EXPECT_EQ(w().fighters_modes[0][1], 4);  // row 0 is written first
    EXPECT_EQ(out(0).fLatitude, before.fLatitude);  // nobody advanced
}

TEST_F(WorldTest, NaNGuardClearsAttitudeAndPositionOnly) {
    // A dead fighter's record is not overwritten by the pool, so the guard sees what is set here.
    w().survive_list[2] = false;
    // Fighters 2 and 3 differ in one point: 2 has NaN in its altitude as well as its velocity, 3
    // in the velocity alone. Altitude sets off the guard, which zeroes it and withdraws the
    // pending launch; fighter 3 keeps both its NaN and its launch order.
    out(2).fAltitude = std::nan("");
    out(2).fNorthVelocity = std::nan("");
    action(2).fire_missile = 1;
    w().survive_list[3] = false;
    out(3).fNorthVelocity = std::nan("");
    action(3).fire_missile = 1;
    w()._update_fighter();
    EXPECT_EQ(out(2).fAltitude, 0);
    EXPECT_EQ(action(2).fire_missile, 0);
    EXPECT_TRUE(std::isnan(out(3).fNorthVelocity));
    EXPECT_EQ(action(3).fire_missile, 1);
}

TEST_F(WorldTest, DeadFighterStaysFrozenWhileOthersFly) {
    w().reset();
    w().survive_list[0] = false;
    const OutMsg frozen = out(0);
    const geo::Vec3 pos = *w().fighters[0]->state.ned_Pos;
    const double lat1 = out(1).fLatitude;
    for (int t = 0; t < 5; ++t) w()._update_fighter();
    // The byte comparison covers the whole record, and unlike == on doubles it would also accept
    // an unchanged NaN.
    EXPECT_EQ(std::memcmp(&frozen, &out(0), sizeof frozen), 0);
    EXPECT_EQ(*w().fighters[0]->state.ned_Pos, pos);
    EXPECT_NE(out(1).fLatitude, lat1);
}

// ---- round reset ----

TEST_F(WorldTest, ResetGivesSidesTypesAndInitialRecords) {
    // Puts fighter 1 straight above the origin. The third NED component points down, so -10000 has
    // to come out as an altitude of 10000 with the origin's own latitude and longitude.
    w().initial_data->NED[1] = {0, 0, -10000};
    w().reset();
    for (int i = 0; i < 4; ++i) {
        const FighterAgent& f = *w().fighters[i];
        EXPECT_EQ(f.side, i < 2 ? 0 : 1);
        EXPECT_EQ(f.type, i < 2 ? "F-16" : "Su-27");
        const InitMsg& r = w().init_member(i);
        EXPECT_EQ(r.iMediumRangeAAM, 2);
        EXPECT_EQ(r.iShortRangeAAM, 4);
        EXPECT_EQ(r.fStep, 0.01);
        EXPECT_EQ(r.fMach, w().initial_data->ma[i]);
        EXPECT_EQ(r.Orientation, w().initial_data->orientation[i]);
        // Compared by address: after a reset the fighter reads the world's output record directly,
        // so later flight updates show through without a copy.
        EXPECT_EQ(f.fc_data, &w().out_member(i));
        // The key state is that of the pool's first output.
        const geo::Vec3 p = geo::wgs84ToNED(f.fc_data->fLatitude, f.fc_data->fLongitude,
                                            f.fc_data->fAltitude, w().originLatitude,
                                            w().originLongitude, 0);
        // Exact equality holds because the same conversion is run on the same output. The initial
        // record further down needs tolerances, as its position has gone from NED to geodetic
        // coordinates.
        EXPECT_EQ(*f.state.ned_Pos, p);
        EXPECT_EQ((*f.state.ned_Vel)[0], f.fc_data->fNorthVelocity);
    }
    const InitMsg& r = w().init_member(1);
    EXPECT_NEAR(r.fLatitude, w().originLatitude, 1e-9);
    EXPECT_NEAR(r.fLongitude, w().originLongitude, 1e-9);
    EXPECT_NEAR(r.fAltitude, 10000, 1e-6);
    EXPECT_EQ(w().time_count, 0);
}

TEST_F(WorldTest, RestartAfterDeathsBringsEveryoneBack) {
    w().reset();
    // Two ways to die in one pass: fighter 0 is below the ground, fighter 1 has no blood left.
    out(0).fAltitude = -1;
    combat(1).bloods = Num(0);
    w()._update_combat();
    ASSERT_FALSE(combat(0).survive_info);
    MissileAgent& m = *w().fighters[2]->missiles_close[1];
    m.state = Num::real(2.0);
    m.launch_num = 1;
    m.attack = 0;
    w().all_err->outerr_3 = true;
    w().errs_list[3] = true;
    w().fighters[2]->missiles_close_count = 3;
    w().fighters[2]->missiles_close_left = 1;
    w().fighters[2]->missile_close_cd = false;
    w().fighters[2]->missile_close_cd_count = 42;
    w().time_count = 777;
    // Keeping a pointer to the old record also keeps its memory in use, so the new record cannot
    // land at the same address and the comparison of pointers below is meaningful.
    const std::shared_ptr<MultiErrorMsg> held = w().all_err;
    w().reset();
    EXPECT_EQ(w().time_count, 0);
    // A status record held from the last round keeps that round's bytes.
    EXPECT_NE(held, w().all_err);
    EXPECT_TRUE(held->outerr_3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(combat(i).survive_info) << i;
        EXPECT_EQ(combat(i).bloods, 3) << i;
        // Num remembers whether it holds an integer or a real, and the reset has to give back the
        // integer 3, not 3.0.
        EXPECT_TRUE(combat(i).bloods.is_int) << i;
        EXPECT_TRUE(w().survive_list[i]) << i;
        // kMax + 1 lies outside the fighter indices, which run from 0 to kMax - 1.
        EXPECT_EQ(action(i).discrete_c, World::kMax + 1) << i;
    }
    const FighterAgent& f = *w().fighters[2];
    EXPECT_EQ(f.missiles_close_count, 0);
    EXPECT_EQ(f.missiles_close_left, scenario().missiles_max_close);
    // A maintainer who clears these in the reset changes behaviour: a fighter still cooling down
    // when a round ends begins the next one unable to launch at once.
    EXPECT_FALSE(f.missile_close_cd);  // cool-downs carry over
    EXPECT_EQ(f.missile_close_cd_count, 42);
    // Every missile back on the rail, its native object initialised again.
    for (const auto& g : w().fighters)
        for (const auto& mm : g->missiles_close) {
            EXPECT_EQ(mm->state, 0);
            EXPECT_EQ(mm->launch_num, 0);
            EXPECT_EQ(mm->attack, 1);
        }
    // A new status record and list, all false.
    for (int k = 0; k < World::kMax; ++k) {
        EXPECT_FALSE(w().errs_list[k]) << k;
        EXPECT_FALSE(w().err_member(k)) << k;
    }
}

// The course constants of a test set to beyond visual range, back to the default afterwards.
struct BvrCourse {
    // configure_scenario changes settings shared by the whole test program. Restoring them in the
    // destructor also works when a failed ASSERT leaves the test early, so later tests do not
    // inherit this course.
    BvrCourse() { configure_scenario(1, GameSet(1)); }
    ~BvrCourse() { configure_scenario(0, GameSet(0)); }
};

TEST(WorldReset, MediumRangeCountStartsFromZeroAndTheFirstMissileFliesAgain) {
    BvrCourse course;
    // fully_combat: a launch needs only an enemy target, whatever the sensors see.
    World w(config(1, /*fully_combat=*/true));
    w.reset();
    FighterAgent& f = *w.fighters[0];
    ASSERT_EQ(f.missiles_mid.size(), 4u);
    // Gives everyone a target before stepping, since the missile phase throws for a fighter
    // without one. Blue aims at 2, the first red, and red aims at 0. One tick is enough, as an
    // accepted launch is flown in the same tick.
    auto launch_mid = [&] {
        for (auto& g : w.fighters) g->target_index = g->side == 0 ? 2 : 0;
        f.action->fire_missile_mid = 1;
        w.step(1);
    };
    launch_mid();
    ASSERT_EQ(f.missiles_mid_count, 1);
    ASSERT_EQ(f.missiles_mid[0]->launch_num, 1);
    w.reset();
    // The count picks the next missile to go. Had it stayed at 1, the second launch would leave
    // missile 0 on the rail and raise the count to 2.
    EXPECT_EQ(f.missiles_mid_count, 0);
    EXPECT_EQ(f.missiles_mid_left, scenario().missiles_max_mid);
    for (const auto& m : f.missiles_mid) EXPECT_EQ(m->launch_num, 0);
    launch_mid();
    EXPECT_EQ(f.missiles_mid_count, 1);
    EXPECT_EQ(f.missiles_mid[0]->launch_num, 1);
    EXPECT_EQ(double(f.missiles_mid[0]->state), 1.0);
    for (std::size_t k = 1; k < f.missiles_mid.size(); ++k)
        EXPECT_EQ(f.missiles_mid[k]->launch_num, 0) << k;
}

// The counts in the initial record are fixed at 2 and 4 and do not describe the missiles a fighter
// really has. Those are 4 close and 0 medium for course 0, and 2 and 4 for course 1, so read the
// lists for the true load.
TEST(WorldReset, InitialRecordsCarryTwoAndFourMissilesUnderBothCourses) {
    for (int course : {0, 1}) {
        World w(config(course));
        w.reset();
        for (int i = 0; i < w.fighter_count(); ++i) {
            EXPECT_EQ(w.init_member(i).iMediumRangeAAM, 2) << course;
            EXPECT_EQ(w.init_member(i).iShortRangeAAM, 4) << course;
            EXPECT_EQ(w.init_member(i).fStep, 0.01) << course;
        }
        const std::size_t close = course == 0 ? 4 : 2, mid = course == 0 ? 0 : 4;
        EXPECT_EQ(w.fighters[0]->missiles_close.size(), close);
        EXPECT_EQ(w.fighters[0]->missiles_mid.size(), mid);
        // Places beyond the fighters are not written.
        EXPECT_EQ(w.init_member(w.fighter_count()).iShortRangeAAM, 0);
    }
}

// The lambdas below capture nothing, so they convert to this plain function pointer.
struct ShortListCase {
    const char* name;
    void (*shorten)(InitialData&);
};

void PrintTo(const ShortListCase& c, std::ostream* os) { *os << c.name; }

class ShortListTest : public WorldTest, public ::testing::WithParamInterface<ShortListCase> {};

TEST_P(ShortListTest, ListShorterThanTheFightersFailsBeforeAnythingChanges) {
    // A marker value: a successful reset puts the count to 0, so finding 55 afterwards shows that
    // the lengths were checked before the count was touched.
    w().time_count = 55;
    GetParam().shorten(*w().initial_data);
    EXPECT_THROW(w().reset(), std::out_of_range);
    EXPECT_EQ(w().time_count, 55);
}

// Each case leaves one list with fewer than four entries, from one missing to none at all, and the
// other lists intact.
INSTANTIATE_TEST_SUITE_P(
    Lists, ShortListTest,
    ::testing::Values(ShortListCase{"NED", [](InitialData& d) { d.NED.resize(3); }},
                      ShortListCase{"ma", [](InitialData& d) { d.ma.resize(2); }},
                      ShortListCase{"FuelKg", [](InitialData& d) { d.FuelKg.clear(); }},
                      ShortListCase{"orientation", [](InitialData& d) { d.orientation.resize(3); }},
                      ShortListCase{"control_mode", [](InitialData& d) { d.control_mode.resize(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tick loop ----

TEST_F(WorldTest, StepCountsTicks) {
    // step returns the running total and not the ticks just done, hence 10 and then 20. Zero and
    // negative arguments run no tick and return the total unchanged.
    w().reset();
    EXPECT_EQ(w().step(10), 10);
    EXPECT_EQ(w().step(10), 20);
    EXPECT_EQ(w().step(0), 20);
    EXPECT_EQ(w().step(-5), 20);
    EXPECT_EQ(w().time_count, 20);
}

// The hook between ticks (where the Python face checks for Ctrl-C) runs once every 1000 ticks
// of the step, after the tick that completes the thousand; one that throws gives the step up
// there, with the ticks run before it counted.
TEST_F(WorldTest, HookBetweenTicksRunsEveryThousandTicksAndMayStopTheStep) {
    struct Case {
        const char* name;
        bool throws;
        std::vector<long> seen;  // time_count at each call of the hook
        long time_count;         // after the step
    } cases[] = {
        {"counting hook", false, {1000, 2000}, 2500},
        {"hook that throws", true, {1000}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w().reset();
        std::vector<long> seen;
        auto hook = [&] {
            seen.push_back(w().time_count);
            if (c.throws) throw Interrupted();
        };
        if (c.throws)
            EXPECT_THROW(w().step(2500, hook), Interrupted);
        else
            EXPECT_EQ(w().step(2500, hook), 2500);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(w().time_count, c.time_count);
    }
}

TEST_F(WorldTest, TargetNoneFailsInTheMissilePhaseOfTheFirstTick) {
    w().reset();
    w().fighters[1]->target_index.reset();
    const double lat = out(0).fLatitude;
    // Within a tick the flight update comes before the missile phase, and the count goes up last.
    // A throw in between leaves the fighters moved but the tick uncounted, and nothing is rolled
    // back.
    EXPECT_THROW(w().step(10), TypeError);
    EXPECT_EQ(w().time_count, 0);           // no tick completed
    EXPECT_NE(out(0).fLatitude, lat);      // the flight update of that tick is done
    w().fighters[1]->target_index = 2;
    // The world can go on once the target is set. The result is 10 and not 11, as the broken tick
    // was not counted.
    EXPECT_EQ(w().step(10), 10);
}

TEST(WorldStep, StepBeforeAnyResetIsRefused) {
    World w(config());
    EXPECT_THROW(w.step(10), std::runtime_error);
    EXPECT_EQ(w.time_count, 0);
    // The record still holds its initial zero, so the refusal came before any flight update.
    EXPECT_EQ(w.fighters[0]->fc_data->fLatitude, 0);
}

TEST(WorldBuild, NewWorldState) {
    World w(config());
    EXPECT_EQ(w.time_count, 0);
    EXPECT_EQ(w.dt, 0.01);
    EXPECT_EQ(w.dim_p, 3);
    EXPECT_EQ(w.originAltitude, 0);
    EXPECT_EQ(w.fighter_count(), 4);
    // The flags are set for the full kMax places, not just for the four fighters.
    for (int k = 0; k < World::kMax; ++k) {
        EXPECT_TRUE(w.survive_list[k]);
        EXPECT_FALSE(w.errs_list[k]);
    }
    EXPECT_NE(w.fighters[0]->fc_data, &w.out_member(0));  // its own record until a round starts
    ASSERT_NE(w.lib, nullptr);
}

// More fighters than the pool records hold: refused as side counts, a side has exactly two.
TEST(WorldBuild, FighterCountAboveTheRecordsIsRefused) {
    auto d = config();
    d->num_blue = 6;
    d->num_red = 5;
    EXPECT_THROW(World w(d), ValueError);
}

}  // namespace
