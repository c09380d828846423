// skyrook.ScenarioCfg: the scenario's module constants and the configuration object InitialData.
//
// Where each setting lives is the table in src/config/ScenarioCfg.h. Here: every scalar setting
// of InitialData is a bound property of the C++ member, read by the one reader of
// python/include/py_settings.h (a wrong type is a TypeError naming it, a value its rule refuses a
// ValueError);
// the four sensor values are a class-level value (InitialData::class_sensors) and an instance
// copy, one descriptor each (python/skyrook/_scenario_face.py); the list settings are Python
// attributes of the instance, read into the C++ copies by the sequence reader installed below,
// which the core calls once at the entry of a public call.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "config/ScenarioCfg.h"
#include "control_input.h"
#include "py_refill.h"
#include "py_settings.h"
#include "records/MsgCodec.h"
#include "skyrook_py.h"

namespace py = pybind11;
using skyrook::GameSet;
using skyrook::InitialData;
using skyrook::Num;
namespace pc = skyrook::py_common;

namespace {

// The scalar settings of InitialData, in the order the constructor sets them.
#define SKYROOK_INITIAL_DATA_SCALARS(X)                                                         \
    X(log_tacview) X(log_ZUV) X(log_csv) X(tcp_use) X(dll_str) X(epoch_max) X(len_max)           \
    X(step_size) X(num_blue) X(num_red) X(originLongitude) X(originLatitude)                     \
    X(missiles_max_close) X(missiles_max_mid) X(fully_combat) X(alert_range_missile_close)       \
    X(alert_range_missile_mid) X(missile_dis) X(missile_close_cd) X(missile_close_seeker_range)  \
    X(missile_close_seeker_vertical) X(missile_close_seeker_horizontal) X(missile_mid_cd)        \
    X(missile_mid_seeker_range) X(missile_mid_seeker_vertical) X(missile_mid_seeker_horizontal)

#define SKYROOK_SENSOR_SETTINGS(X) \
    X(radar_range) X(radar_vertical_beam_width) X(radar_horizontal_beam_width) X(visibility_range)

// A setting read through the object's Python attribute (a subclass may shadow it).
template <typename T>
void read_attr(InitialData& d, py::handle self, const char* name, T InitialData::*member) {
    d.*member = pc::read_setting<T>(self.attr(name), name);
}

PyTypeObject* initial_data_type = nullptr;

// One entry of a list setting as a real: a TypeError naming its place when it is no real
// number, an OverflowError when it is an int too large for one.
double list_real(py::handle x, const std::string& place) {
    try {
        return pc::as_real(x);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError))
            throw skyrook::TypeError("InitialData." + place + " must be a real number (int or float), not " +
                                     pc::type_name(x));
        if (!e.matches(PyExc_OverflowError) || !PyLong_Check(x.ptr())) throw;
        pc::int_out_of_range("InitialData." + place, x, false);
    }
}

// Start position i (NED[i]): its first three entries, IndexError naming it when it has fewer,
// TypeError when it is no sequence.
std::array<double, 3> ned_row(py::handle row, std::size_t i) {
    const std::string place = "NED[" + std::to_string(i) + "]";
    try {
        return pc::first3(row, [&place](py::handle item, int k) {
            return list_real(item, place + "[" + std::to_string(k) + "]");
        });
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_IndexError))
            throw skyrook::IndexError("list index out of range: initial_data." + place +
                                      " has fewer than 3 entries (metres North, East, Down)");
        if (e.matches(PyExc_TypeError))
            throw skyrook::TypeError("InitialData." + place +
                                     " must be a sequence of three real numbers, not " +
                                     pc::type_name(row));
        throw;
    }
}

// The entries of the list setting `name` of the object, as it stands now. The setting must be
// a sequence, read by position as the world and the observations read it (a list, a tuple, a
// numpy array): a mapping (its keys), an iterator, a generator or a view that cannot be indexed
// is a TypeError naming it, before anything reads an entry.
py::list list_setting(py::handle self, const char* name) {
    py::object seq = self.attr(name);
    auto refuse = [&] {
        throw skyrook::TypeError(std::string("InitialData.") + name + " must be a list, not " +
                                 pc::type_name(seq));
    };
    if (!PySequence_Check(seq.ptr()) || PyDict_Check(seq.ptr())) refuse();
    PyObject* it = PyObject_GetIter(seq.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        refuse();  // a 0-d array, a sequence that cannot be iterated
    }
    py::list entries;
    for (py::handle x : py::reinterpret_steal<py::iterator>(it)) entries.append(x);
    return entries;
}

// The list settings: the object's Python attributes, as they stand now.
void read_sequences(InitialData& d, py::handle self) {
    std::vector<std::array<double, 3>> ned;
    for (py::handle row : list_setting(self, "NED")) ned.push_back(ned_row(row, ned.size()));
    auto reals = [&self](const char* name) {
        std::vector<double> v;
        for (py::handle x : list_setting(self, name))
            v.push_back(list_real(x, std::string(name) + "[" + std::to_string(v.size()) + "]"));
        return v;
    };
    std::vector<double> ma = reals("ma");
    std::vector<double> orientation = reals("orientation");
    std::vector<double> fuel = reals("FuelKg");
    std::vector<int> modes;
    for (py::handle x : list_setting(self, "control_mode")) {
        const std::string place = "control_mode[" + std::to_string(modes.size()) + "]";
        modes.push_back(static_cast<int>(skyrook::control_mode_from_code(list_real(x, place))));
    }
    d.NED = std::move(ned);
    d.ma = std::move(ma);
    d.orientation = std::move(orientation);
    d.FuelKg = std::move(fuel);
    d.control_mode = std::move(modes);
}

