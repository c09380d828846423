// The fighter pool: creation of the objects, MultiInit and MultiOutput, the calls the objects
// receive and the records they touch.
#include <climits>

#include "pool_fixture.h"

using namespace wbt;

// Runs first in a fresh process (CTest runs every test alone); skipped when another test of the
// same process has filled the pool already.
TEST(PoolEmpty, FunctionsBeforeMakeFighterSkipEverySlot) {
    // GTEST_SKIP returns from the test at once, so none of the calls below run against a filled
    // pool, where they would reach real objects.
    if (g_pool_filled) GTEST_SKIP() << "the pool of this process is already filled";
    const auto& wb = wingbank();
    MultiInitMsg init;
    // The three fill bytes are all non-zero, so even a write of zeros into a record would show
    // against the copy taken beside it.
    fill_bytes(init, 0x11);
    const MultiInitMsg init0 = init;
    MultiOutMsg out;
    fill_bytes(out, 0x22);
    const MultiOutMsg out0 = out;
    MultiErrorMsg err;
    fill_bytes(err, 0x01);
    const MultiErrorMsg err0 = err;
    // The first four fighters are marked alive and the step count is 1, so neither a dead mask nor
    // a refused step count can explain why nothing is written.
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
    // Three calls over four slots make twelve visits, yet the line is expected four times in all,
    // not twelve.
    EXPECT_EQ(count_of(cap.text(), "has no flight-model object and is skipped\n"), 4);
}

TEST_F(PoolTest, MakeFighterCreatesOneObjectPerSlot) {
    // The fixture made 100; a further call makes 100 more, through the entry, in slot order.
    wb().make_fighter();
    // SetUp cleared the log after filling the first pool, so only the second batch is in it. base_
    // still points at the first batch, which is why the new objects start at id(100) and not
    // id(0).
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
    // The members of the record are walked as an array from the first one, which relies on them
    // lying next to each other. All ten get plausible, differing values while the call asks for
    // two, so reading too far or mixing up fighters would show.
    InitMsg* recs = &init.initData_0;
    for (int i = 0; i < 10; ++i) {
        recs[i] = InitMsg{2, 4, 3000.0 + i, 9000.0 + i, 0.8, 0.05, 120.0 + i, 30.0 + i, 90.0 * i};
    }
    const MultiInitMsg before = init;
    StdoutCapture cap;
    wb().MultiInit(2, &init);
    cap.restore();
    EXPECT_EQ(cap.text(), "");
    // Fighter 0 is reset and initialised before fighter 1 is touched, and each reset comes before
    // its own initialise.
    EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_RESET}, {0, REC_INITIALIZE}, {1, REC_RESET},
                                          {1, REC_INITIALIZE}}));
    EXPECT_TRUE(same_bytes(init, before)) << "the caller's records must not change";
    const auto inits = events_of(REC_INITIALIZE);
    ASSERT_EQ(inits.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // The expected record is the caller's with only fStep replaced by 0.01, and the comparison
        // covers all its bytes. Since the caller's record must also stay unchanged, the
        // replacement has to happen in a copy.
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
    // The objects are new from SetUp, so this is output number 1 of each. With base_ at 0, field 5
    // of record 3 would hold 3 x 1000000 + 100 + 5 = 3000105.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(holds_output(o[i], i, 1)) << "record " << i;
    for (int i = 4; i < 10; ++i)
        EXPECT_TRUE(same_bytes(o[i], (&before.outData_0)[i])) << "record " << i;
    EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_OUTPUT}, {1, REC_OUTPUT}, {2, REC_OUTPUT},
                                          {3, REC_OUTPUT}}));
}

TEST_F(PoolTest, NonPositiveCountsTouchNothing) {
    // A count of 0 or less is silent, unlike one above 10, which prints an error. The negative
    // values also catch a count converted to unsigned, where -1 would become a huge number.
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
    // The old objects are initialised first, so the missing initialise calls at the end belong to
    // the new objects and not to an untouched pool.
    wb().MultiInit(3, &init);
    const int old_base = base_;
    wb().make_fighter();
    // id(), calls() and holds_output() all count from base_, so it must move to the new batch
    // before any of them is used again.
    base_ = rec().objects() - SKYROOK_POOL_SIZE;
    ASSERT_EQ(base_, old_base + 100);
    // This drops the creation and initialise events, leaving only what MultiOutput causes for
    // calls() to report.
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
    // Pool indices run from 0 to 99, so id(100) means that create_ptr made exactly one object,
    // directly after the pool.
    EXPECT_EQ(loose, id(100));
    rec().clear();
    // Drive every fighter the pool records hold through every pool function: the loose object
    // never hears of it.
    std::vector<InitMsg> init(10);
    std::vector<OutMsg> out(10);
    std::vector<uint8_t> err(10), alive(10, 1);
    std::vector<int32_t> modes(10, 0);
    std::vector<double> c(10, 0.0);
    wb().MultiInit(10, init.data());
    wb().MultiOutput(10, out.data());
    wb().Update(10, 1, out.data(), err.data(), alive.data(), modes.data(), modes.data(),
                modes.data(), modes.data(), c.data(), c.data(), c.data(), c.data());
    const auto ev = rec().events();
    // Each fighter has two events from MultiInit (reset, initialise), one from MultiOutput, and
    // three from the single Update step (command, ApplyMode, Output): 10 x 6 = 60.
    EXPECT_EQ(ev.size(), 10u * (2 + 1 + 3));
    for (const RecEvent& e : ev) EXPECT_NE(e.obj, loose);
}

