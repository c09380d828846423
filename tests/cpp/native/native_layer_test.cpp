// The host-side layer over the package's native libraries: a library opens once per process from
// the package folder with every export resolved, and a library or an export that is missing is a
// NativeLibError that names it (no crash, nothing cached, the next attempt fails the same way).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/errors.h"
#include "native/FighterPool.h"
#include "native/MissileLib.h"

namespace {

using skyrook::FighterPool;
using skyrook::MissileLib;
using skyrook::NativeLibError;

// Bare library names are expected to resolve to this folder, so the expected paths and messages
// are built from it.
const std::string kPkg = SKYROOK_PKG_DIR "/";
const std::string kPartial = SKYROOK_TEST_MODELS_DIR "/partial/";

struct OpenFault {
    const char* name;
    // Held as a callable so that the open happens inside the test's try block, and can be
    // repeated, instead of while the table is built.
    std::function<void()> open;
    std::string library;  // named by the error
    std::string entry;    // empty: the library itself
    std::string says;     // part of the message
};

void PrintTo(const OpenFault& c, std::ostream* os) { *os << c.name; }

class OpenFaults : public testing::TestWithParam<OpenFault> {};

// An exception of another type is not caught here and so fails the test as well.
TEST_P(OpenFaults, NameTheLibraryAndTheEntry) {
    const OpenFault& c = GetParam();
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed open is not remembered
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const NativeLibError& e) {
            EXPECT_EQ(e.library(), c.library);
            EXPECT_EQ(e.entry(), c.entry);
            // An empty entry means that the library itself did not load, and the error's flag must
            // agree with that.
            EXPECT_EQ(e.entry_missing(), !c.entry.empty());
            // Only a part is searched for, because the text after the final colon depends on the
            // system's loader.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The missing-entry cases pass a path with folders and expect the error to carry that same path,
// while the missing-library cases pass a bare name and find the package folder only in the
// message. The case names are plain letters, so they serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(
    Layer, OpenFaults,
    testing::Values(
        OpenFault{"PoolLibraryMissing", [] { FighterPool::open("NoSuchBank.so"); },
                  "NoSuchBank.so", "",
                  "cannot load the fighter pool library NoSuchBank.so from " + kPkg +
                      "NoSuchBank.so: "},
        OpenFault{"PoolEntryMissing",
                  [] { FighterPool::open(kPartial + "WingBank_without_angle.so"); },
                  kPartial + "WingBank_without_angle.so", "angle", "has no entry angle"},
        OpenFault{"AdapterLibraryMissing", [] { MissileLib::open("no_such_shim.so"); },
                  "no_such_shim.so", "",
                  "cannot load the missile adapter library no_such_shim.so from " + kPkg +
                      "no_such_shim.so: "},
        OpenFault{"AdapterEntryMissing",
                  [] { MissileLib::open(kPartial + "missile_shim_without_UPDATE.so"); },
                  kPartial + "missile_shim_without_UPDATE.so", "UPDATE", "has no entry UPDATE"}),
    [](const testing::TestParamInfo<OpenFault>& i) { return std::string(i.param.name); });

TEST(FighterPoolLayer, OpensOnceFromThePackageFolderAndFlies) {
    const FighterPool& pool = FighterPool::open("WingBank.so");
    // Comparing addresses shows that the second open returned the same pool, not an equal one.
    EXPECT_EQ(&FighterPool::open("WingBank.so"), &pool);
    EXPECT_EQ(pool.path(), kPkg + "WingBank.so");
    EXPECT_EQ(pool.name(), "WingBank.so");

    pool.make_fighter();
    MultiInitMsg init{};
    init.initData_0 = InitMsg{2, 4, 2240.0, 10000.0, 0.8, 0.01, 160.123456, 24.8976763, 0.0};
    MultiOutMsg out{};
    MultiErrorMsg err{};
    pool.MultiInit(1, &init);
    pool.MultiOutput(1, &out);
    EXPECT_DOUBLE_EQ(out.outData_0.fAltitude, 10000.0);
    // Only the first slot is alive; the remaining nine are zero, matching the single aircraft set
    // up above.
    uint8_t alive[10] = {1};
    int32_t modes[10] = {};
    double c1[10] = {}, c2[10] = {}, c3[10] = {0.6}, c4[10] = {};
    // 100 steps of 0.01 make up the one second checked below. The same zeroed array serves for all
    // four mode arguments.
    pool.Update(1, 100, &out, &err, alive, modes, modes, modes, modes, c1, c2, c3, c4);
    EXPECT_GT(out.outData_0.fLatitude, 24.8976763);  // one second north
    EXPECT_NEAR(out.outData_0.fAltitude, 10000.0, 50.0);
    // The geometry exports go through the same object.
    EXPECT_NEAR(pool.angle(1, 0, 0, 0, 1, 0), 90.0000015, 1e-7);
    // With a single aircraft there is nobody else to lock, so the answer must be the no-target
    // constant.
    EXPECT_EQ(pool.GunLockWho(0, 0, 1, &out.outData_0, alive), WINGBANK_NO_TARGET);
}

TEST(MissileLibLayer, OpensOnceAndHandsOutDistinctObjects) {
    const MissileLib& lib = MissileLib::instance();
    EXPECT_EQ(&MissileLib::open("missile_shim.so"), &lib);
    EXPECT_EQ(lib.path(), kPkg + "missile_shim.so");
    void* a = lib.create_ptr();  // the object of the probe at open
    void* b = lib.create_ptr();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The two objects get different types, 1 and 2, so that a mix-up between them would show in
    // the masses below.
    EXPECT_EQ(lib.INITIALIZE(a, MissileInitial{0.01, 3.0, 1, 0}), 1);
    EXPECT_EQ(lib.INITIALIZE(b, MissileInitial{0.01, 3.0, 2, 0}), 1);
    // Everything not set here stays zero, including launch_num, so neither missile is launched by
    // the update.
    MissileDataIn in{};
    in.fighter_LLA[0] = 160.0;
    in.fighter_LLA[1] = 25.0;
    in.fighter_LLA[2] = 10000.0;
    in.fighter_v[0] = 250.0;
    MissileDataOut out{};
    // A marker value: finding 7 in the result shows that UPDATE hands back the caller's INDEX.
    out.INDEX = 7;
    const MissileDataOut ra = lib.UPDATE(a, in, out);
    const MissileDataOut rb = lib.UPDATE(b, in, out);
    // 105 and 200 differ by type, which shows that each handle kept its own initialisation.
    EXPECT_EQ(ra.M_MASS, 105.0);
    EXPECT_EQ(rb.M_MASS, 200.0);
    EXPECT_EQ(ra.M_STATE, 0.0);
    // Before launch the missile reports the altitude of the fighter carrying it.
    EXPECT_EQ(ra.M_ALTITUDE, 10000.0);
    EXPECT_EQ(ra.INDEX, 7);
}

}  // namespace