// InitialData::sequence_reader: nothing for an object without a Python face.
void read_python_face(InitialData& d) {
    py::gil_scoped_acquire gil;
    py::object self = skyrook::py_fast::python_face(&d);
    if (!self) return;
    if (Py_TYPE(self.ptr()) != initial_data_type) {
        // A subclass may shadow any setting with an attribute of its own.
#define SKYROOK_READ(f) read_attr(d, self, #f, &InitialData::f);
        SKYROOK_INITIAL_DATA_SCALARS(SKYROOK_READ)
        SKYROOK_SENSOR_SETTINGS(SKYROOK_READ)
#undef SKYROOK_READ
    }
    read_sequences(d, self);
}

// The module value `name` as the constructor reads it (TypeError naming it).
template <typename T>
T module_value(const py::object& module, const char* name) {
    return pc::setting_value<T>(module.attr(name), "ScenarioCfg", name);
}

}  // namespace

SKYROOK_MODULE(ScenarioCfg, m) {
    m.doc() = "Scenario configuration: module constants and the configuration object InitialData.";

    py::object GameSetCls = py::module_::import("skyrook.Competition").attr("GameSet");
    m.attr("GameSet") = GameSetCls;
    py::object config = py::module_::import("skyrook.config");
    m.attr("config") = config;
    m.attr("math") = py::module_::import("math");

    m.attr("fighter_str") = skyrook::cfg::fighter_str;
    m.attr("missile_str") = skyrook::cfg::missile_str;
    py::object competition_type = config.attr("competition_type");
    m.attr("competition_type") = competition_type;
    py::object comp = GameSetCls(competition_type);
    m.attr("comp") = comp;
    m.attr("epoch_max") = skyrook::cfg::epoch_max;
    m.attr("len_max") = comp.attr("len_max");
    m.attr("fighters_max_num") = skyrook::cfg::fighters_max_num;
    m.attr("num_blue") = comp.attr("num_blue");
    m.attr("num_red") = comp.attr("num_red");
    m.attr("missiles_max_close") = comp.attr("course").attr("missile_close");
    m.attr("missiles_max_mid") = comp.attr("course").attr("missile_mid");
    m.attr("num_fighter") = m.attr("num_red") + m.attr("num_blue");

    skyrook::configure_scenario(py::cast<int>(py::int_(competition_type)),
                                comp.cast<const GameSet&>());

    py::object module = m;
    py::class_<InitialData, std::shared_ptr<InitialData>> cls(m, "InitialData", py::dynamic_attr());
    initial_data_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // The rules object and the module values as they stand when the object is built.
    cls.def(py::init([module]() {
        py::object rules = module.attr("comp");
        if (!py::isinstance<GameSet>(rules))
            throw skyrook::TypeError("ScenarioCfg.comp must be GameSet, not " + pc::type_name(rules));
        GameSet& g = rules.cast<GameSet&>();
        g.refresh_course();
        return std::make_shared<InitialData>(g, std::vector<int>{}, module_value<Num>(module, "len_max"),
                                             module_value<int>(module, "epoch_max"),
                                             module_value<std::string>(module, "fighter_str"));
    }));
#define SKYROOK_BIND(f)                                                             \
    cls.def_property(                                                               \
        #f, [](const InitialData& d) { return d.f; },                               \
        [](InitialData& d, py::handle v) {                                          \
            d.f = pc::read_setting<std::remove_cvref_t<decltype(d.f)>>(v, #f);      \
        });
    SKYROOK_INITIAL_DATA_SCALARS(SKYROOK_BIND)
#undef SKYROOK_BIND

    // The sensor values: class level (the observation builders) and instance copy (the radars).
    py::object setting_type =
        py::module_::import("skyrook._scenario_face")
            .attr("class_and_instance_setting")(
                py::handle(reinterpret_cast<PyObject*>(py::detail::get_internals().static_property_type)),
                py::cpp_function([](py::handle type, py::handle name, py::handle value) {
                    if (PyType_Type.tp_setattro(type.ptr(), name.ptr(), value.ptr()) < 0)
                        throw py::error_already_set();
                }));
#define SKYROOK_SENSOR(f)                                                                        \
    py::setattr(                                                                                 \
        cls, #f,                                                                                 \
        setting_type(                                                                            \
            cls, #f, py::cpp_function([]() { return InitialData::class_sensors.f; }),            \
            py::cpp_function([](py::handle v) {                                                  \
                InitialData::class_sensors.f = pc::read_setting<Num>(v, #f);                     \
            }),                                                                                  \
            py::cpp_function([](const InitialData& d) { return d.f; }),                          \
            py::cpp_function([](InitialData& d, py::handle v) {                                  \
                d.f = pc::read_setting<Num>(v, #f);                                              \
            })));
    SKYROOK_SENSOR_SETTINGS(SKYROOK_SENSOR)
#undef SKYROOK_SENSOR

    cls.def("_initial_lists", [](const InitialData& d) {
        py::list ned;
        // The Down entry is the negated integer altitude of the rules, as the host computes it.
        for (const auto& p : d.NED) {
            py::object down = p[2] == double(long(p[2])) ? py::object(py::int_(long(p[2])))
                                                           : py::object(py::float_(p[2]));
            ned.append(py::list(py::make_tuple(p[0], p[1], down)));
        }
        return py::make_tuple(ned, py::cast(d.ma), py::cast(d.orientation), py::cast(d.FuelKg));
    });
    py::module_::import("skyrook._scenario_face").attr("install_init")(cls, config);
    InitialData::sequence_reader = &read_python_face;
}
