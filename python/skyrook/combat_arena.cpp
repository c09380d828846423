// skyrook.combat_arena: the combat environment front end. For now the environment object with
// its world and step count; reset, update and the run-script interface come with the front end.
#include <pybind11/pybind11.h>

#include "env/combat_arena.h"
#include "scenario_sync.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

PYBIND11_MODULE(combat_arena, m) {
    skyrook::py_common::register_errors();
    m.doc() = "The combat environment front end.";
    py::module_::import("skyrook.basic.BattleSpace");
    py::module_::import("skyrook.basic.MsgCodec");

    py::class_<CombatEnv>(m, "CombatEnv")
        // For now: a world built from the given configuration object (kept alive with the
        // environment), or from the C++ defaults of the process-wide rules.
        .def(py::init([](py::object initial_data) {
                 auto d = initial_data.is_none() ? std::make_shared<InitialData>()
                                                 : py_common::sync_initial_data(initial_data);
                 auto env = std::make_unique<CombatEnv>(std::make_unique<World>(d));
                 env->initial_data = d;
                 return env;
             }),
             py::arg("initial_data") = py::none(), py::keep_alive<1, 2>())
        .def_readonly("initial_data", &CombatEnv::initial_data)
        .def_readwrite("step", &CombatEnv::step)
        .def_readwrite("epoch", &CombatEnv::epoch)
        .def_readwrite("time_count", &CombatEnv::time_count)
        .def_property_readonly(
            "world",
            [](CombatEnv& e) -> World& {
                if (!e.world) throw py::attribute_error("'CombatEnv' object has no attribute 'world'");
                return *e.world;
            },
            py::return_value_policy::reference_internal);
}
