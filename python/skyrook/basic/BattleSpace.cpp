// skyrook.basic.BattleSpace: the world of one engagement (construction with the fighter pool,
// round reset, the tick loop and its phases) and the table Control_Mode_Dict.
//
// The world runs in C++; this module binds it thinly. The pool records and their per-fighter
// views (init_list, out_list, every fighter's fc_data) share the world's storage, and the
// tables handed to the pool (survive_list, fighters_modes, action_u) are numpy arrays over it.
// The world reads the configuration's shared sequences once at the entry of World(...) and reset().
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>

#include "native/FighterPool.h"
#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// A numpy array over a table of the world; the world's Python object keeps the storage alive.
template <typename T>
py::array table_view(T* data, std::vector<py::ssize_t> shape, py::handle owner) {
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t s = sizeof(T);
    for (std::size_t k = shape.size(); k-- > 0;) {
        strides[k] = s;
        s *= shape[k];
    }
    return py::array(py::dtype::of<T>(), shape, strides, data, owner);
}

// The members of a pool record as views, in member order.
template <typename Member, typename Pool>
py::list member_views(Pool& rec, py::handle owner) {
    py::list l;
    for (int k = 0; k < cfg::fighters_max_num; ++k)
        l.append(py::cast(&reinterpret_cast<Member*>(&rec)[k],
                          py::return_value_policy::reference_internal, owner));
    return l;
}

// The library name the module holds now (`fighter_str`), read at each construction.
std::string pool_name(const py::module_& m) { return py::str(m.attr("fighter_str")); }

}  // namespace

