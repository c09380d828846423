// Cost of the missile model: one integration sub-step of a missile in flight, and one
// 0.01 s update on the rail and in flight, called on the object and through the adapter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The rail as a match has it: four missiles (two of each type) on one launcher that moves, turns
// and rolls every tick, and a second launcher with its own four, one UPDATE of each missile per
// tick through the adapter, launcher by launcher. Target: 0.1 us per rail UPDATE.
constexpr double kRailTargetNs = 100;

struct RailTick {
    MissileDataIn in[2];
};

std::vector<RailTick> rail_ticks(int n) {
    std::vector<RailTick> ticks(n);
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < 2; ++l) {
            MissileDataIn in = make_input(0);
            const double s = l == 0 ? 1.0 : -1.0;
            in.fighter_LLA[0] += s * 0.01 + 2.2e-5 * k;
            in.fighter_LLA[1] += 2.2e-5 * k;
            in.fighter_LLA[2] += s * 3 * std::sin(0.05 * k);
            in.fighter_v[1] = 20 * std::sin(0.05 * k);
            in.fighter_v[2] = 30 * s;
            in.fighter_angle[0] = 0.05 * std::sin(0.05 * k);
            in.fighter_angle[1] = -0.002 * k * s;
            in.fighter_angle[2] = 0.4 * std::sin(0.07 * k);
            in.fighter_tra_angle[0] = 0.04 * std::sin(0.05 * k);
            in.fighter_tra_angle[1] = 0.002 * k * s;
            in.target_LLA[1] -= 1.5e-5 * k;
            ticks[k].in[l] = in;
        }
    }
    return ticks;
}

void BM_Rail_TwoLaunchers(benchmark::State& st) {
    Shim& s = skyrook::MissileLib::instance();
    constexpr int kPerLauncher = 4;
    void* h[2][kPerLauncher];
    MissileDataOut out[2][kPerLauncher] = {};
    for (auto& l : h)
        for (int j = 0; j < kPerLauncher; ++j) {
            l[j] = s.create_ptr();
            s.INITIALIZE(l[j], MissileInitial{0.01, 3, j < 2 ? 1 : 2, 0});
        }
    const std::vector<RailTick> ticks = rail_ticks(300);
    std::size_t k = 0;
    for (auto _ : st) {
        const RailTick& t = ticks[k];
        k = k + 1 == ticks.size() ? 0 : k + 1;
        for (int l = 0; l < 2; ++l)
            for (int j = 0; j < kPerLauncher; ++j) out[l][j] = s.UPDATE(h[l][j], t.in[l], out[l][j]);
        benchmark::DoNotOptimize(out);
    }
    st.counters["per_call"] = benchmark::Counter(double(st.iterations()) * 2 * kPerLauncher,
                                                 benchmark::Counter::kIsRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_Rail_TwoLaunchers);

// Prints the table, then the rail figure against its target (the fastest repetition).
class Summary : public benchmark::ConsoleReporter {
public:
    double rail_ns = -1;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            if (r.run_name.function_name != "BM_Rail_TwoLaunchers") continue;
            auto it = r.counters.find("per_call");
            if (it == r.counters.end()) continue;
            const double ns = it->second.value * 1e9;
            if (rail_ns < 0 || ns < rail_ns) rail_ns = ns;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A caller that asks for another output format (bench/run_all.py reads JSON) gets it as
    // the library writes it, without the summary line.
    bool other_format = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_format=", 0) == 0 &&
            std::string(argv[i]) != "--benchmark_format=console")
            other_format = true;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (other_format) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.rail_ns >= 0)
        std::printf("\nmissile UPDATE on the rail, 2 launchers x 4 missiles: %.3f us per call   "
                    "target %.3f us   %s\n",
                    reporter.rail_ns / 1000, kRailTargetNs / 1000,
                    reporter.rail_ns < kRailTargetNs ? "met" : "NOT MET");
    benchmark::Shutdown();
    return 0;
}
