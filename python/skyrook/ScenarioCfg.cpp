// skyrook.ScenarioCfg: the scenario's module constants and the configuration object InitialData.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "config/ScenarioCfg.h"
#include "scenario_sync.h"
#include "skyrook_py.h"

namespace py = pybind11;
using skyrook::GameSet;
using skyrook::InitialData;

namespace {

// The list settings and the instance sensor copies are ordinary Python attributes (see
// scenario_sync.h); control_mode is the very sequence that `config` holds.
constexpr const char* kInit = R"PY(
def _make_init(cxx_init, config):
    def __init__(self):
        cxx_init(self)
        self.NED, self.ma, self.orientation, self.FuelKg = self._initial_lists()
        self.control_mode = config.control_mode
        self.radar_range = InitialData.radar_range
        self.radar_vertical_beam_width = InitialData.radar_vertical_beam_width
        self.radar_horizontal_beam_width = InitialData.radar_horizontal_beam_width
        self.visibility_range = InitialData.visibility_range
    return __init__

InitialData.__init__ = _make_init(InitialData.__init__, config)
del _make_init
)PY";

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

    const GameSet& rules = comp.cast<const GameSet&>();
    skyrook::configure_scenario(py::cast<int>(py::int_(competition_type)), rules);

    py::class_<InitialData, std::shared_ptr<InitialData>> cls(m, "InitialData", py::dynamic_attr());
    cls.attr("radar_vertical_beam_width") = comp.attr("radar_vertical_beam_width");
    cls.attr("radar_horizontal_beam_width") = comp.attr("radar_horizontal_beam_width");
    cls.attr("visibility_range") = comp.attr("visibility_range");
    cls.attr("radar_range") = comp.attr("radar_range");
    cls.def(py::init([rules]() { return std::make_shared<InitialData>(rules, std::vector<int>{}); }))
        .def_readwrite("log_tacview", &InitialData::log_tacview)
        .def_readwrite("log_ZUV", &InitialData::log_ZUV)
        .def_readwrite("log_csv", &InitialData::log_csv)
        .def_readwrite("tcp_use", &InitialData::tcp_use)
        .def_readwrite("dll_str", &InitialData::dll_str)
        .def_readwrite("epoch_max", &InitialData::epoch_max)
        .def_readwrite("len_max", &InitialData::len_max)
        .def_readwrite("step_size", &InitialData::step_size)
        .def_readwrite("num_blue", &InitialData::num_blue)
        .def_readwrite("num_red", &InitialData::num_red)
        .def_readwrite("originLongitude", &InitialData::originLongitude)
        .def_readwrite("originLatitude", &InitialData::originLatitude)
        .def_readwrite("missiles_max_close", &InitialData::missiles_max_close)
        .def_readwrite("missiles_max_mid", &InitialData::missiles_max_mid)
        .def_readwrite("fully_combat", &InitialData::fully_combat)
        .def_readwrite("alert_range_missile_close", &InitialData::alert_range_missile_close)
        .def_readwrite("alert_range_missile_mid", &InitialData::alert_range_missile_mid)
        .def_readwrite("missile_dis", &InitialData::missile_dis)
        .def_readwrite("missile_close_cd", &InitialData::missile_close_cd)
        .def_readwrite("missile_close_seeker_range", &InitialData::missile_close_seeker_range)
        .def_readwrite("missile_close_seeker_vertical", &InitialData::missile_close_seeker_vertical)
        .def_readwrite("missile_close_seeker_horizontal",
                       &InitialData::missile_close_seeker_horizontal)
        .def_readwrite("missile_mid_cd", &InitialData::missile_mid_cd)
        .def_readwrite("missile_mid_seeker_range", &InitialData::missile_mid_seeker_range)
        .def_readwrite("missile_mid_seeker_vertical", &InitialData::missile_mid_seeker_vertical)
        .def_readwrite("missile_mid_seeker_horizontal",
                       &InitialData::missile_mid_seeker_horizontal)
        .def("_initial_lists", [](const InitialData& d) {
            py::list ned;
            // The Down entry is the negated integer altitude of the rules, as the host computes it.
            for (const auto& p : d.NED) {
                py::object down = p[2] == double(long(p[2])) ? py::object(py::int_(long(p[2])))
                                                               : py::object(py::float_(p[2]));
                ned.append(py::list(py::make_tuple(p[0], p[1], down)));
            }
            return py::make_tuple(ned, py::cast(d.ma), py::cast(d.orientation), py::cast(d.FuelKg));
        });
    py::exec(kInit, m.attr("__dict__"));
}
