// skyrook.basic.SensorKit: the fighter's radar and the missiles' seekers over the core's Radar
// and Seeker (src/sensors/SensorKit.h).
//
// Every list attribute is a view of the sensor's live storage: it behaves as a list for what a
// caller does with one (repr and str as a list's, len, indexing and slicing, iteration, `in`,
// comparison with a list, `+`, copy, and the mutators for fixtures), it is the same object on
// every read until the radar's next radar_reset(), and a view taken before that keeps the old
// contents. Assigning a sequence to the attribute sets the storage's contents. An AWACS_LLA or
// AWACS_vel entry reads as a new list of three floats.
//
// The methods take the agents' C++ objects and any iterable of fighters. An entry that is no
// fighter raises AttributeError where the routine first reads it, after the entries before it
// have been handled, as a run of the routine over that list would. This module imports nothing
// of the other subsystems: the agents' types reach it as arguments (ActorKit imports it).
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "agents/ActorKit.h"
#include "sensors/SensorKit.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// ---- elements ----

py::object to_py(int v) { return py::int_(v); }
py::object to_py(double v) { return py::float_(v); }
py::object to_py(const Triple& v) {
    py::list l(3);
    for (int i = 0; i < 3; ++i) l[i] = py::float_(v[i]);
    return l;
}

template <typename T>
T from_py(py::handle h);
template <>
int from_py<int>(py::handle h) {
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
    if (!i) throw py::error_already_set();  // TypeError: not an integer
    const long v = PyLong_AsLong(i.ptr());
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (v < INT32_MIN || v > INT32_MAX) throw skyrook::ValueError("sensor list entry out of range");
    return static_cast<int>(v);
}
template <>
double from_py<double>(py::handle h) {
    return py_common::as_real(h);
}
template <>
Triple from_py<Triple>(py::handle h) {
    return py_common::first3(h);
}

// ---- the list views ----

template <typename T>
using Store = LiveStore<T>;
template <typename T>
using StorePtr = std::shared_ptr<Store<T>>;

template <typename T>
py::list to_list(const Store<T>& s) {
    py::list l(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) l[i] = to_py(s[i]);
    return l;
}

// The contents of any iterable, converted before anything is changed.
template <typename T>
std::vector<T> items_of(py::handle seq) {
    std::vector<T> v;
    for (py::handle item : py::iter(seq)) v.push_back(from_py<T>(item));
    return v;
}

template <typename T>
void set_contents(Store<T>& s, py::handle seq) {
    std::vector<T> v = items_of<T>(seq);
    s.assign(v.begin(), v.end());
}

// A list index with Python's rules; IndexError with the list's message outside.
std::size_t list_index(Py_ssize_t i, std::size_t size, const char* message) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(size);
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw skyrook::IndexError(message);
    return static_cast<std::size_t>(i);
}

// Whether `h` is one of the list views (of any element type).
bool is_view(py::handle h);

// The contents of a list or a view as a new list; null for anything else.
template <typename T>
py::object as_list(py::handle other) {
    if (PyList_Check(other.ptr())) return py::reinterpret_borrow<py::object>(other);
    if (is_view(other)) return other.attr("copy")();
    return py::object();
}

// A method of Python's list applied to a copy of the contents, which are then written back:
// the list's own arguments, results and errors.
template <typename T>
py::cpp_function mutator(py::handle cls, const char* name) {
    return py::cpp_function(
        [name](Store<T>& s, py::args args, py::kwargs kwargs) {
            py::list l = to_list(s);
            py::object r = l.attr(name)(*args, **kwargs);
            set_contents<T>(s, l);
            return r;
        },
        py::name(name), py::is_method(cls), py::sibling(py::getattr(cls, name, py::none())));
}

std::vector<PyTypeObject*>& view_types() {
    static std::vector<PyTypeObject*> types;
    return types;
}

bool is_view(py::handle h) {
    for (PyTypeObject* t : view_types())
        if (Py_TYPE(h.ptr()) == t) return true;
    return false;
}

