// skyrook.basic.MsgCodec: control modes, the per-aircraft records, the binary records shared
// with the native libraries, and the observation record FighterData.
//
// The binary records are the C++ structs of skyrook_records.h: fields read and write the
// struct, array fields and pool members are views into it, and the record's bytes are
// reachable through the buffer protocol. FighterData is a Python subclass of RunState.Data
// whose builders run in C++ on the world's objects and write the results into the record's
// five dictionaries in place, with keys interned once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "control_input.h"
#include "env/combat_arena.h"
#include "env/FighterData.h"
#include "records/MsgCodec.h"
#include "py_refill.h"
#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// ---------------------------------------------------------------------------------------------
// Binary records

template <typename T>
py::buffer_info record_buffer(T& r) {
    return py::buffer_info(reinterpret_cast<unsigned char*>(&r), 1, "B", 1,
                           {static_cast<py::ssize_t>(sizeof(T))}, {1}, false);
}

// A numpy view of a double array inside a record; `owner` keeps the record alive.
template <std::size_t N>
py::array_t<double> array_view(double (&a)[N], py::handle owner) {
    return py::array_t<double>({static_cast<py::ssize_t>(N)}, {static_cast<py::ssize_t>(8)}, a,
                               owner);
}

// Whole-array assignment: exactly N real numbers (a double array or a sequence), else TypeError.
template <std::size_t N>
void assign_array(double* a, py::handle src, const char* field) {
    std::array<double, N> tmp{};
    auto fail = [&]() {
        throw skyrook::TypeError(std::string("incompatible value for ") + field + ": expected " +
                             std::to_string(N) + " real numbers");
    };
    if (PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr()) || !PySequence_Check(src.ptr()))
        fail();
    if (py::isinstance<py::array>(src)) {
        auto arr = py::reinterpret_borrow<py::array>(src);
        const char k = arr.dtype().kind();
        if (arr.ndim() != 1 || (k != 'f' && k != 'i' && k != 'u')) fail();
    }
    const Py_ssize_t n = PySequence_Size(src.ptr());
    if (n < 0) throw py::error_already_set();
    if (n != static_cast<Py_ssize_t>(N)) fail();
    for (std::size_t i = 0; i < N; ++i) {
        py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(src.ptr(), i));
        if (!item) throw py::error_already_set();
        if (!PyFloat_Check(item.ptr()) && !PyLong_Check(item.ptr()) &&
            !PyNumber_Check(item.ptr()))
            fail();
        if (PyUnicode_Check(item.ptr())) fail();
        tmp[i] = py_common::as_real(item);
    }
    std::memcpy(a, tmp.data(), sizeof(double) * N);  // all or nothing: the record keeps its contents on error
}

// One field of a record: a plain field reads and writes the struct, an array field is a numpy
// view into it with whole-array assignment.
template <typename T, typename F>
void bind_field(py::class_<T>& cls, const char* name, F T::*field) {
    if constexpr (std::is_array_v<F>) {
        cls.def_property(
            name, [field](py::object self) { return array_view(self.cast<T&>().*field, self); },
            [field, name](T& r, py::handle v) { assign_array<std::extent_v<F>>(r.*field, v, name); });
    } else {
        cls.def_readwrite(name, field);
    }
}

// The fields of a record, from its one field list (skyrook_record_fields.h).
#define SK_BIND_FIELD(R, f, off) bind_field(cls, #f, &R::f);
#define SK_BIND_RECORD(R, size, pad)                               \
    template <>                                                    \
    void bind_fields<R>(py::class_<R> & cls) {                     \
        SKYROOK_FIELDS_OF(R, SK_BIND_FIELD)                        \
    }
template <typename T>
void bind_fields(py::class_<T>& cls);
SKYROOK_FIELD_RECORDS(SK_BIND_RECORD)
#undef SK_BIND_RECORD
#undef SK_BIND_FIELD

template <typename Pool, typename Member>
void bind_pool_members(py::class_<Pool>& cls, const char* prefix) {
    for (int i = 0; i < cfg::fighters_max_num; ++i) {
        const std::string name = prefix + std::to_string(i);
        cls.def_property(
            name.c_str(),
            py::cpp_function(
                [i](Pool& p) -> Member& { return reinterpret_cast<Member*>(&p)[i]; },
                py::return_value_policy::reference_internal),
            py::cpp_function([i](Pool& p, const Member& v) {
                reinterpret_cast<Member*>(&p)[i] = v;
            }));
    }
}

