// skyrook.Competition: the course presets WVR and BVR, the rules object GameSet and the score
// board ScoreBoard.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "rules/Competition.h"
#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using skyrook::CoursePreset;
using skyrook::GameSet;
using skyrook::ScoreBoard;

namespace {

// The two presets are plain dataclasses whose values are class attributes.
constexpr const char* kPresets = R"PY(
@dataclass
class WVR:
    missile_close = 4
    missile_mid = 0
    radar_vertical_beam_width = 30
    radar_horizontal_beam_width = 30
    radar_range = 40000
    area_size = 50000
    init_dis = 60000


@dataclass
class BVR:
    missile_close = 2
    missile_mid = 4
    radar_vertical_beam_width = 60
    radar_horizontal_beam_width = 60
    radar_range = 120000
    area_size = 100000
    init_dis = 70000
)PY";

const char* const kPresetFields[] = {"missile_close", "missile_mid", "radar_vertical_beam_width",
                                     "radar_horizontal_beam_width", "radar_range", "area_size",
                                     "init_dis"};

CoursePreset preset_from(py::handle course) {
    CoursePreset p;
    p.name = py::str(py::type::of(course).attr("__name__"));
    int* dst[] = {&p.missile_close, &p.missile_mid, &p.radar_vertical_beam_width,
                  &p.radar_horizontal_beam_width, &p.radar_range, &p.area_size, &p.init_dis};
    for (size_t i = 0; i < 7; ++i) *dst[i] = course.attr(kPresetFields[i]).cast<int>();
    return p;
}

}  // namespace

PYBIND11_MODULE(Competition, m) {
    skyrook::py_common::register_errors();
    m.doc() = "Match rules: course presets, the rules object and the score board.";

    m.attr("math") = py::module_::import("math");
    m.attr("dataclass") = py::module_::import("dataclasses").attr("dataclass");
    m.attr("tabulate") = py::module_::import("tabulate").attr("tabulate");
    m.attr("wgs84ToNED") = py::module_::import("skyrook.utils.GeoFrames").attr("wgs84ToNED");
    py::object config = py::module_::import("skyrook.config");
    m.attr("config") = config;
    m.attr("competition_type") = config.attr("competition_type");

    py::exec(kPresets, m.attr("__dict__"));
    py::object presets_module = m;

    py::class_<GameSet>(m, "GameSet", py::dynamic_attr())
        .def(py::init([presets_module](py::object course_num) {
                 py::list presets;
                 presets.append(presets_module.attr("WVR")());
                 presets.append(presets_module.attr("BVR")());
                 // The host's list indexing: 0/1, -1/-2, booleans; IndexError or TypeError else.
                 py::object course = presets[course_num];
                 return GameSet(preset_from(course));
             }),
             py::arg("course_num"))
        .def_readwrite("step_size", &GameSet::step_size)
        .def_property(
            "course",
            [presets_module](py::object self) -> py::object {
                py::dict d = self.attr("__dict__");
                if (d.contains("_course")) return d["_course"];
                const GameSet& gs = self.cast<const GameSet&>();
                py::object c = presets_module.attr(gs.course.name.c_str())();
                d["_course"] = c;
                return c;
            },
            [](py::object self, py::object course) {
                self.cast<GameSet&>().course = preset_from(course);
                self.attr("__dict__")["_course"] = course;
            })
        .def_readwrite("num_blue", &GameSet::num_blue)
        .def_readwrite("num_red", &GameSet::num_red)
        .def_readwrite("init_alt", &GameSet::init_alt)
        .def_readwrite("init_ma", &GameSet::init_ma)
        .def_readwrite("init_fuel", &GameSet::init_fuel)
        .def_readwrite("fighters_dis", &GameSet::fighters_dis)
        .def_readwrite("occupy_time", &GameSet::occupy_time)
        .def_readwrite("hit_score", &GameSet::hit_score)
        .def_readwrite("win_score", &GameSet::win_score)
        .def_readwrite("tie_score", &GameSet::tie_score)
        .def_readwrite("len_max", &GameSet::len_max)
        .def_readwrite("ceiling", &GameSet::ceiling)
        .def_readwrite("radar_vertical_beam_width", &GameSet::radar_vertical_beam_width)
        .def_readwrite("radar_horizontal_beam_width", &GameSet::radar_horizontal_beam_width)
        .def_readwrite("visibility_range", &GameSet::visibility_range)
        .def_readwrite("radar_range", &GameSet::radar_range);

    py::class_<ScoreBoard>(m, "ScoreBoard")
        .def(py::init([presets_module](skyrook::World& world) {
                 py::object gs = presets_module.attr("GameSet")(presets_module.attr("competition_type"));
                 return new ScoreBoard(world, gs.cast<const GameSet&>());
             }),
             py::arg("world"), py::keep_alive<1, 2>())
        .def_property_readonly(
            "world", [](const ScoreBoard& s) { return s.world; }, py::return_value_policy::reference_internal)
        .def_property_readonly(
            "game_set", [](ScoreBoard& s) { return &s.game_set; },
            py::return_value_policy::reference_internal)
        .def_property_readonly(
            "fighter_blue0", [](const ScoreBoard& s) { return s.fighter_blue0; },
            py::return_value_policy::reference_internal)
        .def_property_readonly(
            "fighter_blue1", [](const ScoreBoard& s) { return s.fighter_blue1; },
            py::return_value_policy::reference_internal)
        .def_property_readonly(
            "fighter_red0", [](const ScoreBoard& s) { return s.fighter_red0; },
            py::return_value_policy::reference_internal)
        .def_property_readonly(
            "fighter_red1", [](const ScoreBoard& s) { return s.fighter_red1; },
            py::return_value_policy::reference_internal)
        .def_readwrite("blue_time", &ScoreBoard::blue_time)
        .def_readwrite("red_time", &ScoreBoard::red_time)
        .def_readwrite("blue_time_mini", &ScoreBoard::blue_time_mini)
        .def_readwrite("red_time_mini", &ScoreBoard::red_time_mini)
        .def_readwrite("blue_score", &ScoreBoard::blue_score)
        .def_readwrite("red_score", &ScoreBoard::red_score)
        .def_readwrite("is_occupy_done", &ScoreBoard::is_occupy_done)
        .def("update", &ScoreBoard::update)
        .def("_is_occupy", &ScoreBoard::_is_occupy, py::arg("fighter"))
        .def(
            "score_cal",
            [](ScoreBoard& s, py::object terminal) {
                // Equality tests against the codes, as the host compares numbers, in the order
                // in which the scoring tests them.
                long code = -1;
                for (long c : {1L, 2L, 4L, 0L, 3L})
                    if (terminal.equal(py::int_(c))) {
                        code = c;
                        break;
                    }
                py::print(s.score_cal(code), py::arg("flush") = true);
            },
            py::arg("terminal"));

    // The result-table layout, for checking it against the tabulate library.
    m.def(
        "_plain_table",
        [](const std::vector<std::string>& headers, py::list rows) {
            std::vector<std::vector<skyrook::TableCell>> cells;
            for (py::handle row : rows) {
                std::vector<skyrook::TableCell> r;
                for (py::handle c : row) {
                    if (py::isinstance<py::str>(c)) r.emplace_back(c.cast<std::string>());
                    else if (PyFloat_Check(c.ptr())) r.emplace_back(c.cast<double>());
                    else r.emplace_back(c.cast<long>());
                }
                cells.push_back(std::move(r));
            }
            return skyrook::format_plain_table(headers, cells);
        },
        py::arg("headers"), py::arg("rows"));
}