template <typename T>
void bind_view(py::module_& m, const char* name) {
    py::class_<Store<T>, StorePtr<T>> c(m, name);
    c.doc() = "A sensor list: a live view of the sensor's storage that behaves as a list.";
    c.def("__len__", [](const Store<T>& s) { return s.size(); })
        .def("__repr__", [](const Store<T>& s) { return py::repr(to_list(s)); })
        .def("__str__", [](const Store<T>& s) { return py::str(to_list(s)); })
        .def("__iter__", [](const Store<T>& s) { return py::iter(to_list(s)); })
        .def("__reversed__",
             [](const Store<T>& s) { return to_list(s).attr("__reversed__")(); })
        .def("__contains__",
             [](const Store<T>& s, py::object x) { return to_list(s).contains(x); })
        .def("__getitem__",
             [](const Store<T>& s, py::object key) -> py::object {
                 if (PySlice_Check(key.ptr())) return to_list(s)[key];
                 const Py_ssize_t i = PyNumber_AsSsize_t(key.ptr(), PyExc_IndexError);
                 if (i == -1 && PyErr_Occurred()) {
                     if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                         PyErr_Clear();
                         throw skyrook::TypeError(
                             "list indices must be integers or slices, not " +
                             std::string(py::str(py::type::handle_of(key).attr("__name__"))));
                     }
                     throw py::error_already_set();
                 }
                 return to_py(s[list_index(i, s.size(), "list index out of range")]);
             })
        .def("__setitem__",
             [](Store<T>& s, py::object key, py::object value) {
                 if (!PySlice_Check(key.ptr()) && PyIndex_Check(key.ptr())) {
                     const Py_ssize_t i = PyNumber_AsSsize_t(key.ptr(), PyExc_IndexError);
                     if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
                     const T v = from_py<T>(value);
                     s[list_index(i, s.size(), "list assignment index out of range")] = v;
                     return;
                 }
                 py::list l = to_list(s);
                 l[key] = value;
                 set_contents(s, l);
             })
        .def("__delitem__",
             [](Store<T>& s, py::object key) {
                 py::list l = to_list(s);
                 if (PyObject_DelItem(l.ptr(), key.ptr()) < 0) throw py::error_already_set();
                 set_contents(s, l);
             })
        .def("__add__",
             [](const Store<T>& s, py::object other) -> py::object {
                 py::object o = as_list<T>(other);
                 if (!o) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return to_list(s) + o;
             })
        .def("__radd__",
             [](const Store<T>& s, py::object other) -> py::object {
                 py::object o = as_list<T>(other);
                 if (!o) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return o + to_list(s);
             })
        .def("__iadd__",
             [](py::object self, py::object other) {
                 Store<T>& s = self.cast<Store<T>&>();
                 std::vector<T> v = items_of<T>(other);
                 s.insert(s.end(), v.begin(), v.end());
                 return self;
             })
        .def("__mul__", [](const Store<T>& s, py::object n) { return to_list(s) * n; })
        .def("__rmul__", [](const Store<T>& s, py::object n) { return to_list(s) * n; })
        .def("copy", [](const Store<T>& s) { return to_list(s); })
        .def("__copy__", [](const Store<T>& s) { return to_list(s); })
        .def("__deepcopy__",
             [](const Store<T>& s, py::object memo) {
                 return py::module_::import("copy").attr("deepcopy")(to_list(s), memo);
             })
        .def("append", [](Store<T>& s, py::object x) { s.push_back(from_py<T>(x)); })
        .def("extend",
             [](Store<T>& s, py::object seq) {
                 std::vector<T> v = items_of<T>(seq);
                 s.insert(s.end(), v.begin(), v.end());
             })
        .def("clear", [](Store<T>& s) { s.clear(); })
        .def("index",
             [](const Store<T>& s, py::args args) { return to_list(s).attr("index")(*args); })
        .def("count", [](const Store<T>& s, py::object x) { return to_list(s).attr("count")(x); });
    for (const char* mname : {"pop", "insert", "remove", "reverse", "sort"})
        c.attr(mname) = mutator<T>(c, mname);
    // Comparisons as a list's, with a list or another view on either side.
    const std::pair<const char*, int> ops[] = {{"__eq__", Py_EQ}, {"__ne__", Py_NE},
                                               {"__lt__", Py_LT}, {"__le__", Py_LE},
                                               {"__gt__", Py_GT}, {"__ge__", Py_GE}};
    for (const auto& [opname, op] : ops) {
        c.attr(opname) = py::cpp_function(
            [op = op](const Store<T>& s, py::object other) -> py::object {
                py::object mine = to_list(s);
                PyObject* r = PyObject_RichCompare(mine.ptr(), other.ptr(), op);
                if (!r) throw py::error_already_set();
                return py::reinterpret_steal<py::object>(r);
            },
            py::name(opname), py::is_method(c));
    }
    c.attr("__hash__") = py::none();
    view_types().push_back(reinterpret_cast<PyTypeObject*>(c.ptr()));
}

// A list attribute: the view of the live storage; assignment sets its contents. The storage is
// looked up once the sequence has been read: reading it may run code that renews the lists.
template <typename Owner, typename T>
void list_property(py::class_<Owner>& c, const char* name, LiveList<T> Owner::*member) {
    c.def_property(
        name, [member](const Owner& o) { return (o.*member).shared(); },
        [member](Owner& o, py::object seq) {
            std::vector<T> v = items_of<T>(seq);
            (o.*member).assign(v.begin(), v.end());
        });
}