template <typename T>
py::class_<T> record_class(py::module_& m, const char* name, const char* doc) {
    py::class_<T> cls(m, name, doc, py::buffer_protocol());
    cls.def(py::init([]() { return new T{}; }));
    cls.def_buffer([](T& r) { return record_buffer(r); });
    return cls;
}

void bind_records(py::module_& m) {
    auto init = record_class<InitMsg>(m, "InitMsg", "Initial conditions of one aircraft.");
    bind_fields(init);
    auto out = record_class<OutMsg>(m, "OutMsg", "Output information of the flight model.");
    bind_fields(out);

    auto minit = record_class<MultiInitMsg>(m, "MultiInitMsg", "InitMsg of every fighter.");
    bind_pool_members<MultiInitMsg, InitMsg>(minit, "initData_");
    auto mout = record_class<MultiOutMsg>(m, "MultiOutMsg", "OutMsg of every fighter.");
    bind_pool_members<MultiOutMsg, OutMsg>(mout, "outData_");
    auto merr = record_class<MultiErrorMsg>(m, "MultiErrorMsg", "Status flag of every fighter.");
    for (int i = 0; i < cfg::fighters_max_num; ++i) {
        merr.def_property(
            ("outerr_" + std::to_string(i)).c_str(),
            [i](const MultiErrorMsg& e) { return reinterpret_cast<const bool*>(&e)[i]; },
            [i](MultiErrorMsg& e, bool v) { reinterpret_cast<bool*>(&e)[i] = v; });
    }

    auto mi = record_class<MissileInitial>(m, "MissileInitial", "Set-up of one missile object.");
    bind_fields(mi);
    auto din = record_class<MissileDataIn>(m, "MissileDataIn", "Input of one missile step.");
    bind_fields(din);
    auto dout = record_class<MissileDataOut>(m, "MissileDataOut", "Output of one missile step.");
    bind_fields(dout);
}

// ---------------------------------------------------------------------------------------------
// Per-aircraft records

py::object vec3_or_none(const std::optional<geo::Vec3>& v) {
    if (!v) return py::none();
    return py_common::to_array(*v);
}

std::optional<geo::Vec3> vec3_from(py::handle v) {
    if (v.is_none()) return std::nullopt;
    if (PyUnicode_Check(v.ptr()) || !PySequence_Check(v.ptr()) || PySequence_Size(v.ptr()) != 3) {
        PyErr_Clear();
        throw skyrook::TypeError("expected None or three real numbers");
    }
    return py_common::first3(v);
}

