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
    o.fNorthVelocity = 250.0;
    o.fMachNumber = 0.8;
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
        py::object initial_data = py::module_::import("skyrook.ScenarioCfg").attr("InitialData")();
        p.env = ca.attr("CombatEnv")(initial_data);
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
