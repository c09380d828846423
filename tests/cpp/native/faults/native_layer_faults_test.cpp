// The layer's probe at open: a pool whose flight model, or an adapter whose missile model, cannot
// make an object fails to open with a NativeLibError naming that library (or its entry), instead
// of handing out a pool of empty slots or null missile handles. CTest runs this program once per
// fault, with SKYROOK_NATIVE_FAULT naming it and LD_LIBRARY_PATH set for it (CMakeLists.txt): the
// loader of a process keeps what it has loaded, so each fault needs a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "common/errors.h"
#include "native/FighterPool.h"
#include "native/MissileLib.h"

namespace {

using skyrook::FighterPool;
using skyrook::MissileLib;
using skyrook::NativeLibError;

std::string fault() {
    const char* f = std::getenv("SKYROOK_NATIVE_FAULT");
    return f != nullptr ? f : "";
}

// A copy of the package's library `name` alone in a new folder, so that neither LD_LIBRARY_PATH
// (an empty folder) nor its own folder offers the library it loads; removed again once open.
class LonelyCopy {
public:
    explicit LonelyCopy(const std::string& name) {
        char dir[] = "/tmp/skyrook_lonely_XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        path_ = dir_ + "/" + name;
        std::ifstream src(std::string(SKYROOK_PKG_DIR "/") + name, std::ios::binary);
        std::ofstream dst(path_, std::ios::binary);
        dst << src.rdbuf();
    }
    ~LonelyCopy() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

struct ProbeFault {
    std::function<void()> open;
    std::string library;
    std::string entry;
    std::string says;
};

ProbeFault probe_fault() {
    const std::string f = fault();
    if (f == "no_flight_model")
        return {[] { FighterPool::open(LonelyCopy("WingBank.so").path()); }, "AeroCore.so", "",
                "cannot load its flight model library AeroCore.so"};
    if (f == "flight_model_no_entry")
        return {[] { FighterPool::open("WingBank.so"); }, "AeroCore.so", "CreateFighterObj",
                "flight model library AeroCore.so (loaded by WingBank.so) has no entry "
                "CreateFighterObj"};
    if (f == "flight_model_null_object")
        return {[] { FighterPool::open("WingBank.so"); }, "AeroCore.so", "",
                "CreateFighterObj of the flight model library AeroCore.so (loaded by WingBank.so) "
                "returned no object"};
    if (f == "no_missile_core")
        return {[] { MissileLib::open(LonelyCopy("missile_shim.so").path()); }, "missile_core.so",
                "", "cannot load its missile model library missile_core.so"};
    if (f == "missile_core_no_export")
        return {[] { MissileLib::instance(); }, "missile_core.so", "Export",
                "missile model library missile_core.so (loaded by missile_shim.so) has no entry "
                "Export"};
    return {};
}

TEST(LayerProbe, FailsToOpenNamingTheLibraryItLoads) {
    const ProbeFault c = probe_fault();
    if (!c.open) GTEST_SKIP() << "run by CTest with SKYROOK_NATIVE_FAULT set";
    testing::internal::CaptureStdout();  // the library's own message
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const NativeLibError& e) {
            EXPECT_EQ(e.library(), c.library);
            EXPECT_EQ(e.entry(), c.entry);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(c.library), std::string::npos) << said;
}

}  // namespace