// The control-input record as a four-item list.
void bind_control_input(py::module_& m) {
    using Rec = ControlInputRecord;
    auto index = [](py::handle i) {
        if (!PyIndex_Check(i.ptr()))
            throw skyrook::TypeError(std::string("list indices must be integers or slices, not ") +
                                 Py_TYPE(i.ptr())->tp_name);
        Py_ssize_t k = PyNumber_AsSsize_t(i.ptr(), PyExc_IndexError);
        if (k == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (k < 0) k += 4;
        if (k < 0 || k >= 4) throw skyrook::IndexError("list index out of range");
        return static_cast<std::size_t>(k);
    };
    auto as_list = [](const Rec& r) {
        py::list l(4);
        for (std::size_t i = 0; i < 4; ++i) l[i] = py::cast(r.items[i]);
        return l;
    };
    py::class_<Rec, std::shared_ptr<Rec>>(m, "ControlInput",
                                          "The four control inputs of a command, as a list.")
        .def(py::init([](py::handle v) {
                 return py_common::control_input_from(v, "ControlInput").record();
             }),
             py::arg("values"))
        .def("__len__", [](const Rec&) { return 4; })
        .def("__getitem__",
             [index, as_list](const Rec& r, py::handle i) -> py::object {
                 if (PySlice_Check(i.ptr())) return as_list(r)[i];
                 return py::cast(r.items[index(i)]);
             })
        .def("__setitem__",
             [index](Rec& r, py::handle i, py::handle v) {
                 const std::size_t k = index(i);
                 r.items[k] = py_common::command_number(v, "a control input");
             })
        .def("__iter__", [as_list](const Rec& r) { return py::iter(as_list(r)); })
        .def("__eq__",
             [as_list](const Rec& r, py::handle o) -> py::object {
                 if (py::isinstance<Rec>(o)) return py::bool_(as_list(r).equal(as_list(o.cast<const Rec&>())));
                 if (!PyList_Check(o.ptr())) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(as_list(r).equal(o));
             })
        .def("__ne__",
             [as_list](const Rec& r, py::handle o) -> py::object {
                 if (py::isinstance<Rec>(o)) return py::bool_(as_list(r).not_equal(as_list(o.cast<const Rec&>())));
                 if (!PyList_Check(o.ptr())) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(as_list(r).not_equal(o));
             })
        .def("__repr__", [as_list](const Rec& r) { return py::repr(as_list(r)); })
        .attr("__hash__") = py::none();
}

void bind_per_aircraft(py::module_& m, py::module_& enum_mod) {
    py::object module = m;
    py::class_<CombatMsg, std::shared_ptr<CombatMsg>>(
        m, "CombatMsg", py::dynamic_attr(),
        "The class of combat-related attributes and information of a fighter.")
        .def(py::init<>())
        .def_readwrite("bloods", &CombatMsg::bloods)
        .def_readwrite("survive_info", &CombatMsg::survive_info)
        .def_readwrite("err_time", &CombatMsg::err_time)
        .def_readwrite("left_bullet", &CombatMsg::left_bullet)
        .def_readwrite("kill_num_one_step", &CombatMsg::kill_num_one_step)
        .def_readwrite("gun_harm_one_step", &CombatMsg::gun_harm_one_step)
        .def_readwrite("hurt_one_step", &CombatMsg::hurt_one_step)
        .def_readwrite("be_effective_killed", &CombatMsg::be_effective_killed);

    bind_control_input(m);
    auto action = py::class_<ControlAction, std::shared_ptr<ControlAction>>(m, "ControlAction",
                                                               py::dynamic_attr())
        // No gun target: one past the pool capacity, as the module's fighters_max_num stands
        // when the command is built.
        .def(py::init([module]() {
            auto a = std::make_shared<ControlAction>();
            const int n = py_common::setting_value<int>(module.attr("fighters_max_num"), "MsgCodec",
                                                        "fighters_max_num");
            if (n == std::numeric_limits<int>::max())
                throw ValueError("MsgCodec.fighters_max_num is too large for a gun target index");
            a->discrete_c = n + 1;
            return a;
        }))
        .def_property(
            "u", [](const ControlAction& a) { return py_common::to_python(a.u); },
            [](ControlAction& a, py::handle v) { a.u = py_common::control_input_from(v, "u"); })
        .def_readwrite("discrete_c", &ControlAction::discrete_c);
    // The triggers hold the number given, int or real, and read back as given.
    py_common::bind_command_number(action, "fire_gun", &ControlAction::fire_gun, "ControlAction.fire_gun");
    py_common::bind_command_number(action, "fire_missile", &ControlAction::fire_missile,
                                   "ControlAction.fire_missile");
    py_common::bind_command_number(action, "fire_missile_mid", &ControlAction::fire_missile_mid,
                                   "ControlAction.fire_missile_mid");

    py::object Enum = enum_mod.attr("Enum");
    py::list members;
    for (auto [name, value] : {std::pair{"JOY_XYZT", 0}, {"VEL_TRAJECTORY_ANGLE", 1},
                               {"NORMAL_LATERAL_LOAD", 2}, {"G_FORCE_ROLL", 3},
                               {"AUTOPILOT_MIX", 4}})
        members.append(py::make_tuple(name, value));
    py::object mode = Enum("ControlMode", members, py::arg("module") = m.attr("__name__"),
                           py::arg("qualname") = "ControlMode");
    mode.attr("__doc__") = "The enumeration that sets a fighter's control mode.";
    m.attr("ControlMode") = mode;

    py::class_<AircraftState, std::shared_ptr<AircraftState>>(
        m, "AircraftState", py::dynamic_attr(), "The class that sets the aircraft's basic attributes.")
        .def(py::init<>())
        .def_property(
            "ned_Pos", [](const AircraftState& s) { return vec3_or_none(s.ned_Pos); },
            [](AircraftState& s, py::handle v) { s.ned_Pos = vec3_from(v); })
        .def_property(
            "ned_Vel", [](const AircraftState& s) { return vec3_or_none(s.ned_Vel); },
            [](AircraftState& s, py::handle v) { s.ned_Vel = vec3_from(v); });
}

// ---------------------------------------------------------------------------------------------
// FighterData

struct Interned {
    PyObject* builders[5];  // _self_data, _radar_data, _AWACS_data, _alert_data, _close_data
    PyObject* dicts[5];     // self_data_dict, ...
    PyObject* fc_data;
    PyObject* self_keys[46];
    PyObject* radar_keys[23];
    PyObject* AWACS_keys[14];
    PyObject* alert_keys[9];
    PyObject* close_keys[14];
    PyObject* builder_funcs[5];  // the C++ builders as put in the class
    PyObject* float64;           // numpy.float64
};
Interned S;  // module lifetime: the strings are never released

// One builder's table as the items of a dictionary refill (py_refill.h). A value may stay when
// it is an integer equal to the new one or a float that holds the new real now; lists are always
// new objects: refilling one would release its items, and a finaliser run by that release could
// remove or empty the list while the refill is under way.
template <std::size_t N>
struct TableItems {
    const ObsDict<N>& t;
    PyObject* const* overrides;  // values read as they are (borrowed), or nullptr
    std::size_t n_overrides;

    PyObject* given(std::size_t i) const { return i < n_overrides ? overrides[i] : nullptr; }
    bool keep(std::size_t i, PyObject* cur) const {
        const ObsValue& v = t.values[i];
        if (v.is_list) return false;
        return v.num.is_int ? py_fast::same_int(cur, v.num.value) : py_fast::holds_float(cur, v.num.value);
    }
    PyObject* make(std::size_t i) const { return py_fast::value_to_py(t.values[i]); }
};

template <std::size_t N>
void write_table(PyObject* dict, const ObsDict<N>& t, PyObject* const* keys,
                 PyObject* const* overrides = nullptr, std::size_t n_overrides = 0) {
    TableItems<N> items{t, overrides, n_overrides};
    py_fast::refill_dict(dict, t.filled, keys, items);
}

// Runs a C++ builder; whatever it wrote before a failure still reaches the dictionary, then the
// failure is raised as the core's error vocabulary says (python/include/skyrook_py.h).
// `later` is a Python error met while reading the entry at `later_at`: the entries before it
// are written, then it is raised (unless the builder failed earlier).
template <std::size_t N, typename Fn>
void run_builder(PyObject* self, int which, ObsDict<N>& table, PyObject* const* keys, Fn&& fn,
                 PyObject* const* overrides = nullptr, std::size_t n_overrides = 0,
                 std::optional<py::error_already_set>* later = nullptr,
                 std::size_t later_at = 0) {
    std::exception_ptr failure;
    try {
        fn();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    const bool deferred = later && later->has_value() && table.filled > later_at;
    if (deferred) table.filled = later_at;
    if (table.filled > 0) {
        py::object d = py::reinterpret_steal<py::object>(PyObject_GetAttr(self, S.dicts[which]));
        if (!d) throw py::error_already_set();
        write_table(d.ptr(), table, keys, overrides, n_overrides);
    }
    if (deferred) {
        py::error_already_set e = std::move(**later);
        later->reset();
        throw e;
    }
    if (failure) {
        py_common::set_python_error_any(failure);
        throw py::error_already_set();
    }
}

void build(int which, py::handle self, const py_fast::EnvRef& env, long num, py::handle num_obj) {
    py_fast::ReentrantScratch<FighterData> scratch;
    FighterData& fd = scratch.tables();
    const World& w = *env.world;
    switch (which) {
        case 0: {
            py_fast::ControlModeRead mode = py_fast::read_control_mode(w, num_obj);
            const Num placeholder(0);
            PyObject* overrides[3] = {env.step_obj ? env.step_obj.ptr() : nullptr, nullptr,
                                      mode.value ? mode.value->ptr() : nullptr};
            run_builder(
                self.ptr(), 0, fd.self_data_dict, S.self_keys,
                [&] {
                    fd._self_data(w, env.step, num, mode.answered() ? &placeholder : nullptr);
                },
                overrides, 3, &mode.error, 2);
            break;
        }
        case 1:
            run_builder(self.ptr(), 1, fd.radar_data_dict, S.radar_keys,
                        [&] { fd._radar_data(w, num); });
            break;
        case 2:
            run_builder(self.ptr(), 2, fd.AWACS_data_dict, S.AWACS_keys,
                        [&] { fd._AWACS_data(w, num); });
            break;
        case 3:
            run_builder(self.ptr(), 3, fd.alert_data_dict, S.alert_keys,
                        [&] { fd._alert_data(w, num); });
            break;
        default:
            run_builder(self.ptr(), 4, fd.close_data_dict, S.close_keys,
                        [&] { fd._close_data(w, num); });
            break;
    }
}

void builder_method(int which, py::handle self, py::handle env, py::handle num) {
    const long n = py_fast::list_index(num);
    const py_fast::EnvRef e = py_fast::resolve_env(env, which == 0);
    build(which, self, e, n, num);
}

// Calls the five builders in order, each looked up on the record when it is called: the
// record's own C++ builders run directly, anything put in their place is called.
void solve_data(py::handle self, py::handle env, py::handle num) {
    std::optional<py_fast::EnvRef> e;
    long n = 0;
    for (int k = 0; k < 5; ++k) {
        py::object m = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), S.builders[k]));
        if (!m) throw py::error_already_set();
        if (PyMethod_Check(m.ptr()) && PyMethod_GET_FUNCTION(m.ptr()) == S.builder_funcs[k] &&
            PyMethod_GET_SELF(m.ptr()) == self.ptr()) {
            if (!e) {
                n = py_fast::list_index(num);
                e = py_fast::resolve_env(env, k == 0);  // only the own-state builder reads env.step
            }
            build(k, self, *e, n, num);
        } else {
            py::object r = py::reinterpret_steal<py::object>(
                PyObject_CallFunctionObjArgs(m.ptr(), env.ptr(), num.ptr(), nullptr));
            if (!r) throw py::error_already_set();
        }
    }
}