SKYROOK_MODULE(BattleSpace, m) {
    m.doc() = "The world simulation of one engagement.";

    // Import-time names, in the order the module takes them.
    m.attr("np") = py::module_::import("numpy");
    py::module_ ctypes = py::module_::import("ctypes");
    for (py::handle name : py::list(ctypes.attr("__dict__").attr("keys")())) {
        const std::string s = py::str(name);
        if (!s.empty() && s[0] != '_') m.attr(name) = ctypes.attr(name);
    }
    py::module_ codec = py::module_::import("skyrook.basic.MsgCodec");
    for (const char* n : {"MultiInitMsg", "MultiOutMsg", "MultiErrorMsg", "CombatMsg",
                          "fighters_max_num", "ControlMode", "ControlAction"})
        m.attr(n) = codec.attr(n);
    py::module_ geo = py::module_::import("skyrook.utils.GeoFrames");
    m.attr("wgs84ToNED") = geo.attr("wgs84ToNED");
    m.attr("ned_to_wgs84") = geo.attr("ned_to_wgs84");
    py::module_ scen = py::module_::import("skyrook.ScenarioCfg");
    for (const char* n : {"fighter_str", "missiles_max_close", "missiles_max_mid"})
        m.attr(n) = scen.attr(n);
    m.attr("FighterAgent") = py::module_::import("skyrook.basic.ActorKit").attr("FighterAgent");

    py::dict modes;
    py::object ControlModeCls = m.attr("ControlMode");
    for (int k = 0; k < 5; ++k) modes[ControlModeCls(k)] = k;
    m.attr("Control_Mode_Dict") = modes;

    // The pool a world is bound to: the class of the shared native layer, which must be
    // registered before a world hands one out (the module binds no further name).
    py::module_::import("skyrook._native");

    py::class_<World>(m, "World", "The engagement: fighters, the fighter pool and the tick loop.")
        .def(py::init([m](py::object initial_data) {
                 auto d = py_common::shared_arg<InitialData>(initial_data, "initial_data", "InitialData");
                 return std::make_unique<World>(std::move(d), pool_name(m));
             }),
             py::arg("initial_data"), py::keep_alive<1, 2>())
        .def_property(
            "time_count", [](const World& w) { return w.time_count; },
            [](World& w, py::handle v) {
                w.time_count = World::checked_time_count(
                    py_common::setting_value<long>(v, "World", "time_count"));
            })
        .def_property_readonly("initial_data", [](World& w) { return w.initial_data; })
        .def_readwrite("num_blue", &World::num_blue)
        .def_readwrite("num_red", &World::num_red)
        .def_readwrite("dt", &World::dt)
        .def_readwrite("dim_p", &World::dim_p)
        .def_readwrite("originLongitude", &World::originLongitude)
        .def_readwrite("originLatitude", &World::originLatitude)
        .def_readwrite("originAltitude", &World::originAltitude)
        .def_property_readonly("fighters",
                               [](py::object self) {
                                   return py_common::owned_list(self, self.cast<World&>().fighters);
                               })
        .def_property_readonly("fighters_modes",
                               [](py::object self) {
                                   auto& w = self.cast<World&>();
                                   return table_view(&w.fighters_modes[0][0], {4, World::kMax}, self);
                               })
        .def_property_readonly(
            "all_init", [](World& w) -> MultiInitMsg& { return w.all_init; },
            py::return_value_policy::reference_internal)
        .def_property_readonly("init_list",
                               [](py::object self) {
                                   return member_views<InitMsg>(self.cast<World&>().all_init, self);
                               })
        .def_property_readonly(
            "all_out", [](World& w) -> MultiOutMsg& { return w.all_out; },
            py::return_value_policy::reference_internal)
        .def_property_readonly("out_list",
                               [](py::object self) {
                                   return member_views<OutMsg>(self.cast<World&>().all_out, self);
                               })
        // The round's status record, kept alive by its Python object: one held from an earlier
        // round keeps that round's bytes after a reset.
        .def_property_readonly("all_err",
                               [](World& w) -> py::object {
                                   MultiErrorMsg* p = w.all_err.get();
                                   if (py::handle held = py::detail::find_registered_python_instance(
                                           p, py::detail::get_type_info(typeid(MultiErrorMsg))))
                                       return py::reinterpret_steal<py::object>(held);
                                   py::object rec = py::cast(p, py::return_value_policy::reference);
                                   auto* held = new std::shared_ptr<MultiErrorMsg>(w.all_err);
                                   py::capsule owner(held, [](void* p) {
                                       delete static_cast<std::shared_ptr<MultiErrorMsg>*>(p);
                                   });
                                   py::detail::keep_alive_impl(rec, owner);
                                   return rec;
                               })
        .def_property_readonly("errs_list",
                               [](World& w) {
                                   py::list l;
                                   for (bool b : w.errs_list) l.append(py::bool_(b));
                                   return l;
                               })
        .def_property_readonly("survive_list",
                               [](py::object self) {
                                   auto& w = self.cast<World&>();
                                   return table_view(w.survive_list, {World::kMax}, self);
                               })
        .def_property_readonly("action_u",
                               [](py::object self) {
                                   auto& w = self.cast<World&>();
                                   return table_view(&w.action_u[0][0], {4, World::kMax}, self);
                               })
        .def_property_readonly(
            "lib", [](World& w) -> const FighterPool& { return *w.lib; },
            py::return_value_policy::reference)
        .def("reset",
             [](py::object self) {
                 // The world reads the configuration's sequences once for the round.
                 self.cast<World&>().reset();
             })
        .def(
            "step",
            [](World& w, py::object bonfire_lit) {
                if (!PyIndex_Check(bonfire_lit.ptr())) {
                    // The tick count is first used after the sensor refresh of the call.
                    if (!w.round_started()) return w.step(0);  // raises: no round yet
                    if (!w.initial_data->fully_combat) w._update_radar();
                    throw skyrook::TypeError("'" + std::string(Py_TYPE(bonfire_lit.ptr())->tp_name) +
                                         "' object cannot be interpreted as an integer");
                }
                int overflow = 0;
                long long n = PyLong_AsLongLongAndOverflow(py::int_(bonfire_lit).ptr(), &overflow);
                if (overflow > 0) n = LLONG_MAX;
                if (overflow < 0) n = 0;
                // A long run can be stopped with Ctrl-C between ticks.
                return w.step(static_cast<long>(n), [] {
                    if (PyErr_CheckSignals() != 0) throw skyrook::Interrupted();
                });
            },
            py::arg("bonfire_lit"))
        .def("_initialize_fighters",
             [m](World& w) { w._initialize_fighters(pool_name(m)); })
        .def("_update_fighter", &World::_update_fighter)
        .def("_update_combat", &World::_update_combat)
        .def("_update_radar", &World::_update_radar)
        .def("_update_missile", &World::_update_missile)
        .def("_get_key_state", &World::_get_key_state);
}
