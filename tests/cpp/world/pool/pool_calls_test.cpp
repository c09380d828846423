// Which pool calls a world makes, seen from the recording flight model: construction fills the
// pool once and calls nothing else, a round start initialises the first n objects and reads
// their outputs, a refused construction or step reaches no native code, and a second world
// takes the slots over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "wingbank_api.h"
#include "world_fixture.h"

namespace {

using namespace worldtest;

constexpr int kSlots = 100;

class PoolCalls : public ::testing::Test {
protected:
    void SetUp() override {
        FighterPool::open("WingBank.so");  // the layer's probe object, made once at open
        rec().clear();
    }
    static const wbt::RecorderApi& rec() { return wbt::recorder(); }
    static std::vector<int> ops() {
        std::vector<int> v;
        for (const RecEvent& e : rec().events()) v.push_back(e.op);
        return v;
    }
};

TEST_F(PoolCalls, ConstructionFillsThePoolOnceAndCallsNothingElse) {
    const int before = rec().objects();
    World w(config());
    EXPECT_EQ(ops(), std::vector<int>(kSlots, REC_CREATE));  // one make_fighter
    EXPECT_EQ(rec().objects(), before + kSlots);
    EXPECT_EQ(w.time_count, 0);
    for (int k = 0; k < World::kMax; ++k) {
        EXPECT_TRUE(w.survive_list[k]);
        EXPECT_FALSE(w.errs_list[k]);
    }
}

TEST_F(PoolCalls, RoundStartInitialisesTheFightersThenReadsTheirOutputs) {
    World w(config());
    const int first = rec().objects() - kSlots;  // id of slot 0
    w.initial_data->ma[3] = 0.55;
    rec().clear();
    w.reset();
    std::vector<std::pair<int, int>> calls;  // (slot, op)
    for (const RecEvent& e : rec().events()) calls.push_back({e.obj - first, e.op});
    std::vector<std::pair<int, int>> want;
    for (int i = 0; i < 4; ++i) {
        want.push_back({i, REC_RESET});
        want.push_back({i, REC_INITIALIZE});
    }
    for (int i = 0; i < 4; ++i) want.push_back({i, REC_OUTPUT});
    EXPECT_EQ(calls, want);
    const std::vector<RecEvent> ev = rec().events();
    EXPECT_EQ(ev[7].init.fMach, 0.55);
    EXPECT_EQ(ev[7].init.iShortRangeAAM, 4);
    // The fighters' records are the pool's first outputs: field 0 of output 1 of slot i.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reinterpret_cast<const double*>(w.fighters[i]->fc_data)[0], (first + i) * 1e6 + 100);
}

TEST_F(PoolCalls, RefusedConstructionAndStepReachNoNativeCode) {
    auto d = config();
    d->num_red = 9;
    EXPECT_THROW(World w(d), ValueError);
    EXPECT_TRUE(rec().events().empty());
    World w(config());
    rec().clear();
    EXPECT_THROW(w.step(10), std::runtime_error);  // no round yet
    EXPECT_TRUE(rec().events().empty());
    EXPECT_EQ(w.time_count, 0);
}

TEST_F(PoolCalls, StatusBytesAreOnlyStored) {
    World w(config());
    const int first = rec().objects() - kSlots;
    w.reset();
    rec().set_status(first + 1, 1);  // fighter 1's model reports a failure from now on
    w._update_fighter();
    rec().set_status(first + 1, 0);
    for (int k = 0; k < World::kMax; ++k) {
        EXPECT_EQ(w.errs_list[k], k == 1) << k;
        EXPECT_EQ(w.err_member(k), k == 1) << k;
    }
    // Its new output is taken like any other and it stays in the fight.
    EXPECT_EQ(reinterpret_cast<const double*>(w.fighters[1]->fc_data)[0], (first + 1) * 1e6 + 200);
    EXPECT_TRUE(w.survive_list[1]);
    EXPECT_TRUE(w.fighters[1]->combat_data->survive_info);
}

TEST_F(PoolCalls, SecondWorldTakesTheSlotsOver) {
    World a(config());
    World b(config());
    const int second = rec().objects() - kSlots;
    rec().clear();
    a.reset();  // the first world's calls reach the second world's objects
    ASSERT_FALSE(rec().events().empty());
    EXPECT_EQ(rec().events()[0].obj, second);
}

TEST(PoolLibrary, PoolWithoutAnEntryFailsTheConstruction) {
    const std::string lib = SKYROOK_TEST_MODELS_DIR "/partial/WingBank_without_angle.so";
    try {
        World w(config(), lib);
        ADD_FAILURE() << "built";
    } catch (const NativeLibError& e) {
        EXPECT_EQ(e.entry(), "angle");
        EXPECT_NE(std::string(e.what()).find("has no entry angle"), std::string::npos) << e.what();
    }
    try {
        World w(config(), "NoSuchBank.so");
        ADD_FAILURE() << "built";
    } catch (const NativeLibError& e) {
        EXPECT_EQ(e.library(), "NoSuchBank.so");
        EXPECT_FALSE(e.entry_missing());
    }
}

}  // namespace