// A copy of the aircraft's flight record: the attribute may give a record that only the
// returned object holds (a property that makes one), which is gone once that object is.
OutMsg fc_data_of(py::handle aircraft) {
    py::object fc = py::reinterpret_steal<py::object>(PyObject_GetAttr(aircraft.ptr(), S.fc_data));
    if (!fc) throw py::error_already_set();
    PyTypeObject* ot = py_fast::bound_type<OutMsg>();
    if (!ot || !PyObject_TypeCheck(fc.ptr(), ot))
        throw TypeError("fc_data must be an OutMsg, not " + py_common::type_name(fc));
    return fc.cast<const OutMsg&>();
}

// A list or tuple of states with an integer index takes the core's slot rule; any other
// container answers with its own indexing, a missing position (IndexError) giving 4 as well.
py::object missile_state(py::handle num, py::handle missile_state) {
    PyObject* seq = missile_state.ptr();
    if ((PyList_CheckExact(seq) || PyTuple_CheckExact(seq)) && PyLong_Check(num.ptr())) {
        int overflow = 0;
        const long i = PyLong_AsLongAndOverflow(num.ptr(), &overflow);
        if (overflow != 0) return py::int_(4);  // no list has such a position
        const auto slot = FighterData::missile_slot(i, static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq)));
        if (!slot) return py::int_(4);
        return py::reinterpret_borrow<py::object>(
            PySequence_Fast_GET_ITEM(seq, static_cast<Py_ssize_t>(*slot)));
    }
    PyObject* r = PyObject_GetItem(seq, num.ptr());
    if (r) return py::reinterpret_steal<py::object>(r);
    if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();
        return py::int_(4);
    }
    throw py::error_already_set();
}

