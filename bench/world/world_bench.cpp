// One environment step of the world: World::step(10) of the 2-vs-2 engagement on the real flight
// model, every missile on the rail (16 missiles with the WVR racks, 24 with BVR), the sensor pass
// included. Targets: under 100 us (WVR) and 130 us (BVR).
//
// The native share of a step is measured apart, on the world's own records: the calls of one
// tick (the pool's Update of the four fighters, one UPDATE of every missile on its own object,
// four GunLockWho), times ten; the calls of each kind are also timed alone. What remains is the host's own work (sensor pass, conversions, launch rules,
// guidance, combat), with a target of 15 us. The summary after the table puts each figure
// beside its target; each figure is the fastest of five repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/FighterPool.h"
#include "native/MissileLib.h"
#include "world/BattleSpace.h"

namespace {

using namespace skyrook;

constexpr int kTicks = 10;

// A world after its round start, with the environment's default command and each fighter's
// target the first enemy, as the environment sets them before a step.
std::unique_ptr<World> make_world(int course) {
    auto d = std::make_shared<InitialData>(GameSet(course), std::vector<int>{0, 0, 0, 0});
    auto w = std::make_unique<World>(d);
    w->reset();
    return w;
}

void arm(World& w) {
    for (int i = 0; i < w.fighter_count(); ++i) {
        FighterAgent& f = *w.fighters[i];
        f.target_index = i < w.num_blue ? w.num_blue : 0;
        // Full throttle, about 2.7 g and a slow roll: the fighters move and turn, so no
        // conversion of one tick is the same as the last one's.
        auto& u = f.action->u;
        u[0] = 1.0;
        u[1] = 0.3;
        u[2] = i % 2 ? 0.05 : -0.05;
        u[3] = 0.0;
    }
}

int missile_count(const World& w) {
    int n = 0;
    for (const auto& f : w.fighters) n += int(f->missiles_close.size() + f->missiles_mid.size());
    return n;
}

void run_step(benchmark::State& st, int course) {
    auto w = make_world(course);
    arm(*w);
    for (auto _ : st) {
        benchmark::DoNotOptimize(w->step(kTicks));
        if (w->time_count >= 3000) {  // a new round now and then: stay in the envelope
            st.PauseTiming();
            w->reset();
            arm(*w);
            st.ResumeTiming();
        }
    }
    st.counters["missiles"] = missile_count(*w);
}
void BM_WorldStep_WVR(benchmark::State& st) { run_step(st, 0); }
void BM_WorldStep_BVR(benchmark::State& st) { run_step(st, 1); }
// Several repetitions, of which the fastest stands for the figure: on a shared machine the
// others mostly measure the load.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define SKYROOK_REPEATED(b) \
    BENCHMARK(b)->Repetitions(5)->ComputeStatistics("min", fastest)->DisplayAggregatesOnly(true)

SKYROOK_REPEATED(BM_WorldStep_WVR)->Unit(benchmark::kMicrosecond);
SKYROOK_REPEATED(BM_WorldStep_BVR)->Unit(benchmark::kMicrosecond);

// ---- the native calls of a step, on the world's own records ----

// The pool's Update of one tick, with the tables as a tick leaves them.
void pool_update(World& w) {
    w.lib->Update(w.fighter_count(), 1, &w.all_out, w.all_err.get(),
                  reinterpret_cast<const uint8_t*>(w.survive_list), w.fighters_modes[0],
                  w.fighters_modes[1], w.fighters_modes[2], w.fighters_modes[3], w.action_u[1],
                  w.action_u[2], w.action_u[0], w.action_u[3]);
}

// The input records of every missile over `ticks` ticks of a round, as the world packed them
// (the launchers move on, so each tick's inputs are new to the missile model).
struct RailInputs {
    std::vector<MissileAgent*> missiles;               // the world's order
    std::vector<std::vector<MissileDataIn>> per_tick;  // [tick][missile]
    std::size_t next = 0;
};

RailInputs record_inputs(World& w, int ticks) {
    RailInputs r;
    for (auto& f : w.fighters) {
        for (auto& m : f->missiles_close) r.missiles.push_back(m.get());
        for (auto& m : f->missiles_mid) r.missiles.push_back(m.get());
    }
    for (int t = 0; t < ticks; ++t) {
        w.step(1);
        std::vector<MissileDataIn> in;
        for (MissileAgent* m : r.missiles) in.push_back(m->datain);
        r.per_tick.push_back(std::move(in));
    }
    return r;
}

// One UPDATE of every missile, each on its own native object, with the next tick's inputs.
void missile_updates(RailInputs& r) {
    const MissileLib& lib = MissileLib::instance();
    const std::vector<MissileDataIn>& in = r.per_tick[r.next];
    r.next = (r.next + 1) % r.per_tick.size();
    for (std::size_t j = 0; j < r.missiles.size(); ++j) {
        MissileAgent& m = *r.missiles[j];
        m.dataout = lib.UPDATE(m.ptr, in[j], m.dataout);
    }
}

void gun_queries(World& w) {
    const auto* alive = reinterpret_cast<const uint8_t*>(w.survive_list);
    for (int i = 0; i < w.fighter_count(); ++i)
        benchmark::DoNotOptimize(
            w.lib->GunLockWho(i, w.num_blue, w.fighter_count(), &w.all_out.outData_0, alive));
}

// A world a few ticks into its round: every record filled as a tick fills it.
std::unique_ptr<World> flown_world(int course) {
    auto w = make_world(course);
    arm(*w);
    w->step(3);
    return w;
}

// The native calls of one tick together: the pool, every missile, the gun queries.
// A new round for the pool every 3000 ticks, as the step benchmark has: the fighters stay in
// the flight envelope of a round's first 30 s.
void restart_now_and_then(benchmark::State& st, World& w, long& ticks) {
    if (++ticks < 3000) return;
    st.PauseTiming();
    w.reset();
    arm(w);
    w._update_fighter();
    ticks = 0;
    st.ResumeTiming();
}

void run_native_tick(benchmark::State& st, int course) {
    auto w = flown_world(course);
    RailInputs rail = record_inputs(*w, 200);
    long ticks = 0;
    for (auto _ : st) {
        pool_update(*w);
        missile_updates(rail);
        gun_queries(*w);
        restart_now_and_then(st, *w, ticks);
    }
    st.counters["missiles"] = missile_count(*w);
}
void BM_NativeTick_WVR(benchmark::State& st) { run_native_tick(st, 0); }
void BM_NativeTick_BVR(benchmark::State& st) { run_native_tick(st, 1); }
SKYROOK_REPEATED(BM_NativeTick_WVR);
SKYROOK_REPEATED(BM_NativeTick_BVR);

// The same calls one kind at a time (per call).
void BM_Native_PoolUpdate(benchmark::State& st) {
    auto w = flown_world(0);
    long ticks = 0;
    for (auto _ : st) {
        pool_update(*w);
        restart_now_and_then(st, *w, ticks);
    }
}
SKYROOK_REPEATED(BM_Native_PoolUpdate);

void BM_Native_MissileRailUpdate(benchmark::State& st) {
    auto w = flown_world(0);
    RailInputs rail = record_inputs(*w, 200);
    for (auto _ : st) missile_updates(rail);
    st.counters["missiles"] = missile_count(*w);
    st.counters["per_call"] = benchmark::Counter(
        double(st.iterations()) * missile_count(*w),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
SKYROOK_REPEATED(BM_Native_MissileRailUpdate);

void BM_Native_GunLockWho(benchmark::State& st) {
    auto w = flown_world(0);
    for (auto _ : st) gun_queries(*w);
    st.counters["per_call"] = benchmark::Counter(
        double(st.iterations()) * w->fighter_count(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
SKYROOK_REPEATED(BM_Native_GunLockWho);

// Passes every run on to the reporter of the chosen format and keeps each result (ns per
// iteration) for the summary.
class Collect : public benchmark::BenchmarkReporter {
public:
    explicit Collect(bool json) {
        if (json)
            inner_ = std::make_unique<benchmark::JSONReporter>();
        else
            inner_ = std::make_unique<benchmark::ConsoleReporter>();
    }
    std::map<std::string, double> ns;
    std::map<std::string, double> missiles;

    bool ReportContext(const Context& context) override {
        inner_->SetOutputStream(&GetOutputStream());
        inner_->SetErrorStream(&GetErrorStream());
        return inner_->ReportContext(context);
    }
    void Finalize() override { inner_->Finalize(); }
    void ReportRuns(const std::vector<Run>& runs) override {
        inner_->ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // A single run, or the fastest of the repetitions.
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool min = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (!single && !min) continue;
            const std::string name = r.run_name.function_name;
            ns[name] = r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto it = r.counters.find("missiles");
            if (it != r.counters.end()) missiles[name] = it->second;
        }
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner_;
};

FILE* g_out = stdout;  // the summary goes to stderr when stdout carries JSON

void line(const char* what, double us, double target_us) {
    if (target_us > 0)
        std::fprintf(g_out, "  %-48s %8.2f us   target %6.1f us   %s\n", what, us, target_us,
                     us < target_us ? "met" : "NOT MET");
    else
        std::fprintf(g_out, "  %-48s %8.2f us\n", what, us);
}

void summary(const Collect& c) {
    auto get = [&](const std::string& n) {
        auto it = c.ns.find(n);
        return it == c.ns.end() ? -1.0 : it->second / 1000.0;  // us
    };
    const double pool = get("BM_Native_PoolUpdate");
    const double rail_all = get("BM_Native_MissileRailUpdate");
    const double rail = rail_all > 0 ? rail_all / c.missiles.at("BM_Native_MissileRailUpdate") : -1;
    const double gun_all = get("BM_Native_GunLockWho");
    struct Course {
        const char* name;
        double target;
    };
    bool header = false;
    for (const Course& k : {Course{"WVR", 100}, Course{"BVR", 130}}) {
        const double step = get(std::string("BM_WorldStep_") + k.name);
        const double tick = get(std::string("BM_NativeTick_") + k.name);
        if (step < 0 || tick < 0) continue;
        if (!header) std::fprintf(g_out, "\nWorld step of %d ticks, against the targets:\n", kTicks);
        header = true;
        const double missiles = c.missiles.at(std::string("BM_WorldStep_") + k.name);
        const double native = kTicks * tick;
        std::fprintf(g_out, " %s (%.0f missiles on the rail)\n", k.name, missiles);
        line("step(10)", step, k.target);
        line("native share (10 ticks of pool, missiles, guns)", native, 0);
        if (pool > 0 && rail > 0 && gun_all > 0) {
            char buf[80];
            line("  pool Update x 10", kTicks * pool, 0);
            std::snprintf(buf, sizeof buf, "  missile UPDATE x %.0f (%.3f us each)",
                          kTicks * missiles, rail);
            line(buf, kTicks * missiles * rail, 0);
            line("    one rail UPDATE", rail, 0.1);
            line("  GunLockWho x 40", kTicks * gun_all, 0);
        }
        line("host work (step - native share)", step - native, 15);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) json = json || std::string(argv[i]) == "--benchmark_format=json";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (json) g_out = stderr;
    Collect reporter(json);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}
