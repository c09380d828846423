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

namespace py = pybind11;
using namespace skyrook;

namespace {

void place(World& w, int i, geo::Vec3 ned, double yaw) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);
    OutMsg& o = *w.fighters[i]->fc_data;
    o.fLongitude = lla[0];
    o.fLatitude = lla[1];
    o.fAltitude = lla[2];
    o.fYawAngle = yaw;
    o.fPitchAngle = 2.0;
    o.fRollAngle = -5.0;
    o.fNorthVelocity = 250.123456;
    o.fMachNumber = 0.8123;
}

void set_engagement(World& w) {
    InitialData::class_sensors = {30, 30, 5000, 40000};
    place(w, 0, {2000, 500, -10000}, 180);
    place(w, 1, {2000, -500, -10000}, 180);
    place(w, 2, {-2000, 500, -10000}, 0);
    place(w, 3, {-2000, -500, -10000}, 0);
    for (int i = 0; i < 4; ++i) {
        Radar* r = w.fighters[i]->radar.get();
        if (!r) continue;
        r->AWACS_index.clear();
        r->AWACS_LLA.clear();
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            const OutMsg& o = *w.fighters[j]->fc_data;
            r->AWACS_index.push_back(j);
            r->AWACS_LLA.push_back({o.fLongitude, o.fLatitude, o.fAltitude});
        }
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