void bind_fighter_data(py::module_& m, py::object Data) {
    using py_fast::intern;
    using py_fast::intern_all;
    intern_all(S.self_keys, FighterData::self_keys);
    intern_all(S.radar_keys, FighterData::radar_keys);
    intern_all(S.AWACS_keys, FighterData::AWACS_keys);
    intern_all(S.alert_keys, FighterData::alert_keys);
    intern_all(S.close_keys, FighterData::close_keys);
    const char* builders[5] = {"_self_data", "_radar_data", "_AWACS_data", "_alert_data",
                               "_close_data"};
    const char* dicts[5] = {"self_data_dict", "radar_data_dict", "AWACS_data_dict",
                            "alert_data_dict", "close_data_dict"};
    for (int k = 0; k < 5; ++k) {
        S.builders[k] = intern(builders[k]);
        S.dicts[k] = intern(dicts[k]);
    }
    S.fc_data = intern("fc_data");
    S.float64 = py::object(py::module_::import("numpy").attr("float64")).release().ptr();

    py::options options;
    options.disable_function_signatures();  // the methods' documentation texts stand alone
    py::dict ns;
    ns["__module__"] = m.attr("__name__");
    ns["__qualname__"] = "FighterData";
    ns["__doc__"] = "The observation record of one fighter: its five dictionaries.";
    ns["solve_data"] = py_fast::instance_method(py::cpp_function(
        [](py::handle self, py::handle env, py::handle num) { solve_data(self, env, num); },
        py::name("solve_data"), py::arg("self"), py::arg("env"), py::arg("num"),
        py::doc("这个函数的功能是把服务端要发送给客户端的数据装填进simdata中")));
    for (int k = 0; k < 5; ++k) {
        py::cpp_function f(
            [k](py::handle self, py::handle env, py::handle num) {
                builder_method(k, self, env, num);
            },
            py::name(builders[k]), py::arg("self"), py::arg("env"), py::arg("num"));
        S.builder_funcs[k] = f.inc_ref().ptr();
        ns[builders[k]] = py_fast::instance_method(f);
    }
    ns["_missile_state"] = py::reinterpret_steal<py::object>(PyStaticMethod_New(
        py::cpp_function([](py::handle n, py::handle l) { return missile_state(n, l); },
                         py::name("_missile_state"), py::arg("num"),
                         py::arg("missile_state"))
            .ptr()));
    ns["_solve_ele_azi_dis"] = py::reinterpret_steal<py::object>(PyStaticMethod_New(
        py::cpp_function(
            [](py::handle fighter, py::handle target) {
                const Contact c = FighterData::_solve_ele_azi_dis(fc_data_of(fighter),
                                                                  fc_data_of(target));
                py::handle f64(S.float64);
                return py::make_tuple(f64(c.ele), f64(c.azi), f64(c.dis));
            },
            py::name("_solve_ele_azi_dis"), py::arg("fighter"), py::arg("target"))
            .ptr()));
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    m.attr("FighterData") = type("FighterData", py::make_tuple(Data), ns);
}

}  // namespace

