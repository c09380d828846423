// One step of four AeroCore fighters through WingBank's Update (per fighter: the command of its
// mode with the pool's scalings, ApplyMode, Output into the pool's scratch record, copy into the
// output record), one call per iteration as the world makes it every tick.
// Target: under 2 us per fighter-step.
#include <benchmark/benchmark.h>

#include "fleet.h"

namespace {

using aerotest::Fleet;
using aerotest::startState;

void setMode(Fleet& f, int i, int mode) {
    switch (mode) {
        case 0: f.joy(i, 30 + 10 * i, 20 - 10 * i, 90); break;
        case 1: f.velTraj(i, 250 + 10 * i, 5, 40 * i); break;
        case 2: f.normalLateral(i, 3 + i, 30 * i - 45, 0, 260); break;
        case 3: f.gRoll(i, 2 + i, 60 - 40 * i, 85); break;
        default: f.mixed(i, i % 7, 0.2, i % 4, 0.3, i % 2, 0.1); break;
    }
}

void FourFighterStep(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    Fleet f(4);
    for (int i = 0; i < 4; ++i) {
        f.init(i, startState(4000 + 2000 * i, 0.7 + 0.05 * i, 90 * i));
        setMode(f, i, mode);
    }
    long steps = 0;
    for (auto _ : state) {
        f.update(1);
        benchmark::DoNotOptimize(f.out(3).fAltitude);
        if (++steps == 20000) {  // start a new round now and then: stay in the envelope
            state.PauseTiming();
            for (int i = 0; i < 4; ++i) f.init(i, startState(4000 + 2000 * i, 0.7 + 0.05 * i, 90 * i));
            steps = 0;
            state.ResumeTiming();
        }
    }
    state.counters["fighter_steps/s"] =
        benchmark::Counter(4.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per fighter-step (printed with an SI prefix, e.g. 350n).
    state.counters["per_fighter_step"] = benchmark::Counter(
        4.0 * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FourFighterStep)->DenseRange(0, 4)->ArgName("mode");

}  // namespace

BENCHMARK_MAIN();
