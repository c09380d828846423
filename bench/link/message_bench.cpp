// Building one step's four observation messages of the agent link, in a 2-vs-2 engagement whose
// every branch carries values (contacts in the radar beam and within visual range, a full AWACS
// picture, warnings with lists of two items):
//   BM_LinkMessages_Python  what send_data does before anything is sent, with the link's own
//                           code: the five builders of each connection record through the module
//                           (numbers, then the text pass into simdata's dictionaries) and the
//                           join of the 106 texts by the link's message builder
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <array>
#include <string>

#include "env/combat_arena.h"
#include "link_message.h"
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
    py::object server_to_client;  // AgentGate._server_to_client
    std::array<py::object, 4> simdata;
    std::array<py::object, 4> nums;
    CombatEnv* cenv = nullptr;
};

// Made once and never destroyed: its objects must not outlive the interpreter.
PySide& py_side() {
    static PySide& s = *[] {
        auto* q = new PySide;
        PySide& p = *q;
        py::module_::import("sys").attr("path").attr("insert")(0, SKYROOK_PY_DIR);
        py::module_ ca = py::module_::import("skyrook.combat_arena");
        p.env = ca.attr("CombatEnv")();
        p.cenv = &p.env.cast<CombatEnv&>();
        set_engagement(*p.cenv->world);
        p.server_to_client =
            py::module_::import("skyrook.utils.AgentGate").attr("AgentGate").attr("_server_to_client");
        py::object FighterData = py::module_::import("skyrook.basic.MsgCodec").attr("FighterData");
        for (int i = 0; i < 4; ++i) {
            p.simdata[i] = FighterData();
            p.nums[i] = py::int_(i);
        }
        return q;
    }();
    return s;
}

void BM_LinkMessages_Python(benchmark::State& state) {
    PySide& p = py_side();
    std::array<std::string, 4> messages;
    for (auto _ : state) {
        p.cenv->step += 1;
        for (int i = 0; i < 4; ++i) {
            p.server_to_client(py::none(), p.simdata[i], p.env, p.nums[i]);
            messages[i] = py_link::message_of(p.simdata[i]);
        }
        benchmark::DoNotOptimize(messages);
    }
    if (messages[0].size() < 500) state.SkipWithError("the message is too short");
    state.SetLabel("per environment step: four messages of 106 values");
}
BENCHMARK(BM_LinkMessages_Python)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    py::scoped_interpreter interpreter;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
