// Building one step's four observation messages of the agent link, in a 2-vs-2 engagement whose
// every branch carries values (contacts in the radar beam and within visual range, a full AWACS
// picture, warnings with lists of two items):
//   BM_LinkMessages_Python  what send_data does before anything is sent: the five builders of
//                           each connection record (numbers, then the text pass into simdata's
//                           dictionaries) and the join of the 106 texts, through the module
//   BM_LinkMessages_Core    the C++ part alone: FighterData's builders and the text pass straight
//                           into the message
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <string>

#include "env/FighterData.h"
#include "env/combat_arena.h"
#include "geo/GeoFrames.h"
#include "link/ObsText.h"
#include "scene_kit.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// The observed engagement, with two radar warnings on every fighter.
void set_engagement(World& w) {
    test_support::set_observed_engagement(w, 250.123456, 0.8123);
    for (int i = 0; i < 4; ++i) {
        Radar* r = w.fighters[i]->radar.get();
        if (!r) continue;
        r->alert_radar = 2;
        r->alert_radar_pitch = {1.5, -2.0004};
        r->alert_radar_yaw = {-3.5, 12.3456};
    }
}

struct PySide {
    py::object env;
    py::object build;
    CombatEnv* cenv = nullptr;
};

PySide& py_side() {
    static PySide s = [] {
        PySide p;
        py::module_::import("sys").attr("path").attr("insert")(0, SKYROOK_PY_DIR);
        py::module_ ca = py::module_::import("skyrook.combat_arena");
        p.env = ca.attr("CombatEnv")();
        p.cenv = &p.env.cast<CombatEnv&>();
        set_engagement(*p.cenv->world);
        py::dict ns;
        ns["env"] = p.env;
        py::exec(R"(
from skyrook.basic.MsgCodec import FighterData
from skyrook.utils.AgentGate import AgentGate
simdata = [FighterData() for _ in range(4)]
def build():
    for num, sd in enumerate(simdata):
        AgentGate._server_to_client(None, sd, env, num)
    return [",".join([*sd.self_data_dict.values(), *sd.radar_data_dict.values(),
                      *sd.AWACS_data_dict.values(), *sd.alert_data_dict.values(),
                      *sd.close_data_dict.values()]) for sd in simdata]
assert all(len(m) > 500 for m in build())
)",
                 ns);
        p.build = ns["build"];
        return p;
    }();
    return s;
}

void BM_LinkMessages_Python(benchmark::State& state) {
    PySide& p = py_side();
    for (auto _ : state) {
        p.cenv->step += 1;
        benchmark::DoNotOptimize(p.build());
    }
    state.SetLabel("per environment step: four messages of 106 values");
}
BENCHMARK(BM_LinkMessages_Python)->Unit(benchmark::kMicrosecond);

void BM_LinkMessages_Core(benchmark::State& state) {
    CombatEnv env(std::make_unique<World>(std::make_shared<InitialData>()));
    set_engagement(*env.world);
    FighterData records[4];
    std::string messages[4];
    for (auto _ : state) {
        env.step += 1;
        for (int i = 0; i < 4; ++i) {
            records[i].solve_data(env, i);
            messages[i] = link::agent_message(records[i]);
        }
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_LinkMessages_Core)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    py::scoped_interpreter interpreter;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
