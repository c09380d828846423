// The fighter pool: creation of the objects, MultiInit and MultiOutput, the calls the objects
// receive and the records they touch.
#include <climits>

#include "pool_fixture.h"

using namespace wbt;

// Runs first in a fresh process (CTest runs every test alone); skipped when another test of the
// same process has filled the pool already.
TEST(PoolEmpty, FunctionsBeforeMakeFighterSkipEverySlot) {
    if (g_pool_filled) GTEST_SKIP() << "the pool of this process is already filled";
    const auto& wb = wingbank();
    MultiInitMsg init;
    fill_bytes(init, 0x11);
    const MultiInitMsg init0 = init;
    MultiOutMsg out;
    fill_bytes(out, 0x22);
    const MultiOutMsg out0 = out;
    MultiErrorMsg err;
    fill_bytes(err, 0x01);
    const MultiErrorMsg err0 = err;
    uint8_t alive[10] = {1, 1, 1, 1};
    int32_t modes[10] = {};
    double c[10] = {};
    StdoutCapture cap;
    wb.MultiInit(4, &init);
    wb.MultiOutput(4, &out);
    wb.Update(4, 1, &out, &err, alive, modes, modes, modes, modes, c, c, c, c);
    cap.restore();
    EXPECT_TRUE(same_bytes(init, init0));
    EXPECT_TRUE(same_bytes(out, out0));
    EXPECT_TRUE(same_bytes(err, err0));
    EXPECT_EQ(count_of(cap.text(), "has no flight-model object and is skipped\n"), 4);
}

TEST_F(PoolTest, MakeFighterCreatesOneObjectPerSlot) {
    // The fixture made 100; a further call makes 100 more, through the entry, in slot order.
    wb().make_fighter();
    const auto ev = rec().events();
    ASSERT_EQ(ev.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ev[i].op, REC_CREATE);
        EXPECT_EQ(ev[i].obj, id(100 + i));
    }
}

TEST_F(PoolTest, MultiInitResetsThenInitialisesEachFighterWithItsOwnStep) {
    MultiInitMsg init;
    fill_bytes(init, 0);
    InitMsg* recs = &init.initData_0;
    for (int i = 0; i < 10; ++i) {
        recs[i] = InitMsg{2, 4, 3000.0 + i, 9000.0 + i, 0.8, 0.05, 120.0 + i, 30.0 + i, 90.0 * i};
    }
    const MultiInitMsg before = init;
    StdoutCapture cap;
    wb().MultiInit(2, &init);
    cap.restore();
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_RESET}, {0, REC_INITIALIZE}, {1, REC_RESET},
                                          {1, REC_INITIALIZE}}));
    EXPECT_TRUE(same_bytes(init, before)) << "the caller's records must not change";
    const auto inits = events_of(REC_INITIALIZE);
    ASSERT_EQ(inits.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        InitMsg want = recs[i];
        want.fStep = 0.01;
        EXPECT_TRUE(same_bytes(inits[i].init, want)) << "fighter " << i;
    }
}

TEST_F(PoolTest, MultiOutputWritesTheFirstNRecordsOnly) {
    MultiOutMsg out;
    fill_bytes(out, 0xAB);
    const MultiOutMsg before = out;
    wb().MultiOutput(4, &out);
    const OutMsg* o = &out.outData_0;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(holds_output(o[i], i, 1)) << "record " << i;
    for (int i = 4; i < 10; ++i)
        EXPECT_TRUE(same_bytes(o[i], (&before.outData_0)[i])) << "record " << i;
    EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_OUTPUT}, {1, REC_OUTPUT}, {2, REC_OUTPUT},
                                          {3, REC_OUTPUT}}));
}

TEST_F(PoolTest, NonPositiveCountsTouchNothing) {
    for (int32_t n : {0, -1, INT_MIN}) {
        MultiInitMsg init;
        fill_bytes(init, 0x5A);
        const MultiInitMsg init0 = init;
        MultiOutMsg out;
        fill_bytes(out, 0xA5);
        const MultiOutMsg out0 = out;
        StdoutCapture cap;
        wb().MultiInit(n, &init);
        wb().MultiOutput(n, &out);
        cap.restore();
        EXPECT_EQ(cap.text(), "") << n;
        EXPECT_TRUE(same_bytes(init, init0)) << n;
        EXPECT_TRUE(same_bytes(out, out0)) << n;
        EXPECT_TRUE(rec().events().empty()) << n;
    }
}