// The pool records hold fighters_max_num (10) members. A count beyond them is refused before any
// object is called: one clear message per call, nothing of the records written; above the pool
// size (100) the pool-size message stands for it. A guard pattern after each record shows that
// nothing past member 9 is ever written.
template <typename Record, size_t GuardBytes = 4096>
struct Guarded {
    Record rec;
    // A byte array needs no alignment, so it starts right behind the record and the first byte
    // written past the end lands in it. An output record has at least 52 doubles, or 416 bytes, so
    // 4096 bytes span at most nine further ones.
    unsigned char guard[GuardBytes];
    Guarded() { std::memset(static_cast<void*>(this), 0x77, sizeof *this); }
    bool guard_intact() const {
        for (unsigned char b : guard)
            if (b != 0x77) return false;
        return true;
    }
};

struct CountCase {
    const char* name;
    int32_t n;
    std::string message;  // printed once per call
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in place
    // of a raw byte dump of the struct.
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class PoolCounts : public PoolTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PoolCounts, CountBeyondTheRecordsIsRefused) {
    const CountCase& c = GetParam();
    Guarded<MultiInitMsg> init;
    Guarded<MultiOutMsg> out;
    Guarded<MultiErrorMsg> err;
    const Guarded<MultiOutMsg> out0 = out;
    const Guarded<MultiErrorMsg> err0 = err;
    // The arrays are longer than 101, so for every count but INT_MAX a mistaken read of them stays
    // in bounds and the checks below report the failure.
    std::vector<uint8_t> alive(200, 1);
    std::vector<int32_t> modes(200, 1);
    std::vector<double> cmd(200, 0.5);
    StdoutCapture cap;
    wb().MultiInit(c.n, &init.rec);
    wb().MultiOutput(c.n, &out.rec);
    wb().Update(c.n, 2, &out.rec, &err.rec, alive.data(), modes.data(), modes.data(), modes.data(),
                modes.data(), cmd.data(), cmd.data(), cmd.data(), cmd.data());
    wb().UpdateMode1(c.n, 1, &out.rec, &err.rec, alive.data(), cmd.data(), cmd.data(), cmd.data(),
                     true);
    EXPECT_EQ(wb().GunLockWho(0, 2, c.n, &out.rec.outData_0, alive.data()), WINGBANK_NO_TARGET);
    cap.restore();
    // Five exports are called, so the message must appear exactly five times. Full equality also
    // rules out any other text, such as a second message for the same call.
    EXPECT_EQ(cap.text(), c.message + c.message + c.message + c.message + c.message);
    EXPECT_TRUE(calls().empty()) << "no object is called";
    // The comparison runs over the whole Guarded object, so it covers the guard bytes as well as
    // the record.
    EXPECT_TRUE(same_bytes(out, out0));
    EXPECT_TRUE(same_bytes(err, err0));
}

// The counts sit on the edges: 11 is the first one refused, 100 the last to get the records
// message and 101 the first to get the pool-size message. The lambda supplies the test name
// suffix, so each name must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Wingbank, PoolCounts,
    ::testing::Values(
        CountCase{"Eleven", 11,
                  "ERROR: the numfighter 11 is more than the 10 fighters of the pool records; "
                  "nothing is done\n"},
        CountCase{"Fifty", 50,
                  "ERROR: the numfighter 50 is more than the 10 fighters of the pool records; "
                  "nothing is done\n"},
        CountCase{"PoolSize", 100,
                  "ERROR: the numfighter 100 is more than the 10 fighters of the pool records; "
                  "nothing is done\n"},
        CountCase{"AboveThePool", 101, "ERROR: the numfighter is more than 100\n"},
        CountCase{"Largest", INT_MAX, "ERROR: the numfighter is more than 100\n"}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST_F(PoolTest, AllTenMembersAreServedAndNothingPastThem) {
    Guarded<MultiInitMsg> init;
    for (int i = 0; i < 10; ++i)
        (&init.rec.initData_0)[i] = InitMsg{2, 4, 3000.0, 9000.0, 0.8, 0.01, 120.0, 30.0, 0.0};
    Guarded<MultiOutMsg> out;
    Guarded<MultiErrorMsg> err;
    std::vector<uint8_t> alive(10, 1);
    std::vector<int32_t> modes(10, 1);
    std::vector<double> cmd(10, 0.5);
    StdoutCapture cap;
    wb().MultiInit(10, &init.rec);
    wb().MultiOutput(10, &out.rec);
    wb().Update(10, 1, &out.rec, &err.rec, alive.data(), modes.data(), modes.data(), modes.data(),
                modes.data(), cmd.data(), cmd.data(), cmd.data(), cmd.data());
    cap.restore();
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(events_of(REC_INITIALIZE).size(), 10u);
    // Ten outputs come from MultiOutput and ten from the one step of Update.
    EXPECT_EQ(events_of(REC_OUTPUT).size(), 20u);
    // Output 2 is expected because Update overwrites the first output that MultiOutput had stored
    // in the same records.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(holds_output((&out.rec.outData_0)[i], i, 2)) << i;
    EXPECT_TRUE(out.guard_intact());
    EXPECT_TRUE(err.guard_intact());
}

TEST_F(PoolTest, NullRecordPointersAreRefused) {
    StdoutCapture cap;
    // The count is a valid 2 because a count of 0 or less returns silently and would not bring up
    // the message about the pointer.
    wb().MultiInit(2, nullptr);
    wb().MultiOutput(2, nullptr);
    cap.restore();
    EXPECT_EQ(cap.text(),
              "ERROR: MultiInit was given no initial records\n"
              "ERROR: MultiOutput was given no output records\n");
    EXPECT_TRUE(rec().events().empty());
}
