// Cost of the missile model: one integration sub-step of a missile in flight, and one
// 0.01 s update on the rail and in flight, called on the object and through the adapter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MISSILE.h"
#include "native/MissileLib.h"
#include "skyrook_records.h"

namespace {

// Launcher at 10 km over the scenario origin, 250 m/s north, aim point 20 km ahead and 1 km
// to the east (so the guidance has something to do).
MissileDataIn make_input(int launch) {
    MissileDataIn in{};
    in.fighter_LLA[0] = 160.123456;
    in.fighter_LLA[1] = 24.8976763;
    in.fighter_LLA[2] = 10000;
    in.fighter_v[0] = 250;
    in.target_LLA[0] = 160.133456;
    in.target_LLA[1] = 25.0776763;
    in.target_LLA[2] = 9000;
    in.launch_num = launch;
    return in;
}

// A short-range missile 0.5 s into its flight (motor burning, thrust-vector control) or
// 7 s into it (fins), for the given type.
MISSILE prepared(int type, double seconds) {
    MISSILE m;
    MissileInitial rec{0.01, 3, type, 0};
    m.initialize(&rec);
    MissileDataIn in = make_input(1);
    MissileDataOut out{};
    const int n = static_cast<int>(std::lround(seconds / 0.01));
    for (int i = 0; i < n; ++i) m.update(&in, &out);
    return m;
}

void run_substep(benchmark::State& st, int type, double start) {
    const MISSILE base = prepared(type, start);
    MISSILE m = base;
    for (auto _ : st) {
        m.flight_step();
        benchmark::DoNotOptimize(m.x);
        if (m.t > start + 2.0 || m.state != 1) m = base;
    }
}

void BM_SubStep_SR_Burn(benchmark::State& st) { run_substep(st, 1, 0.5); }
void BM_SubStep_SR_Fins(benchmark::State& st) { run_substep(st, 1, 7.0); }
void BM_SubStep_MR(benchmark::State& st) { run_substep(st, 2, 3.0); }
BENCHMARK(BM_SubStep_SR_Burn);
BENCHMARK(BM_SubStep_SR_Fins);
BENCHMARK(BM_SubStep_MR);

// One 0.01 s update on the rail: the launcher moves a little every call, as it does in a match.
void BM_Update_Rail(benchmark::State& st) {
    MISSILE m;
    MissileInitial rec{0.01, 3, 1, 0};
    m.initialize(&rec);
    MissileDataIn in = make_input(0);
    MissileDataOut out{};
    for (auto _ : st) {
        in.fighter_LLA[1] += 2.2e-5;
        in.target_LLA[1] += 2.2e-5;
        m.update(&in, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Update_Rail);

void run_update_flight(benchmark::State& st, int type) {
    const MISSILE base = prepared(type, 1.0);
    MISSILE m = base;
    MissileDataIn in = make_input(1);
    MissileDataOut out{};
    for (auto _ : st) {
        in.target_LLA[1] += 2.2e-5;
        m.update(&in, &out);
        benchmark::DoNotOptimize(out);
        if (m.t > 5.0 || m.state != 1) {
            m = base;
            in = make_input(1);
        }
    }
}
void BM_Update_Flight_SR(benchmark::State& st) { run_update_flight(st, 1); }
void BM_Update_Flight_MR(benchmark::State& st) { run_update_flight(st, 2); }
BENCHMARK(BM_Update_Flight_SR);
BENCHMARK(BM_Update_Flight_MR);

// The same through the adapter's exports (records by value), as the agents call them through the
// host-side layer.
using Shim = const skyrook::MissileLib;
void BM_Shim_Update_Rail(benchmark::State& st) {
    Shim& s = skyrook::MissileLib::instance();
    void* h = s.create_ptr();
    s.INITIALIZE(h, MissileInitial{0.01, 3, 1, 0});
    MissileDataIn in = make_input(0);
    MissileDataOut out{};
    for (auto _ : st) {
        in.fighter_LLA[1] += 2.2e-5;
        in.target_LLA[1] += 2.2e-5;
        out = s.UPDATE(h, in, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Shim_Update_Rail);

void BM_Shim_Update_Flight_SR(benchmark::State& st) {
    Shim& s = skyrook::MissileLib::instance();
    void* h = s.create_ptr();
    MissileDataIn in = make_input(1);
    MissileDataOut out{};
    auto restart = [&] {  // a fresh launch, once per 500 calls
        s.INITIALIZE(h, MissileInitial{0.01, 3, 1, 0});
        in = make_input(1);
        out = s.UPDATE(h, in, out);
    };
    restart();
    for (auto _ : st) {
        in.target_LLA[1] += 2.2e-5;
        out = s.UPDATE(h, in, out);
        benchmark::DoNotOptimize(out);
        if (out.TIME_FIRE > 5.0 || out.M_STATE != 1.0) restart();
    }
}
BENCHMARK(BM_Shim_Update_Flight_SR);

}  // namespace

BENCHMARK_MAIN();
