// skyrook.basic.ActorKit: the aircraft and missile agents. For now what the observation record
// and the score board read of them; launch rules and missile stepping come with the agents.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "agents/ActorKit.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

template <typename T>
std::shared_ptr<T> not_none(std::shared_ptr<T> p, const char* what) {
    if (!p) throw skyrook::TypeError(std::string(what) + " cannot be None");
    return p;
}

}  // namespace

SKYROOK_MODULE(ActorKit, m) {
    m.doc() = "Aircraft and missile agents.";
    py::module_::import("skyrook.basic.MsgCodec");
    py::module_::import("skyrook.basic.SensorKit");

    py::class_<MissileAgent>(m, "MissileAgent")
        .def_readwrite("index", &MissileAgent::index)
        .def_readwrite("state", &MissileAgent::state);
    py::class_<MissileAgentMid, MissileAgent>(m, "MissileAgentMid");

    py::class_<FighterAgent>(m, "FighterAgent", py::dynamic_attr())
        .def_readonly("index", &FighterAgent::index)
        .def_readwrite("obj_index", &FighterAgent::obj_index)
        .def_readwrite("type", &FighterAgent::type)
        .def_readwrite("side", &FighterAgent::side)
        .def_property_readonly(
            "fc_data", [](FighterAgent& f) -> OutMsg& { return *f.fc_data; },
            py::return_value_policy::reference_internal)
        .def_property(
            "combat_data", [](FighterAgent& f) { return f.combat_data; },
            [](FighterAgent& f, std::shared_ptr<CombatMsg> c) {
                f.combat_data = not_none(std::move(c), "combat_data");
            })
        .def_property(
            "action", [](FighterAgent& f) { return f.action; },
            [](FighterAgent& f, std::shared_ptr<ControlAction> a) {
                f.action = not_none(std::move(a), "action");
            })
        .def_property_readonly(
            "state", [](FighterAgent& f) -> AircraftState& { return f.state; },
            py::return_value_policy::reference_internal)
        .def_property_readonly("missiles_close",
                               [](py::object self) {
                                   return py_common::owned_list(
                                       self, self.cast<FighterAgent&>().missiles_close);
                               })
        .def_property_readonly("missiles_mid",
                               [](py::object self) {
                                   return py_common::owned_list(
                                       self, self.cast<FighterAgent&>().missiles_mid);
                               })
        .def_readwrite("missiles_close_count", &FighterAgent::missiles_close_count)
        .def_readwrite("missiles_close_left", &FighterAgent::missiles_close_left)
        .def_readwrite("missiles_mid_count", &FighterAgent::missiles_mid_count)
        .def_readwrite("missiles_mid_left", &FighterAgent::missiles_mid_left)
        .def_readwrite("target_index", &FighterAgent::target_index)
        // Under fully_combat a fighter has no radar attribute at all.
        .def_property_readonly(
            "radar",
            [](FighterAgent& f) -> Radar& {
                if (!f.radar) throw skyrook::AttributeError("'FighterAgent' object has no attribute 'radar'");
                return *f.radar;
            },
            py::return_value_policy::reference_internal);
}