// ---- arguments ----

// The fighters of any iterable: each entry an aircraft, or null with the name of its type.
// When the iteration itself fails (no iterable, a generator that raises) the entries before
// the failure are kept and the error is held: a routine walks those entries first and raises
// it where its own loop would have asked for the next one.
struct FighterArgs {
    std::vector<FighterAgent*> ptrs;
    std::vector<std::string> names;
    py::list keep;  // the entries, alive for the call
    std::optional<py::error_already_set> pending;

    explicit FighterArgs(py::handle seq) {
        try {
            for (py::handle item : py::iter(seq)) add(item);
        } catch (py::error_already_set& e) {
            pending = std::move(e);
        }
    }
    FighterList seq() const { return FighterList(ptrs, &names); }
    // For a routine that went through every entry: the held error, if any.
    void walked_all() {
        if (pending) throw *pending;
    }

private:
    void add(py::handle item) {
        keep.append(item);
        FighterAgent* f = nullptr;
        py::detail::make_caster<FighterAgent> caster;
        if (!item.is_none() && caster.load(item, false))
            f = &py::detail::cast_op<FighterAgent&>(caster);
        ptrs.push_back(f);
        names.push_back(f ? std::string()
                          : std::string(py::str(py::type::handle_of(item).attr("__name__"))));
    }
};

// An agent argument of type T. Anything else is read for `attribute`, the first thing the
// routine reads of it: AttributeError when it has none (the usual case), TypeError otherwise.
template <typename T>
T& agent_arg(py::handle h, const char* attribute, const char* what) {
    py::detail::make_caster<T> caster;
    if (!h.is_none() && caster.load(h, false)) return py::detail::cast_op<T&>(caster);
    (void)py::getattr(h, attribute);
    throw skyrook::TypeError(std::string(what) + " must be a " +
                         (std::is_same_v<T, MissileAgent> ? "MissileAgent" : "FighterAgent") +
                         ", not " + std::string(py::str(py::type::handle_of(h).attr("__name__"))));
}

// Whether the AWACS picture refreshes at `time_count`: `time_count % 500 == 0` with Python's
// arithmetic for anything but a plain integer.
bool awacs_due(py::handle time_count) {
    if (PyLong_CheckExact(time_count.ptr())) {
        int overflow = 0;
        const long long t = PyLong_AsLongLongAndOverflow(time_count.ptr(), &overflow);
        if (!overflow && !(t == -1 && PyErr_Occurred())) return t % Radar::kAwacsPeriod == 0;
        PyErr_Clear();
    }
    py::object r = py::reinterpret_steal<py::object>(
        PyNumber_Remainder(time_count.ptr(), py::int_(Radar::kAwacsPeriod).ptr()));
    if (!r) throw py::error_already_set();
    const int eq = PyObject_RichCompareBool(r.ptr(), py::int_(0).ptr(), Py_EQ);
    if (eq < 0) throw py::error_already_set();
    return eq == 1;
}

// The mode test of the seeker's constructor: `mode == 1`, then `mode == 2`.
int seeker_mode(py::handle mode) {
    for (int k : {1, 2}) {
        const int eq = PyObject_RichCompareBool(mode.ptr(), py::int_(k).ptr(), Py_EQ);
        if (eq < 0) throw py::error_already_set();
        if (eq == 1) return k;
    }
    return 0;
}

// A seeker setting: AttributeError for a seeker built without settings.
void seeker_setting(py::class_<Seeker>& c, const char* name, std::optional<Num> Seeker::*member) {
    c.def_property(
        name,
        [member, name](const Seeker& s) {
            if (!(s.*member)) throw no_attribute("Seeker", name);
            return *(s.*member);
        },
        [member](Seeker& s, Num v) { s.*member = v; });
}

}  // namespace

