// The environment driven from C++: its life cycle, the command decode with its target mapping,
// the tick count of a step, the termination judgement and the stream hook without a streamer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "env/FighterData.h"
#include "env/combat_arena.h"
#include "flightrec/trace_book.h"

namespace {

using namespace skyrook;
namespace fs = std::filesystem;

// Every test runs in a folder of its own: the record writer makes its directory there.
class CombatEnvTest : public ::testing::Test {
protected:
    // The process id and the test name together keep tests that run at the same time out of each
    // other's folders.
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("combat_env_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The environment goes first, while its folder still exists, because it may hold record
        // files open there. The working directory is then moved back before the folder is deleted.
        env.reset();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // Each call builds a new configuration, so a test that edits its own does not affect another.
    static std::shared_ptr<InitialData> config() {
        return std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
    }
    // The reference is valid until the next make() or TearDown, both of which destroy the
    // environment it points to.
    CombatEnv& make() {
        env = std::make_unique<CombatEnv>(config());
        return *env;
    }
    static std::vector<Command> all(Command c) { return std::vector<Command>(4, c); }
    // Tests change single entries of this command by position: 1 is the first control value, 5 the
    // target choice and 6 the gun trigger.
    static Command level(Num target = 0) {
        return {Num(0), Num(0.8), Num(1.0 / 9), Num(0), Num(0), target, Num(0), Num(0), Num(0)};
    }
    // The first entry of a fighter's own data holds the step count, which shows whether the
    // observations were rebuilt.
    Num obs_step(int i) const { return (*env->core_observations())[i].self_data_dict[0].num; }

    std::unique_ptr<CombatEnv> env;

private:
    fs::path old_, dir_;
};

// Construction already runs a first round, numbered -1, through one built-in step, so the counts
// start at step 1 and tick 10. The first reset opens round 0 with those same counts. Each update
// then adds one step and ten ticks, and -1 means that the round goes on.
TEST_F(CombatEnvTest, LifeCycle) {
    CombatEnv& e = make();
    EXPECT_EQ(e.epoch, -1);
    EXPECT_EQ(e.step, 1);
    EXPECT_EQ(e.time_count, 10);
    EXPECT_EQ(e.bonfire_lit, 10);
    EXPECT_EQ(double(e.max_len), 60000);
    ASSERT_NE(e.core_observations(), nullptr);
    EXPECT_EQ(e.core_observations()->size(), 4u);
    EXPECT_EQ(double(obs_step(3)), 1);
    e.reset();
    EXPECT_EQ(e.epoch, 0);
    EXPECT_EQ(e.step, 1);
    EXPECT_EQ(e.time_count, 10);
    EXPECT_EQ(e.update(all(level())), -1);
    EXPECT_EQ(e.step, 2);
    EXPECT_EQ(e.time_count, 20);
    // The environment and its world count ticks separately, and the two have to agree.
    EXPECT_EQ(e.world->time_count, 20);
    EXPECT_EQ(double(obs_step(0)), 2);
    // The construction round is recorded by no writer; round 0's ACMI file is open.
    EXPECT_TRUE(fs::exists(e.trace_book->file_dir + "/trained_epoch_0.txt"));
    EXPECT_FALSE(fs::exists(e.trace_book->file_dir + "/trained_epoch_-1.txt"));
}

TEST_F(CombatEnvTest, DecodeSharesTheControlRecordWithTheFighter) {
    CombatEnv& e = make();
    Command c = level(1);
    // 1.5 is out of range on purpose: the fighter must see it limited to 1.0, and still as a real
    // rather than an integer.
    c[1] = Num(1.5);
    c[6] = Num(1);
    e.update(all(c));
    for (int i = 0; i < 4; ++i) {
        const auto& f = *e.world->fighters[i];
        // Both sides must hold the same record, not equal copies, so that a change made through
        // one is seen by the other.
        EXPECT_TRUE(e.datain[i]->control_input.same_record(f.action->u));
        EXPECT_EQ(double(f.action->u[0]), 1.0);
        EXPECT_FALSE(f.action->u[0].is_int);
        EXPECT_EQ(f.action->fire_gun, 1);
        // Choice 1 means the second opponent: index 3 for fighters 0 and 1, index 1 for fighters 2
        // and 3.
        EXPECT_EQ(f.target_index, i < 2 ? 3 : 1);
    }
}

struct TargetCase {
    double choice;
    long long blue, red;  // the mapped value
};

// For fighters 0 and 1, choices 0 and 1 become indices 2 and 3, and other values stay as they are.
// Fighters 2 and 3 get that result less 2, so choice 4 gives 4 and 2. Huge choices are clamped to
// the range of long long, and the subtraction stops at LLONG_MIN instead of wrapping round.
TEST(CombatEnvMapping, TargetChoiceTable) {
    const TargetCase cases[] = {{0, 2, 0}, {1, 3, 1}, {2, 2, 0}, {3, 3, 1}, {4, 4, 2},
                                {5, 5, 3}, {6, 6, 4}, {-1, -1, -3}, {1e30, LLONG_MAX, LLONG_MAX - 2},
                                {-1e30, LLONG_MIN, LLONG_MIN}};
    for (const auto& c : cases) {
        EXPECT_EQ(CombatEnv::map_target(0, Num(c.choice)), c.blue) << c.choice;
        EXPECT_EQ(CombatEnv::map_target(1, Num(c.choice)), c.blue) << c.choice;
        EXPECT_EQ(CombatEnv::map_target(3, Num(c.choice)), c.red) << c.choice;
    }
    EXPECT_EQ(CombatEnv::map_target(2, Num(5LL)), 3);  // an integer choice as a real one
    // These have no whole value and are refused, unlike 1e30, which is whole and merely clamped.
    for (double bad : {1.5, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(CombatEnv::map_target(0, Num(bad)), TypeError) << bad;
}

// The count is not simply the step length over 0.01: 0.5 gives 49 and 1.0 gives 99, one tick fewer
// than the division suggests. Replacing the calculation with a rounded division would change the
// length of such steps.
TEST(CombatEnvMapping, TicksPerStep) {
    const std::pair<double, long> cases[] = {{0.1, 10}, {0.05, 5}, {0.2, 20}, {0.5, 49},
                                             {1.0, 99}, {0.01, 1}};
    for (const auto& [s, n] : cases) EXPECT_EQ(CombatEnv::bonfire_for(s), n) << s;
    // A length below one tick of 0.01 is refused, as are NaN and infinity.
    for (double bad : {0.009, 0.0, -0.1, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(CombatEnv::bonfire_for(bad), ValueError) << bad;
}

TEST_F(CombatEnvTest, TooFewCommandsChangeNothing) {
    CombatEnv& e = make();
    try {
        e.update(std::vector<Command>(3, level()));
        ADD_FAILURE() << "three commands were taken";
    } catch (const IndexError& err) {
        // The message has to name the first fighter left without a command, index 3 when three
        // commands are given.
        EXPECT_NE(std::string(err.what()).find("fighter 3"), std::string::npos) << err.what();
    }
    // The number of commands is checked before the world moves, so both counts still have their
    // starting values.
    EXPECT_EQ(e.step, 1);
    EXPECT_EQ(e.world->time_count, 10);
}

TEST_F(CombatEnvTest, FullStepCountIsRefusedBeforeAnythingChanges) {
    CombatEnv& e = make();
    // One more step would overflow the signed count, so the update has to throw before it decodes
    // or moves anything.
    e.step = LONG_MAX;
    const long tc = e.world->time_count;
    // This command differs from the built-in one in target and trigger, so a decode that ran too
    // early would show in datain.
    Command c = level(1);
    c[6] = Num(1);
    EXPECT_THROW(e.update(all(c)), std::overflow_error);
    EXPECT_EQ(e.step, LONG_MAX);
    EXPECT_EQ(e.world->time_count, tc);
    EXPECT_EQ(e.time_count, 10);
    EXPECT_EQ(e.datain[0]->target_index, 2);  // the built-in command's, not this one's
    EXPECT_EQ(double(e.datain[0]->fire), 0);
}

// The counters at their limit: the round number refuses a reset, the world's tick count an
// update whose ticks it has no room for, each before anything changes.
TEST_F(CombatEnvTest, CountersAtTheirLimitRefuseTheCallBeforeAnythingChanges) {
    struct Case {
        const char* name;
        void (*prepare)(CombatEnv&);
        void (*call)(CombatEnv&);
        const char* message;
    };
    const Case cases[] = {
        {"round number", [](CombatEnv& e) { e.epoch = LONG_MAX; }, [](CombatEnv& e) { e.reset(); },
         "epoch is 9223372036854775807, the largest round number it holds"},
        {"tick count", [](CombatEnv& e) { e.world->time_count = LONG_MAX - 9; },
         [](CombatEnv& e) { e.update(all(level())); },
         "world.time_count is 9223372036854775798 and bonfire_lit 10: one more update"},
        {"step length", [](CombatEnv& e) { e.bonfire_lit = LONG_MAX; },
         [](CombatEnv& e) { e.update(all(level())); },
         "world.time_count is 10 and bonfire_lit 9223372036854775807: "},
        // The built-in step starts at tick 0, where such a step fits: it would run for ever.
        {"step length at a round start", [](CombatEnv& e) { e.bonfire_lit = LONG_MAX; },
         [](CombatEnv& e) { e.reset(); },
         "bonfire_lit is 9223372036854775807: reset()'s own step and one update after it"},
        {"half the tick count at a round start", [](CombatEnv& e) { e.bonfire_lit = LONG_MAX / 2 + 1; },
         [](CombatEnv& e) { e.reset(); }, "bonfire_lit is 4611686018427387904: "},
    };
    for (const Case& c : cases) {
        CombatEnv& e = make();
        c.prepare(e);
        const long epoch = e.epoch, step = e.step, tc = e.world->time_count;
        const double lat = e.world->fighters[0]->fc_data->fLatitude;
        try {
            c.call(e);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::overflow_error& err) {
            EXPECT_EQ(std::string(err.what()).rfind(c.message, 0), 0u) << err.what();
        }
        EXPECT_EQ(e.epoch, epoch) << c.name;
        EXPECT_EQ(e.step, step) << c.name;
        EXPECT_EQ(e.time_count, 10) << c.name;
        EXPECT_EQ(e.world->time_count, tc) << c.name;
        EXPECT_EQ(e.world->fighters[0]->fc_data->fLatitude, lat) << c.name;
    }
    // One tick short of the limit still runs, to exactly the largest count.
    CombatEnv& e = make();
    e.world->time_count = LONG_MAX - 10;
    e.update(all(level()));
    EXPECT_EQ(e.time_count, LONG_MAX);
    EXPECT_THROW(e.world->step(1), std::overflow_error);  // the world's own guard
    EXPECT_EQ(e.world->step(0), LONG_MAX);
}

// A tick count set below 0 would bring the next step to tick 0, where the record writers open
// a round's files: the update is refused before the world moves.
TEST_F(CombatEnvTest, NegativeTickCountIsRefusedBeforeTheWorldMoves) {
    CombatEnv& e = make();
    e.world->time_count = -10;
    const double lat = e.world->fighters[0]->fc_data->fLatitude;
    try {
        e.update(all(level()));
        ADD_FAILURE() << "accepted";
    } catch (const ValueError& err) {
        EXPECT_EQ(std::string(err.what()).rfind("World.time_count = -10: a tick count cannot be negative", 0), 0u)
            << err.what();
    }
    EXPECT_EQ(e.world->time_count, -10);
    EXPECT_EQ(e.step, 1);
    EXPECT_EQ(e.world->fighters[0]->fc_data->fLatitude, lat);
}

TEST(CombatEnvMapping, StepLengthsThatCannotWorkSayWhy) {
    const std::pair<double, const char*> cases[] = {
        {0.009, "step_size must hold at least one tick of 0.01 s, not 0.009"},
        {-std::numeric_limits<double>::infinity(), "step_size must hold at least one tick of 0.01 s, not -inf"},
        {std::nan(""), "step_size = nan: a step must be a number of seconds"},
        {1e300, "step_size = 1e+300: a step of that many ticks of 0.01 s cannot be counted"},
        {std::numeric_limits<double>::infinity(), "step_size = inf: a step of that many ticks"},
        {9.3e16, "step_size = 9.3e+16: "},
    };
    for (const auto& [s, text] : cases) {
        try {
            CombatEnv::bonfire_for(s);
            ADD_FAILURE() << s;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
        }
    }
    EXPECT_GT(CombatEnv::bonfire_for(9.2e16), 9100000000000000000L);  // near the largest count
    for (long bad : {0L, -1L, LONG_MIN}) EXPECT_THROW(CombatEnv::checked_bonfire_lit(bad), ValueError);
    EXPECT_EQ(CombatEnv::checked_bonfire_lit(1), 1);
}

TEST_F(CombatEnvTest, RoundLimitThatIsNotANumberIsRefused) {
    auto d = config();
    // The first member replaces the round limit. Comparisons with NaN are false, so a NaN limit
    // could not be reached and is refused at construction, while infinity is a valid way to ask
    // for no limit.
    CombatEnv::Copies nan_limit{Num(std::nan("")), 0.1};
    EXPECT_THROW(CombatEnv(d, nullptr, true, &nan_limit), ValueError);
    CombatEnv::Copies no_limit{Num(std::numeric_limits<double>::infinity()), 0.1};
    CombatEnv e(d, nullptr, true, &no_limit);
    e.time_count = LONG_MAX;
    EXPECT_EQ(e._terminal_judge(), -1);  // an infinite limit never ends the round
}

// The time limit's rule, time_count >= max_len - 1, holds for the exact values: beyond 2^53 a
// comparison of doubles would end the round a tick early.
TEST(TimeLimit, ComparesTheExactCountAndLimit) {
    const double inf = std::numeric_limits<double>::infinity();
    const long long two53 = 1LL << 53;
    struct Case {
        const char* name;
        long ticks;
        Num limit;
        bool reached;
    } cases[] = {
        {"the default limit, one tick short", 59998, Num(60000), false},
        {"the default limit", 59999, Num(60000), true},
        {"a real limit", 99, Num(100.5), false},
        {"a real limit, reached", 100, Num(100.5), true},
        {"an int limit past 2^53, one tick short", long(two53 - 1), Num(two53 + 1), false},
        {"an int limit past 2^53", long(two53), Num(two53 + 1), true},
        {"the largest limit, one tick short", LONG_MAX - 2, Num(LLONG_MAX), false},
        {"the largest limit", LONG_MAX - 1, Num(LLONG_MAX), true},
        {"the smallest limit", LONG_MIN, Num(LLONG_MIN), true},
        // A real max_len - 1 is a real, as in Python: 2.0**60 - 1 is 2.0**60.
        {"a real limit of 2^60, a count just below it", (1L << 60) - 1, Num(0x1p60), false},
        {"a real limit of 2^60, reached", 1L << 60, Num(0x1p60), true},
        {"a real limit beyond every count", LONG_MAX, Num(0x1p63 + 0x1p11), false},
        {"a real limit below every count", LONG_MIN, Num(-0x1p63), true},
        {"no limit", LONG_MAX, Num(inf), false},
        {"a limit of minus infinity", LONG_MIN, Num(-inf), true},
        {"an int limit beyond 64 bits", LONG_MAX, Num::big_integer(0x1p64), false},
        {"a negative int limit beyond 64 bits", LONG_MIN, Num::big_integer(-0x1p64), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombatEnv::time_limit_reached(c.ticks, c.limit), c.reached) << c.name;
}

// The decoded input keeps the mapped value, -5 for the first side and -7 for the second. The
// fighter cannot use that as an index and falls back to its own.
TEST_F(CombatEnvTest, NegativeOrLargeTargetsBecomeTheOwnIndex) {
    CombatEnv& e = make();
    e.update(all(level(-5)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.world->fighters[i]->target_index, i);
    EXPECT_EQ(e.datain[0]->target_index, -5);
    EXPECT_EQ(e.datain[2]->target_index, -7);
}

TEST_F(CombatEnvTest, TerminationCodes) {
    CombatEnv& e = make();
    auto& fs = e.world->fighters;
    auto alive = [&](bool a, bool b, bool c, bool d) {
        const bool v[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) fs[i]->combat_data->survive_info = v[i];
    };
    EXPECT_EQ(e._terminal_judge(), -1);
    alive(false, false, true, true);
    fs[2]->missiles_close[0]->state = Num(1.0);
    EXPECT_EQ(e._terminal_judge(), -1);
    e.time_count = 59999;
    EXPECT_EQ(e._terminal_judge(), 0);
    fs[2]->missiles_close[0]->state = Num(2.0);
    EXPECT_EQ(e._terminal_judge(), 1);
    alive(true, true, false, false);
    EXPECT_EQ(e._terminal_judge(), 2);
    // Red down, a blue missile in flight, within the time limit: the round goes on.
    e.time_count = 100;
    fs[0]->missiles_close[0]->state = Num(1.0);
    EXPECT_EQ(e._terminal_judge(), -1);
    fs[0]->missiles_close[0]->state = Num(4.0);
    e.time_count = 59999;
    alive(false, false, false, false);
    fs[0]->missiles_close[1]->state = Num(1);
    EXPECT_EQ(e._terminal_judge(), 3);
    // All four down and no missile in flight: both sides' codes hold, and 3 overrides them.
    fs[0]->missiles_close[1]->state = Num(4);
    EXPECT_EQ(e._terminal_judge(), 3);
    e.time_count = 100;  // and within the time limit
    EXPECT_EQ(e._terminal_judge(), 3);
    e.score_board->is_occupy_done = true;
    EXPECT_EQ(e._terminal_judge(), 4);
}

// Beyond visual range every missile in flight counts, the medium-range ones too.
TEST_F(CombatEnvTest, BvrMediumRangeMissileInFlightHoldsTheRoundOpen) {
    configure_scenario(1, GameSet(1));
    // The scenario settings are shared by the whole program, so they are put back even if an
    // ASSERT leaves the test early. The guard is declared before the environment and therefore
    // runs after the environment is destroyed.
    struct Restore {
        ~Restore() { configure_scenario(0, GameSet(0)); }
    } restore;
    auto d = std::make_shared<InitialData>(GameSet(1), std::vector<int>{0, 0, 0, 0});
    d->log_tacview = d->log_ZUV = d->log_csv = false;  // nothing written
    CombatEnv e(d);
    auto& fs = e.world->fighters;
    // ASSERT, because the lines below index into this list.
    ASSERT_EQ(fs[2]->missiles_mid.size(), 4u);
    fs[0]->combat_data->survive_info = false;
    fs[1]->combat_data->survive_info = false;
    fs[2]->missiles_mid[1]->state = Num(1.0);
    EXPECT_EQ(e._terminal_judge(), -1);
    fs[2]->missiles_mid[1]->state = Num(2.0);
    EXPECT_EQ(e._terminal_judge(), 1);
}

// Values left over from the last round would count towards the next one, and a leftover
// is_occupy_done would end it at once with code 4.
TEST_F(CombatEnvTest, EveryResetZeroesTheScoreBoard) {
    CombatEnv& e = make();
    e.score_board->blue_time = 30;
    e.score_board->red_time_mini = 0.5;
    e.score_board->is_occupy_done = true;
    e.reset();
    EXPECT_EQ(e.score_board->blue_time, 0);
    EXPECT_EQ(e.score_board->red_time_mini, 0.0);
    EXPECT_FALSE(e.score_board->is_occupy_done);
    EXPECT_EQ(e.update(all(level())), -1);
}

// The board's preset is read once per public call: reset() reads it before the world's reset
// and its own step counts with that read, update() reads it once before the commands.
TEST_F(CombatEnvTest, TheBoardsPresetIsReadOncePerCall) {
    struct CountedCourse : CourseSource {
        mutable int reads = 0;
        CoursePreset read() const override {
            ++reads;
            return CoursePreset::WVR();
        }
    };
    CombatEnv& e = make();
    auto course = std::make_shared<CountedCourse>();
    e.score_board->game_set->course_source = course;
    struct Call {
        const char* name;
        void (*run)(CombatEnv&);
    };
    for (const Call& c : {Call{"reset", [](CombatEnv& env) { env.reset(); }},
                          Call{"update", [](CombatEnv& env) { env.update(all(level())); }}}) {
        course->reads = 0;
        c.run(e);
        EXPECT_EQ(course->reads, 1) << c.name;
    }
}

TEST_F(CombatEnvTest, StreamWithoutStreamerFailsAfterTheRecords) {
    CombatEnv& e = make();
    // The flag is switched on after construction, so the update reads it from the shared
    // configuration each time.
    e.initial_data->tcp_use = true;
    EXPECT_THROW(e.update(all(level())), NoStreamerError);
    EXPECT_EQ(e.time_count, 20);  // the world has stepped
    EXPECT_EQ(e.step, 1);         // not counted
    EXPECT_EQ(double(obs_step(0)), 1);  // not rebuilt
    // The failure is not lasting: with the stream off again, the next update counts its step as
    // usual.
    e.initial_data->tcp_use = false;
    EXPECT_EQ(e.update(all(level())), -1);
    EXPECT_EQ(e.step, 2);
}

}  // namespace