SKYROOK_MODULE(MsgCodec, m) {
    m.doc() = "Control modes, per-aircraft records, binary records and the observation record.";

    // Import-time names, in the order the module takes them.
    py::module_ enum_mod = py::module_::import("enum");
    m.attr("Enum") = enum_mod.attr("Enum");
    py::module_ ctypes = py::module_::import("ctypes");
    for (const char* n : {"Structure", "c_int", "c_double", "c_bool"}) m.attr(n) = ctypes.attr(n);
    m.attr("np") = py::module_::import("numpy");
    m.attr("math") = py::module_::import("math");
    py::module_ scen = py::module_::import("skyrook.ScenarioCfg");
    for (const char* n : {"fighters_max_num", "missiles_max_close", "missiles_max_mid", "InitialData"})
        m.attr(n) = scen.attr(n);
    py::module_ geo = py::module_::import("skyrook.utils.GeoFrames");
    m.attr("ned_to_body_RVK") = geo.attr("ned_to_body_RVK");
    m.attr("wgs84ToNED") = geo.attr("wgs84ToNED");
    py::object Data = py::module_::import("skyrook.RunState").attr("Data");
    m.attr("Data") = Data;
    if (py::cast<long>(m.attr("fighters_max_num")) != cfg::fighters_max_num)
        throw py::import_error("fighters_max_num of ScenarioCfg does not match the pool records");

    bind_per_aircraft(m, enum_mod);  // CombatMsg, ControlAction, ControlMode, AircraftState
    bind_records(m);
    bind_fighter_data(m, Data);
}
