// skyrook.basic.ActorKit: the fighter agent and the two missile agents over their C++ classes,
// the table Control_Mode_Dict and the handle Missile_lib of the missile adapter library.
//
// Importing the module opens missile_shim.so from the package folder (never the working
// directory): a missing library fails the import with OSError, a missing entry with
// AttributeError. Every attribute the core reads is a property of the C++ object, so a value a
// run script writes is the one the world uses; records read as views of the agent's own
// records and assignment copies a record in. Missile_lib takes only handles that create_ptr
// gave this process, so no integer from a script reaches native code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agents/ActorKit.h"
#include "native/MissileLib.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// pybind11 turns a Python None into an empty shared_ptr argument instead of refusing it, so every
// setter or constructor that stores such a pointer passes it through here first. The pointer is
// handed back by value, still sharing the caller's object.
template <typename T>
std::shared_ptr<T> not_none(std::shared_ptr<T> p, const char* what) {
    if (!p) throw skyrook::TypeError(std::string(what) + " cannot be None");
    return p;
}

// A single fighter argument (TypeError naming it otherwise).
FighterAgent& fighter_arg(py::handle h) {
    return skyrook::py_common::ref_arg<FighterAgent>(h, "fighter", "FighterAgent");
}

// The fighters of a Python sequence for one call, every item a FighterAgent (TypeError
// otherwise). The items are held for the call: a sequence may hand out objects that nobody
// else keeps (a __getitem__ or __iter__ that makes them).
struct Fighters {
    // These pointers own nothing. Each stands for the item at the same position in keep, and it is
    // the reference held there that lets it be used during the call.
    std::vector<FighterAgent*> ptrs;
    py::list keep;
    operator FighterList() const { return FighterList(ptrs); }  // NOLINT(implicit)
};

Fighters fighter_list(py::handle seq) {
    // A str passes the sequence check, so it is refused by name. Generators and sets fail the
    // check even though they can be iterated.
    if (!PySequence_Check(seq.ptr()) || PyUnicode_Check(seq.ptr()))
        throw skyrook::TypeError("fighters must be a sequence of FighterAgent");
    Fighters v;
    for (py::handle item : seq) {
        // An empty sequence skips the loop and gives an empty list. One wrong item raises, and the
        // partly filled result is dropped, so no caller sees half a list.
        if (!py::isinstance<FighterAgent>(item))
            throw skyrook::TypeError("fighters must hold FighterAgent objects, not " +
                                 std::string(py::str(py::type::of(item).attr("__name__"))));
        // The loop's handle is only borrowed from the iterator, which lets go of the item when it
        // advances. The list has to take its own reference before that happens.
        v.keep.append(item);
        v.ptrs.push_back(&item.cast<FighterAgent&>());
    }
    return v;
}

// The address is written as an unsigned integer wide enough for a pointer, so handle_from can turn
// it back without loss. A null pointer reads as 0, not as None.
py::int_ handle_to_int(void* p) { return py::int_(reinterpret_cast<std::uintptr_t>(p)); }

// A handle from a script: only one that create_ptr returned in this process.
void* handle_from(py::handle h) {
    // Only None and real ints get past this test. A float or a numpy integer is a TypeError, while
    // an int that is merely unknown is a ValueError further down.
    if (!h.is_none() && !PyLong_Check(h.ptr()))
        throw skyrook::TypeError("a missile handle is an int returned by create_ptr");
    void* p = nullptr;
    if (!h.is_none()) {
        const unsigned long long v = PyLong_AsUnsignedLongLong(h.ptr());
        // A negative number or one beyond 64 bits, such as -1 or 2**64, makes the conversion set
        // OverflowError. That error is cleared first, because a C++ exception is about to replace
        // it and the script should see the same ValueError as for any other unknown handle.
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw skyrook::ValueError("not a missile handle of this process");
        }
        p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v));
    }
    // None arrives here as a null pointer, just as the int 0 does, and both get the same lookup as
    // any other value. The pointer is only compared with the known handles at this point, not
    // followed.
    if (!missile_handle_known(p)) throw skyrook::ValueError("not a missile handle of this process");
    return p;
}