SKYROOK_MODULE(SensorKit, m) {
    m.doc() = "Sensors: the fighter's radar and the missiles' seekers.";

    m.attr("np") = py::module_::import("numpy");
    m.attr("math") = py::module_::import("math");
    py::module_ geo = py::module_::import("skyrook.utils.GeoFrames");
    for (const char* name :
         {"wgs84ToNED", "ned_to_body_RVK", "euler2vector", "angle_2vec", "ned_to_wgs84"})
        m.attr(name) = geo.attr(name);

    // The view types live in the module's namespace only while they are made: the module's
    // globals are the two classes and the imported names.
    const char* views[] = {"IntList", "RealList", "TripleList"};
    bind_view<int>(m, views[0]);
    bind_view<double>(m, views[1]);
    bind_view<Triple>(m, views[2]);
    for (const char* v : views) {
        py::object(m.attr(v)).release();  // the types stay alive for the process
        py::delattr(m, v);
    }

    py::class_<Radar> radar(m, "Radar");
    radar.def(py::init([](const InitialData& data_initial) {
                  return std::make_unique<Radar>(data_initial);
              }),
              py::arg("data_initial"))
        .def_readwrite("radar_range", &Radar::radar_range)
        .def_readwrite("radar_vertical_beam_width", &Radar::radar_vertical_beam_width)
        .def_readwrite("radar_horizontal_beam_width", &Radar::radar_horizontal_beam_width)
        .def_readwrite("visibility_range", &Radar::visibility_range)
        .def_readwrite("alert_range_missile_close", &Radar::alert_range_missile_close)
        .def_readwrite("alert_range_missile_mid", &Radar::alert_range_missile_mid);
    list_property(radar, "radar_list", &Radar::radar_list);
    list_property(radar, "visibility_list", &Radar::visibility_list);
    list_property(radar, "AWACS_index", &Radar::AWACS_index);
    list_property(radar, "AWACS_LLA", &Radar::AWACS_LLA);
    list_property(radar, "AWACS_vel", &Radar::AWACS_vel);
    radar.def_readwrite("alert_close_missile", &Radar::alert_close_missile);
    list_property(radar, "alert_close_pitch", &Radar::alert_close_pitch);
    list_property(radar, "alert_close_yaw", &Radar::alert_close_yaw);
    radar.def_readwrite("alert_mid_missile", &Radar::alert_mid_missile);
    list_property(radar, "alert_mid_pitch", &Radar::alert_mid_pitch);
    list_property(radar, "alert_mid_yaw", &Radar::alert_mid_yaw);
    radar.def_readwrite("alert_radar", &Radar::alert_radar);
    list_property(radar, "alert_radar_pitch", &Radar::alert_radar_pitch);
    list_property(radar, "alert_radar_yaw", &Radar::alert_radar_yaw);
    radar.def("radar_reset", &Radar::radar_reset)
        .def(
            "explore_function",
            [](Radar& r, py::handle fighter_arg, py::handle fighters) {
                const FighterAgent& fighter = agent_arg<FighterAgent>(fighter_arg, "radar", "fighter");
                FighterArgs a(fighters);
                r.explore_function(fighter, a.seq());
                if (fighter.alive()) a.walked_all();
            },
            py::arg("fighter"), py::arg("fighters"))
        .def(
            "alert_function",
            [](Radar& r, py::handle fighter_arg, py::handle fighters) {
                const FighterAgent& fighter = agent_arg<FighterAgent>(fighter_arg, "radar", "fighter");
                FighterArgs a(fighters);
                r.alert_function(fighter, a.seq());
                if (fighter.alive()) a.walked_all();
            },
            py::arg("fighter"), py::arg("fighters"))
        .def(
            "AWACS_function",
            [](Radar& r, py::handle fighter_arg, py::handle fighters, py::handle time_count) {
                if (!awacs_due(time_count)) return;
                const FighterAgent& fighter = agent_arg<FighterAgent>(fighter_arg, "index", "fighter");
                FighterArgs a(fighters);
                r.AWACS_refresh(fighter, a.seq());
                a.walked_all();
            },
            py::arg("fighter"), py::arg("fighters"), py::arg("time_count"));

    py::class_<Seeker> seeker(m, "Seeker");
    seeker
        .def(py::init([](const InitialData& data_initial, py::object mode) {
                 return std::make_unique<Seeker>(data_initial, seeker_mode(mode));
             }),
             py::arg("data_initial"), py::arg("mode"))
        .def_readwrite("guide_mode", &Seeker::guide_mode);
    seeker_setting(seeker, "seeker_range", &Seeker::seeker_range);
    seeker_setting(seeker, "seeker_vertical_beam_width", &Seeker::seeker_vertical_beam_width);
    seeker_setting(seeker, "seeker_horizontal_beam_width", &Seeker::seeker_horizontal_beam_width);
    list_property(seeker, "target_list", &Seeker::target_list);
    list_property(seeker, "target_pitch_list", &Seeker::target_pitch_list);
    list_property(seeker, "target_yaw_list", &Seeker::target_yaw_list);
    list_property(seeker, "target_distance_list", &Seeker::target_distance_list);
    seeker.def(
        "explore_function",
        [](Seeker& s, py::handle missile_arg, py::handle fighter_arg, py::handle fighters) {
            const MissileAgent& missile = agent_arg<MissileAgent>(missile_arg, "state", "missile");
            const FighterAgent& fighter = agent_arg<FighterAgent>(fighter_arg, "index", "fighter");
            FighterArgs a(fighters);
            s.explore_function(missile, fighter, a.seq());
            const double state = missile.state.value;
            if (state == 1.0 || state == 0.0) a.walked_all();
        },
        py::arg("missile"), py::arg("fighter"), py::arg("fighters"));
}