TEST_F(PoolTest, SecondMakeFighterReplacesEveryObject) {
    MultiInitMsg init;
    fill_bytes(init, 0);
    wb().MultiInit(3, &init);
    const int old_base = base_;
    wb().make_fighter();
    base_ = rec().objects() - SKYROOK_POOL_SIZE;
    ASSERT_EQ(base_, old_base + 100);
    rec().clear();
    MultiOutMsg out;
    fill_bytes(out, 0);
    wb().MultiOutput(3, &out);
    // The new objects answer, each with its first output, and nobody initialised them.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(holds_output((&out.outData_0)[i], i, 1));
    EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_OUTPUT}, {1, REC_OUTPUT}, {2, REC_OUTPUT}}));
}

TEST_F(PoolTest, CreatePtrObjectStaysOutsideThePool) {
    void* obj = wb().create_ptr();
    ASSERT_NE(obj, nullptr);
    const int loose = rec().id_of(obj);
    EXPECT_EQ(loose, id(100));
    rec().clear();
    // Drive the whole pool through every pool function: the loose object never hears of it.
    std::vector<InitMsg> init(100);
    std::vector<OutMsg> out(100);
    std::vector<uint8_t> err(100), alive(100, 1);
    std::vector<int32_t> modes(100, 0);
    std::vector<double> c(100, 0.0);
    wb().MultiInit(100, init.data());
    wb().MultiOutput(100, out.data());
    wb().Update(100, 1, out.data(), err.data(), alive.data(), modes.data(), modes.data(),
                modes.data(), modes.data(), c.data(), c.data(), c.data(), c.data());
    const auto ev = rec().events();
    EXPECT_EQ(ev.size(), 100u * (2 + 1 + 3));
    for (const RecEvent& e : ev) EXPECT_NE(e.obj, loose);
}

// A count above the pool is cut to the pool: the message, then exactly the 100 pooled objects,
// and nothing past record 99 of the caller's arrays.
TEST_F(PoolTest, CountAboveThePoolIsClamped) {
    const std::string msg = "ERROR: the numfighter is more than 100\n";
    std::vector<InitMsg> init(150);
    std::vector<OutMsg> out(150);
    for (auto& o : out) fill_bytes(o, 0x77);
    const OutMsg untouched = out[120];
    {
        StdoutCapture cap;
        wb().MultiInit(150, init.data());
        cap.restore();
        EXPECT_EQ(cap.text(), msg);
        EXPECT_EQ(events_of(REC_INITIALIZE).size(), 100u);
    }
    rec().clear();
    {
        StdoutCapture cap;
        wb().MultiOutput(101, out.data());
        cap.restore();
        EXPECT_EQ(cap.text(), msg);
        EXPECT_EQ(events_of(REC_OUTPUT).size(), 100u);
        EXPECT_TRUE(holds_output(out[99], 99, 1));
        EXPECT_TRUE(same_bytes(out[100], untouched));
    }
    rec().clear();
    {
        std::vector<uint8_t> err(150, 7), alive(150, 1);
        std::vector<int32_t> modes(150, 1);
        std::vector<double> c(150, 0.5);
        StdoutCapture cap;
        wb().Update(150, 2, out.data(), err.data(), alive.data(), modes.data(), modes.data(),
                    modes.data(), modes.data(), c.data(), c.data(), c.data(), c.data());
        cap.restore();
        EXPECT_EQ(cap.text(), msg) << "printed once per call";
        EXPECT_EQ(events_of(REC_OUTPUT).size(), 200u);
        EXPECT_TRUE(holds_output(out[99], 99, 3));
        EXPECT_TRUE(same_bytes(out[100], untouched));
        EXPECT_EQ(err[100], 7);
    }
    rec().clear();
    {
        // Exactly the pool size is not above it: no message.
        std::vector<uint8_t> err(100), alive(100, 1);
        std::vector<int32_t> modes(100, 1);
        std::vector<double> c(100, 0.5);
        StdoutCapture cap;
        wb().MultiInit(100, init.data());
        wb().MultiOutput(100, out.data());
        wb().Update(100, 1, out.data(), err.data(), alive.data(), modes.data(), modes.data(),
                    modes.data(), modes.data(), c.data(), c.data(), c.data(), c.data());
        cap.restore();
        EXPECT_EQ(cap.text(), "");
    }
}

TEST_F(PoolTest, NullRecordPointersAreRefused) {
    StdoutCapture cap;
    wb().MultiInit(2, nullptr);
    wb().MultiOutput(2, nullptr);
    cap.restore();
    EXPECT_EQ(cap.text(),
              "ERROR: MultiInit was given no initial records\n"
              "ERROR: MultiOutput was given no output records\n");
    EXPECT_TRUE(rec().events().empty());
}
