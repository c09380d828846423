// Rebuilding the four observation records of a 2-vs-2 engagement, per environment step:
//   BM_Observations_Python  the front end's loop in Python: solve_data(env, i) on each record,
//                           refilling the five dictionaries of all four records
//   BM_Observations_Core    the C++ builders alone (the tables, no Python objects)
// The engagement is set so that every branch carries values: contacts in the radar beam and
// within visual range, a full AWACS picture and a few warnings.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <cstdio>

#include "env/combat_arena.h"
#include "env/FighterData.h"
#include "scene_kit.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// The observed engagement, with a radar warning and two missile warnings on every fighter.
void set_engagement(World& w) {
    test_support::set_observed_engagement(w, 250.0, 0.8);
    for (int i = 0; i < 4; ++i) {
        Radar* r = w.fighters[i]->radar.get();
        if (!r) continue;
        r->alert_radar = 1;
        r->alert_radar_pitch = {1.5};
        r->alert_radar_yaw = {-3.5};
        r->alert_close_missile = 2;
        r->alert_close_pitch = {0.5, 0.25};
        r->alert_close_yaw = {10.0, 12.0};
    }
}

// The Python side: the package, an environment, its four records and the front end's loop.
struct PySide {
    py::object env;
    py::object loop;
    CombatEnv* cenv = nullptr;
};

PySide& py_side() {
    static PySide s = [] {
        PySide p;
        py::module_::import("sys").attr("path").attr("insert")(0, SKYROOK_PY_DIR);
        py::module_ ca = py::module_::import("skyrook.combat_arena");
        p.env = ca.attr("CombatEnv")();  // its own default configuration
        p.cenv = &p.env.cast<CombatEnv&>();
        set_engagement(*p.cenv->world);
        py::dict ns;
        ns["env"] = p.env;
        py::exec(R"(
from skyrook.basic.MsgCodec import FighterData
situational_information = [FighterData() for _ in range(4)]
def refresh():
    for num, record in enumerate(situational_information):
        record.solve_data(env, num)
refresh()
)",
                 ns);
        p.loop = ns["refresh"];
        return p;
    }();
    return s;
}

void BM_Observations_Python(benchmark::State& state) {
    PySide& p = py_side();
    for (auto _ : state) {
        p.cenv->step += 1;
        p.loop();
    }
    state.SetLabel("per environment step: four records, five dictionaries each");
}
BENCHMARK(BM_Observations_Python)->Unit(benchmark::kMicrosecond);

void BM_Observations_Core(benchmark::State& state) {
    CombatEnv env(std::make_unique<World>(std::make_shared<InitialData>()));
    set_engagement(*env.world);
    FighterData records[4];
    for (auto _ : state) {
        env.step += 1;
        for (int i = 0; i < 4; ++i) records[i].solve_data(env, i);
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_Observations_Core)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    py::scoped_interpreter interpreter;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
