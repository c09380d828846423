// A flight model that cannot be had: the library is missing, its entry is missing, or the entry
// returns no object. Every pool function must then skip the empty slots without touching the
// caller's records. CTest runs this program once per fault, with WINGBANK_FAULT naming it and
// LD_LIBRARY_PATH set for it (see CMakeLists.txt).
//
// The host-side layer refuses to open such a pool (its probe fails, tests/cpp/native/), so this
// test reaches the library's exports with dlopen itself: it checks the library below the layer.
#include <sys/stat.h>

#include <fstream>

#include "../wingbank_api.h"

using namespace wbt;

namespace {

// The exports of the WingBank.so at `path`, loaded once per process.
struct RawPool {
#define RAW_ENTRY(e) decltype(&::e) e = nullptr;
    WINGBANK_ENTRIES(RAW_ENTRY)
#undef RAW_ENTRY
};

const RawPool& raw_pool(const std::string& path) {
    static RawPool api;
    static void* handle = nullptr;
    if (handle != nullptr) return api;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::abort();
    }
#define RAW_BIND(e) bind(handle, api.e, #e);
    WINGBANK_ENTRIES(RAW_BIND)
#undef RAW_BIND
    return api;
}

std::string fault() {
    const char* f = std::getenv("WINGBANK_FAULT");
    return f != nullptr ? f : "";
}

// For the missing library the pool is loaded from a copy in an empty folder, so that neither
// LD_LIBRARY_PATH nor its own folder offers any AeroCore.so.
const RawPool& pool_library() {
    static std::string path;
    if (path.empty()) {
        path = SKYROOK_PKG_DIR "/WingBank.so";
        if (fault() == "no_library") {
            char dir[] = "/tmp/wingbank_lonely_XXXXXX";
            if (mkdtemp(dir) == nullptr) std::abort();
            const std::string copy = std::string(dir) + "/WingBank.so";
            std::ifstream src(path, std::ios::binary);
            std::ofstream dst(copy, std::ios::binary);
            dst << src.rdbuf();
            dst.close();
            path = copy;
            const RawPool& api = raw_pool(path);
            // Once loaded the copy is not needed; its folder is gone, so its own folder
            // cannot offer a flight model either.
            unlink(copy.c_str());
            rmdir(dir);
            return api;
        }
    }
    return raw_pool(path);
}

}  // namespace

class LoaderFault : public ::testing::Test {
protected:
    void SetUp() override {
        if (fault().empty()) GTEST_SKIP() << "run by CTest with WINGBANK_FAULT set";
    }
    std::string expected_first_message() const {
        if (fault() == "no_library") return "ERROR: cannot load the flight model library AeroCore.so: ";
        if (fault() == "no_entry")
            return "ERROR: the flight model library AeroCore.so has no entry CreateFighterObj: ";
        return "ERROR: CreateFighterObj of AeroCore.so returned no object\n";
    }
    std::string loader_text() const {
        if (fault() == "no_library") return "cannot open shared object file";
        if (fault() == "no_entry") return "undefined symbol: CreateFighterObj";
        return "";
    }
};

TEST_F(LoaderFault, MakeFighterReportsTheFailureOnceAndLeavesTheSlotsEmpty) {
    const auto& wb = pool_library();
    StdoutCapture cap;
    wb.make_fighter();
    void* obj = wb.create_ptr();
    cap.restore();
    const std::string text = cap.text();
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(text.rfind(expected_first_message(), 0), 0u) << text;
    EXPECT_EQ(count_of(text, expected_first_message()), 2) << "make_fighter once, create_ptr once";
    if (!loader_text().empty()) {
        EXPECT_EQ(count_of(text, loader_text()), 2) << text;
    }
    EXPECT_EQ(count_of(text, "ERROR: 100 of the 100 fighter pool slots have no flight-model object\n"),
              1)
        << text;
}

TEST_F(LoaderFault, PoolFunctionsSkipEmptySlots) {
    const auto& wb = pool_library();
    {
        StdoutCapture quiet;
        wb.make_fighter();
    }
    MultiInitMsg init;
    std::memset(&init, 0x42, sizeof init);
    const MultiInitMsg init0 = init;
    MultiOutMsg out;
    std::memset(&out, 0x24, sizeof out);
    const MultiOutMsg out0 = out;
    MultiErrorMsg err;
    std::memset(&err, 0x01, sizeof err);
    const MultiErrorMsg err0 = err;
    uint8_t alive[10];
    std::memset(alive, 1, sizeof alive);
    int32_t modes[10] = {0, 1, 2, 3, 4, 7, -1, 0, 0, 0};
    double c[10] = {};
    StdoutCapture cap;
    wb.MultiInit(3, &init);
    wb.MultiOutput(10, &out);
    wb.Update(10, 3, &out, &err, alive, modes, modes, modes, modes, c, c, c, c);
    wb.UpdateFixedMode(10, 1, &out, &err, alive, modes, c, c, c, c);
    wb.UpdateMixedMode(10, 1, &out, &err, alive, modes, modes, modes, c, c, c);
    wb.UpdateMode0(10, 1, &out, &err, alive, c, c, c, c);
    wb.UpdateMode1(10, 1, &out, &err, alive, c, c, c, true);
    wb.UpdateMode2(10, 1, &out, &err, alive, c, c, c, c, true);
    wb.UpdateMode3(10, 1, &out, &err, alive, c, c, true, c, c, true);
    cap.restore();
    EXPECT_EQ(cap.text(),
              "ERROR: fighter 0 has no flight-model object and is skipped\n"
              "ERROR: fighter 1 has no flight-model object and is skipped\n"
              "ERROR: fighter 2 has no flight-model object and is skipped\n");
    EXPECT_EQ(std::memcmp(&init, &init0, sizeof init), 0);
    EXPECT_EQ(std::memcmp(&out, &out0, sizeof out), 0);
    EXPECT_EQ(std::memcmp(&err, &err0, sizeof err), 0);
    // The geometry does not need the pool.
    EXPECT_EQ(wb.angle(1, 0, 0, 1, 0, 0), 0.0);
}
