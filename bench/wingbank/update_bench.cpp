// Cost of the pool's own work in one world tick: Update of 4 fighters by one step, with the
// recording flight model (logging off), so the figure is WingBank's overhead per call.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include "native/FighterPool.h"
#include "recording_model.h"

namespace {


void* must(void* p, const char* what) {
    if (p == nullptr) {
        std::fprintf(stderr, "%s: %s\n", what, dlerror());
        std::exit(1);
    }
    return p;
}

// The pool through the host-side layer, as the world opens it.
const skyrook::FighterPool& lib() {
    static const skyrook::FighterPool& l = []() -> const skyrook::FighterPool& {
        // Loaded first by its path, the recorder is the AeroCore.so that the pool's bare-name
        // load finds (the loader matches the library's own name).
        void* rec = must(dlopen(SKYROOK_TEST_MODELS_DIR "/recorder/AeroCore.so", RTLD_NOW),
                         "recorder");
        auto set_logging = reinterpret_cast<decltype(&::RecorderSetLogging)>(
            must(dlsym(rec, "RecorderSetLogging"), "RecorderSetLogging"));
        auto count = reinterpret_cast<decltype(&::RecorderObjectCount)>(
            must(dlsym(rec, "RecorderObjectCount"), "RecorderObjectCount"));
        set_logging(0);
        const auto& x = skyrook::FighterPool::open("WingBank.so");
        const int before = count();
        x.make_fighter();
        if (count() - before != SKYROOK_POOL_SIZE) {
            std::fprintf(stderr, "the pool did not load the recording flight model\n");
            std::exit(1);
        }
        return x;
    }();
    return l;
}

void BM_Update4(benchmark::State& state) {
    const auto& l = lib();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    MultiOutMsg out;
    MultiErrorMsg err;
    std::memset(&out, 0, sizeof out);
    std::memset(&err, 0, sizeof err);
    uint8_t alive[10] = {1, 1, 1, 1};
    int32_t base[10], sub[10] = {};
    double c[10];
    for (int i = 0; i < 10; ++i) base[i] = mode, c[i] = 0.25;
    for (auto _ : state) {
        l.Update(4, 1, &out, &err, alive, base, sub, sub, sub, c, c, c, c);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Update4)->Arg(1)->Arg(4)->ArgName("mode");

void BM_GunLockWho4(benchmark::State& state) {
    const auto& l = lib();
    OutMsg out[4];
    std::memset(out, 0, sizeof out);
    for (int i = 0; i < 4; ++i) {
        out[i].fLatitude = 30.0 + 0.002 * i;
        out[i].fLongitude = 120.0;
        out[i].fAltitude = 5000.0;
    }
    uint8_t alive[4] = {1, 1, 1, 1};
    for (auto _ : state) {
        for (int32_t i = 0; i < 4; ++i) benchmark::DoNotOptimize(l.GunLockWho(i, 2, 4, out, alive));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_GunLockWho4);

}  // namespace

BENCHMARK_MAIN();
