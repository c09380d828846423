// skyrook.basic.BattleSpace: the world of one engagement. For now its construction from a
// configuration object, its fighters and pool records; reset and stepping come with the world
// simulation.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// The configuration object a world is built from; the world reads its list settings itself.
std::shared_ptr<InitialData> initial_data_from(py::handle d) {
    if (!py::isinstance<InitialData>(d))
        throw TypeError("initial_data must be InitialData, not " + py_common::type_name(d));
    return d.cast<std::shared_ptr<InitialData>>();
}

}  // namespace

SKYROOK_MODULE(BattleSpace, m) {
    m.doc() = "The world simulation of one engagement.";
    py::module_ codec = py::module_::import("skyrook.basic.MsgCodec");
    m.attr("fighters_max_num") = codec.attr("fighters_max_num");
    py::module_::import("skyrook.basic.ActorKit");

    py::class_<World>(m, "World")
        .def(py::init([](py::object initial_data) {
                 return std::make_unique<World>(initial_data_from(initial_data));
             }),
             py::arg("initial_data"), py::keep_alive<1, 2>())
        .def_property_readonly("initial_data", [](World& w) { return w.initial_data; })
        .def_property_readonly("fighters",
                               [](py::object self) {
                                   return py_common::owned_list(self, self.cast<World&>().fighters);
                               })
        .def_readonly("dt", &World::dt)
        .def_readwrite("time_count", &World::time_count)
        .def_readonly("all_init", &World::all_init)
        .def_readonly("all_out", &World::all_out)
        .def_readonly("all_err", &World::all_err);
}