std::optional<geo::Vec3> vec3_or_none(py::handle v) {
    if (v.is_none()) return std::nullopt;
    // Without the str test a text such as "abc" would count as a sequence of length three.
    if (PyUnicode_Check(v.ptr()) || !PySequence_Check(v.ptr()) || PySequence_Size(v.ptr()) != 3) {
        // PySequence_Size returns -1 and leaves a Python error set when the object's __len__
        // fails. Clearing it keeps that stale error from mixing with the TypeError raised next;
        // with no error set the call does nothing.
        PyErr_Clear();
        throw skyrook::TypeError("expected None or three real numbers");
    }
    return py_common::first3(v);
}

// A record attribute: reads as a view of the owner's record, assignment copies one in.
template <typename Cls, typename Owner, typename Rec>
void record_property(Cls& cls, const char* name, Rec Owner::*member) {
    // The getter spells out a reference return type, since a plain lambda would return a copy and
    // writes to its fields would be lost. reference_internal keeps the owner alive as long as the
    // view. The setter writes into the same storage, so views taken earlier show the new values.
    cls.def_property(
        name, [member](Owner& o) -> Rec& { return o.*member; },
        [member](Owner& o, const Rec& r) { o.*member = r; }, py::return_value_policy::reference_internal);
}

template <typename Cls>
void bind_missile_common(Cls& cls) {
    using M = MissileAgent;
    // The agent and the script share one InitialData object, so a later change to its fields is
    // seen from both sides. This differs from the record properties below, where assignment
    // copies.
    cls.def_property(
           "initial_data", [](M& m) { return m.initial_data; },
           [](M& m, std::shared_ptr<InitialData> d) { m.initial_data = not_none(std::move(d), "initial_data"); })
        .def_readwrite("type", &M::type)
        .def_readwrite("index", &M::index)
        .def_readwrite("state", &M::state)
        .def_readwrite("attack", &M::attack)
        .def_readwrite("mode", &M::mode)
        .def_readwrite("target_index", &M::target_index)
        .def_readwrite("target_longitude", &M::target_longitude)
        .def_readwrite("target_latitude", &M::target_latitude)
        .def_readwrite("target_altitude", &M::target_altitude)
        .def_readwrite("launch_num", &M::launch_num);
    record_property(cls, "datainitial", &M::datainitial);
    record_property(cls, "datain", &M::datain);
    record_property(cls, "dataout", &M::dataout);
    // There is no setter, so a script can read the handle and pass it to Missile_lib but cannot
    // point the agent at another native object.
    cls.def_property_readonly("ptr", [](M& m) { return handle_to_int(m.ptr); })
        .def_property(
            "ned_Pos",
            [](M& m) -> py::object {
                // An empty position reads as None, and assigning None empties it again through
                // vec3_or_none.
                if (!m.ned_Pos) return py::none();
                return py_common::to_array(*m.ned_Pos);
            },
            [](M& m, py::handle v) { m.ned_Pos = vec3_or_none(v); });
    record_property(cls, "seeker", &M::seeker);
    cls.def_readwrite("no_target_lock", &M::no_target_lock);
}

}  // namespace

namespace {

// The module's face of the missile adapter library.
struct MissileLibFace {
    // A borrowed pointer to the object returned by MissileLib::instance(). Copying the face copies
    // only this pointer and does not open the library again.
    const MissileLib* lib;
};

}  // namespace

namespace {

void init_actorkit(py::module_& m) {
    m.doc() = "Aircraft and missile agents: fighters, short-range and medium-range missiles.";

    // Names in the order the module binds them.
    m.attr("np") = py::module_::import("numpy");
    py::module_ ctypes = py::module_::import("ctypes");
    // Copies the public names of ctypes into this module, much as a star import would: c_int is
    // taken, a name with a leading underscore is not.
    for (py::handle name : ctypes.attr("__dict__").attr("keys")()) {
        const std::string n = py::str(name);
        if (!n.empty() && n[0] != '_') m.attr(name) = ctypes.attr(name);
    }
    // Besides supplying names, this import registers the record classes (OutMsg, CombatMsg,
    // MissileDataIn and the others) with pybind11. The properties bound below need that
    // registration to convert those types to and from Python.
    py::module_ codec = py::module_::import("skyrook.basic.MsgCodec");
    for (const char* n : {"OutMsg", "CombatMsg", "ControlMode", "AircraftState", "MissileInitial",
                          "MissileDataIn", "MissileDataOut", "ControlAction"})
        m.attr(n) = codec.attr(n);
    py::module_ sensors = py::module_::import("skyrook.basic.SensorKit");
    m.attr("Radar") = sensors.attr("Radar");
    m.attr("Seeker") = sensors.attr("Seeker");
    py::module_ cfg = py::module_::import("skyrook.ScenarioCfg");
    m.attr("missile_str") = cfg.attr("missile_str");
    // This local variable hides the C++ namespace geo for the rest of the function.
    py::module_ geo = py::module_::import("skyrook.utils.GeoFrames");
    m.attr("wgs84ToNED") = geo.attr("wgs84ToNED");
    m.attr("ned_to_wgs84") = geo.attr("ned_to_wgs84");
    m.attr("missiles_max_close") = cfg.attr("missiles_max_close");
    m.attr("missiles_max_mid") = cfg.attr("missiles_max_mid");

    // The control_mode accessors capture this class by value, so they go on using the same
    // enumeration even if a script rebinds the module's ControlMode name.
    py::object ControlModeCls = codec.attr("ControlMode");
    py::dict modes;
    // Calling the enumeration with a number looks its member up by value, so ControlMode(2) gives
    // NORMAL_LATERAL_LOAD and the entry maps it to 2. The loop covers the members' values 0 to 4;
    // a number without a member would raise ValueError and fail the import.
    for (int k = 0; k < 5; ++k) modes[ControlModeCls(k)] = k;
    m.attr("Control_Mode_Dict") = modes;

    // The adapter library, opened once from the package folder with its three entries.
    MissileLib::instance();
    // Its face here works on int handles; the library object itself is bound by skyrook._native.
    py::class_<MissileLibFace> lib(m, "MissileLibrary", "The missile adapter library missile_shim.");
    lib.def(
           "create_ptr", [](const MissileLibFace&) { return handle_to_int(new_missile_handle()); },
           "A new native missile object (an int handle).")
        .def(
            "INITIALIZE",
            [](const MissileLibFace& l, py::handle ptr, const MissileInitial& rec) {
                // The handle is checked while the arguments are evaluated, so an unknown one
                // raises before the library is entered.
                return l.lib->INITIALIZE(handle_from(ptr), rec);
            },
            py::arg("ptr"), py::arg("datainitial"))
        .def(
            "UPDATE",
            [](const MissileLibFace& l, py::handle ptr, const MissileDataIn& in, const MissileDataOut& out) {
                return l.lib->UPDATE(handle_from(ptr), in, out);
            },
            py::arg("ptr"), py::arg("datain"), py::arg("dataout"))
        .def_property_readonly("path", [](const MissileLibFace& l) { return l.lib->path(); });
    m.attr("Missile_lib") = py::cast(MissileLibFace{&MissileLib::instance()});
    // Only the name goes away: the instance keeps its class alive. The class has no constructor
    // bound, so a script cannot make a second face through type(Missile_lib) either.
    py::delattr(m, "MissileLibrary");

    // dynamic_attr lets scripts hang extra attributes on a fighter. The missile classes lack it,
    // so assigning an unknown name on a missile raises AttributeError.
    py::class_<FighterAgent> fighter(m, "FighterAgent", py::dynamic_attr());
    py::class_<MissileAgent> missile(m, "MissileAgent", "单个导弹的类，对单个导弹进行管理");
    // The base class must already be registered when this line runs, or the import fails. Naming
    // it here gives medium-range missiles every property and method bound on MissileAgent.
    py::class_<MissileAgentMid, MissileAgent> mid(m, "MissileAgentMid", "中距弹继承近距弹");

    fighter
        .def(py::init([](int index, py::object data_initial) {
                 // The argument is taken as a plain object and tested by hand so that the error
                 // names it. None fails this test too, so the cast below cannot yield an empty
                 // pointer.
                 if (!py::isinstance<InitialData>(data_initial))
                     throw skyrook::TypeError("data_initial must be an InitialData object");
                 auto d = data_initial.cast<std::shared_ptr<InitialData>>();
                 return std::make_unique<FighterAgent>(index, d);
             }),
             py::arg("index"), py::arg("data_initial"))
        .def_property(
            "initial_data", [](FighterAgent& f) { return f.initial_data; },
            [](FighterAgent& f, py::object d) {
                if (!py::isinstance<InitialData>(d))
                    throw skyrook::TypeError("initial_data must be an InitialData object");
                f.initial_data = d.cast<std::shared_ptr<InitialData>>();
            })
        .def_readwrite("index", &FighterAgent::index)
        .def_readwrite("obj_index", &FighterAgent::obj_index)
        .def_readwrite("type", &FighterAgent::type)
        .def_readwrite("side", &FighterAgent::side)
        .def_property(
            "fc_data", [](FighterAgent& f) -> OutMsg& { return *f.fc_data; },
            [](FighterAgent& f, const OutMsg& o) { *f.fc_data = o; },
            py::return_value_policy::reference_internal)
        .def_property(
            "combat_data", [](FighterAgent& f) { return f.combat_data; },
            [](FighterAgent& f, std::shared_ptr<CombatMsg> c) {
                // The fighter takes on the script's own object here, whereas assigning fc_data
                // above copies into the record the fighter already points at.
                f.combat_data = not_none(std::move(c), "combat_data");
            })
        .def_property(
            "action", [](FighterAgent& f) { return f.action; },
            [](FighterAgent& f, std::shared_ptr<ControlAction> a) {
                f.action = not_none(std::move(a), "action");
            })
        .def_property(
            "state", [](FighterAgent& f) -> AircraftState& { return f.state; },
            [](FighterAgent& f, const AircraftState& s) { f.state = s; },
            py::return_value_policy::reference_internal)
        .def_property(
            "control_mode",
            [ControlModeCls](FighterAgent& f) -> py::object {
                if (!f.control_mode) return py::none();
                // Looking the member up by value returns the enumeration's one existing object, so
                // a script may compare with "is". A stored code of 3 reads as
                // ControlMode.G_FORCE_ROLL.
                return ControlModeCls(static_cast<int>(*f.control_mode));
            },
            [ControlModeCls](FighterAgent& f, py::handle v) {
                if (v.is_none()) {
                    f.control_mode.reset();
                    return;
                }
                // A bare number is refused even when it is a valid code: assigning 2 raises
                // TypeError, assigning ControlMode(2) works.
                if (!py::isinstance(v, ControlModeCls))
                    throw skyrook::TypeError("control_mode must be a ControlMode member or None");
                f.control_mode = control_mode_from_code(v.attr("value").cast<long>());
            })
        .def_property(
            "autopilot_mode",
            [](FighterAgent& f) -> py::object {
                // Until codes are first assigned the property acts as a missing attribute, so
                // hasattr gives False and getattr with a default returns the default.
                if (!f.autopilot_mode)
                    throw skyrook::AttributeError("'FighterAgent' object has no attribute 'autopilot_mode'");
                const auto& a = *f.autopilot_mode;
                // Each read builds a new list. Changing an item of it leaves the fighter as it
                // was; new codes take effect only by assigning all three.
                py::list l;
                for (int c : a) l.append(c);
                return l;
            },
            [](FighterAgent& f, py::handle v) {
                if (PyUnicode_Check(v.ptr()) || !PySequence_Check(v.ptr()) ||
                    PySequence_Size(v.ptr()) != 3) {
                    PyErr_Clear();
                    throw skyrook::TypeError("autopilot_mode must be three integer codes");
                }
                // The codes are gathered here and stored only after the last one passes. Assigning
                // [1, 2, "x"] raises at the third item and the fighter keeps its earlier codes.
                std::array<int, 3> codes{};
                for (int i = 0; i < 3; ++i) {
                    py::object item = v[py::int_(i)];
                    // Anything with __index__ is accepted, such as a numpy integer. A float is
                    // refused even when whole, so 1.0 is a TypeError and is not cut down to 1.
                    if (!PyLong_Check(item.ptr()) && !PyIndex_Check(item.ptr()))
                        throw skyrook::TypeError("autopilot_mode must be three integer codes");
                    codes[i] = item.cast<int>();
                }
                f.autopilot_mode = codes;
            })
        .def_property_readonly("missiles_close",
                               [](py::object self) {
                                   // The lambda takes the Python object, not a FighterAgent
                                   // reference, because the list helper is given the owner along
                                   // with its missiles.
                                   return py_common::owned_list(
                                       self, self.cast<FighterAgent&>().missiles_close);
                               })
        .def_property_readonly("missiles_mid",
                               [](py::object self) {
                                   return py_common::owned_list(
                                       self, self.cast<FighterAgent&>().missiles_mid);
                               })
        .def_readwrite("target_index", &FighterAgent::target_index)
        .def_readwrite("missiles_close_count", &FighterAgent::missiles_close_count)
        .def_readwrite("missiles_close_left", &FighterAgent::missiles_close_left)
        .def_readwrite("missiles_mid_count", &FighterAgent::missiles_mid_count)
        .def_readwrite("missiles_mid_left", &FighterAgent::missiles_mid_left)
        .def_readwrite("missile_close_cd", &FighterAgent::missile_close_cd)
        .def_readwrite("missile_close_cd_count", &FighterAgent::missile_close_cd_count)
        .def_readwrite("missile_mid_cd", &FighterAgent::missile_mid_cd)
        .def_readwrite("missile_mid_cd_count", &FighterAgent::missile_mid_cd_count)
        // Under fully_combat a fighter has no radar attribute at all. Assignment copies the
        // radar into the fighter's own, which views taken earlier go on reading (a new radar
        // only for a fighter that has none).
        .def_property(
            "radar", [](FighterAgent& f) -> Radar& { return f.radar_ref(); },
            [](FighterAgent& f, const Radar& r) {
                if (f.radar)
                    *f.radar = r;
                else
                    f.radar = std::make_unique<Radar>(r);
            },
            py::return_value_policy::reference_internal)
        .def(
            "missiles_launch_update",
            [](FighterAgent& f, py::handle fighters) { f.missiles_launch_update(fighter_list(fighters)); },
            py::arg("fighters"),
            "判断战机的导弹发射指令是否有效，即是否满足发射条件（目标在战机雷达的覆盖范围内）");

    missile.def(py::init([](int index, std::shared_ptr<InitialData> d) {
                    return std::make_unique<MissileAgent>(index, not_none(std::move(d), "data_initial"));
                }),
                py::arg("index"), py::arg("data_initial"));
    // Called for the base class alone; MissileAgentMid gets these properties by inheritance.
    bind_missile_common(missile);
    missile.def("missile_reset", &MissileAgent::missile_reset)
        .def(
            "missile_update",
            [](MissileAgent& s, py::handle fighter, py::handle fighters) {
                // Resolved in its own statement so that a wrong fighter is reported before the
                // sequence is walked. As two arguments of one call, C++ would not fix which is
                // evaluated first.
                FighterAgent& f = fighter_arg(fighter);
                // The temporary made by fighter_list lives until the end of this statement, which
                // covers the whole update. The pointers in it must not be kept beyond that.
                s.missile_update(f, fighter_list(fighters));
            },
            py::arg("fighter"), py::arg("fighters"), "填写目标位置信息")
        .def(
            "missile_update_terminal_guidance",
            [](MissileAgent& s, py::handle fighter, py::handle fighters) {
                FighterAgent& f = fighter_arg(fighter);
                s.missile_update_terminal_guidance(f, fighter_list(fighters));
            },
            py::arg("fighter"), py::arg("fighters"))
        .def(
            "missile_update_fully",
            [](MissileAgent& s, py::handle fighter, py::handle fighters) {
                FighterAgent& f = fighter_arg(fighter);
                s.missile_update_fully(f, fighter_list(fighters));
            },
            py::arg("fighter"), py::arg("fighters"))
        .def(
            "missile_update_single",
            [](MissileAgent& s, py::handle fighter) { s.missile_update_single(fighter_arg(fighter)); },
            py::arg("fighter"));

    mid.def(py::init([](int index, std::shared_ptr<InitialData> d) {
                return std::make_unique<MissileAgentMid>(index, not_none(std::move(d), "data_initial"));
            }),
            py::arg("index"), py::arg("data_initial"))
        .def(
            "missile_update",
            [](MissileAgentMid& s, py::handle fighter, py::handle fighters) {
                // Python finds this method on MissileAgentMid before the inherited one, so a
                // medium-range missile is updated through its own class. The terminal, fully and
                // single variants are not bound again and run through the MissileAgent bindings.
                FighterAgent& f = fighter_arg(fighter);
                s.missile_update(f, fighter_list(fighters));
            },
            py::arg("fighter"), py::arg("fighters"), "填写目标位置信息")
        .def(
            "missile_update_midcourse_guidance",
            [](MissileAgentMid& s, py::handle fighter, py::handle fighters) {
                FighterAgent& f = fighter_arg(fighter);
                s.missile_update_midcourse_guidance(f, fighter_list(fighters));
            },
            py::arg("fighter"), py::arg("fighters"));
}

}  // namespace

// A library or entry that cannot be had reaches the importer as the OSError / AttributeError it
// is, not wrapped in an ImportError.
SKYROOK_MODULE(ActorKit, m) { init_actorkit(m); }
