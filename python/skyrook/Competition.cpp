// skyrook.Competition: the course presets WVR and BVR (Python dataclasses, from the private
// module _course_presets), the rules object GameSet and the score board ScoreBoard.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "env/ScoreBoard.h"
#include "rules/GameSet.h"
#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using skyrook::CoursePreset;
using skyrook::GameSet;
using skyrook::ScoreBoard;

namespace {

// The preset's values as they stand now: a TypeError names the preset and the attribute whose
// value is not an integer; a missing attribute is the host's AttributeError.
CoursePreset preset_from(py::handle course) {
    CoursePreset p;
    // The name comes from the object's own type, so an instance of a subclass carries the
    // subclass's name. It labels the errors raised below, and the course getter of GameSet later
    // uses it to look up a class in the module.
    p.name = py::str(py::type::of(course).attr("__name__"));
    struct Field {
        const char* name;
        int CoursePreset::*member;
    };
    // Each row ties a Python attribute name to the integer member it fills. The rows are read in
    // this order, so when several attributes are bad the error names the earliest one listed here.
    static const Field fields[] = {
        {"missile_close", &CoursePreset::missile_close},
        {"missile_mid", &CoursePreset::missile_mid},
        {"radar_vertical_beam_width", &CoursePreset::radar_vertical_beam_width},
        {"radar_horizontal_beam_width", &CoursePreset::radar_horizontal_beam_width},
        {"radar_range", &CoursePreset::radar_range},
        {"area_size", &CoursePreset::area_size},
        {"init_dis", &CoursePreset::init_dis},
    };
    // The conversion refuses rather than rounds: a WVR preset whose radar_range is a text gives
    // "WVR.radar_range must be int, not str", a float is refused the same way, and an integer too
    // large for a C++ int becomes an OverflowError. The first failure leaves by exception, so a
    // half-filled preset is never returned.
    for (const Field& f : fields)
        p.*f.member = skyrook::py_common::setting_value<int>(course.attr(f.name), p.name.c_str(),
                                                             f.name);
    return p;
}

// The preset object a run script holds: the rules read its values anew at every use.
class PyCourse final : public skyrook::CourseSource {
public:
    explicit PyCourse(py::object course) : course_(std::move(course)) {}
    // The last shared owner may let go on a thread that does not hold the interpreter's lock,
    // while dropping a Python reference requires it; hence the lock is taken here instead of
    // relying on the member's own destructor.
    ~PyCourse() override {
        if (!Py_IsInitialized()) {
            course_.release();  // the interpreter is gone: nothing left to release it to
            return;
        }
        py::gil_scoped_acquire gil;
        // Emptied while the lock is still held. The member's destructor runs only after this body,
        // when the lock has been given back, and then finds nothing to release.
        course_ = py::object();
    }
    // Takes the lock itself, so callers need not hold it; taking it again on a thread that already
    // has it is harmless. A preset attribute that was set to a wrong value since the last read
    // makes this throw.
    CoursePreset read() const override {
        py::gil_scoped_acquire gil;
        return preset_from(course_);
    }
    const py::object& object() const { return course_; }

private:
    py::object course_;
};

// Attaches `course` to the rules object: its values now, and the object as their source.
void set_course(GameSet& gs, py::object course) {
    // Read before anything is assigned: if the new course is unusable, the exception leaves the
    // rules object with its former values and source, which still match each other.
    CoursePreset now = preset_from(course);
    gs.course_source = std::make_shared<PyCourse>(std::move(course));
    gs.course = std::move(now);
}

}  // namespace

SKYROOK_MODULE(Competition, m) {
    m.doc() = "Match rules: course presets, the rules object and the score board.";

    m.attr("math") = py::module_::import("math");
    m.attr("dataclass") = py::module_::import("dataclasses").attr("dataclass");
    // An import that fails here, for instance because tabulate is not installed, fails the import
    // of this module with that same error.
    m.attr("tabulate") = py::module_::import("tabulate").attr("tabulate");
    m.attr("wgs84ToNED") = py::module_::import("skyrook.utils.GeoFrames").attr("wgs84ToNED");
    py::object config = py::module_::import("skyrook.config");
    m.attr("config") = config;
    // Copied once at import. Rebinding the setting in skyrook.config afterwards does not reach
    // this module, whereas rebinding it on this module does, because each new ScoreBoard reads it
    // from here.
    m.attr("competition_type") = config.attr("competition_type");

    py::module_ presets = py::module_::import("skyrook._course_presets");
    for (const char* name : {"WVR", "BVR"}) {
        py::object cls = presets.attr(name);
        // The classes then present themselves as members of the public module, and pickle looks
        // them up there by name.
        cls.attr("__module__") = "skyrook.Competition";
        m.attr(name) = cls;
    }
    // An owning reference for the lambdas below to capture by value. They look up WVR, BVR,
    // GameSet and competition_type at call time, so a name replaced on the module later takes
    // effect.
    py::object module = m;

    namespace pc = skyrook::py_common;
    py::class_<GameSet, std::shared_ptr<GameSet>> gs(m, "GameSet", py::dynamic_attr());
    gs.def(py::init([module](py::object course_num) {
               // Both presets are built at each call, then one is picked: 0 or -2 gives WVR, 1 or
               // -1 gives BVR.
               py::list choices;
               choices.append(module.attr("WVR")());
               choices.append(module.attr("BVR")());
               // The host's list indexing: 0/1, -1/-2, booleans; IndexError or TypeError else.
               py::object course = choices[course_num];
               auto g = std::make_shared<GameSet>(preset_from(course));
               set_course(*g, course);
               return g;
           }),
           py::arg("course_num"));
    pc::bind_setting<GameSet>(gs, "GameSet", "step_size", &GameSet::step_size);
    // Not a plain setting, because the stored values and their source must change together; both
    // accessors go through set_course for that.
    gs.def_property(
        "course",
        [module](GameSet& g) -> py::object {
            // The very object that was assigned is handed back, so editing an attribute of
            // gs.course changes what the next read() returns. An empty source gives a null cast
            // and falls through to the code below.
            if (auto* src = dynamic_cast<const PyCourse*>(g.course_source.get())) return src->object();
            // A rules object built in C++: a new instance of its preset, kept as its source.
            py::object course = module.attr(g.course.name.c_str())();
            // Also overwrites g.course with the new instance's values. From here on the getter
            // returns this same object.
            set_course(g, course);
            return course;
        },
        [](GameSet& g, py::object course) { set_course(g, std::move(course)); });
    pc::bind_setting<GameSet>(gs, "GameSet", "num_blue", &GameSet::num_blue);
    pc::bind_setting<GameSet>(gs, "GameSet", "num_red", &GameSet::num_red);
    pc::bind_setting<GameSet>(gs, "GameSet", "init_alt", &GameSet::init_alt);
    pc::bind_setting<GameSet>(gs, "GameSet", "init_ma", &GameSet::init_ma);
    pc::bind_setting<GameSet>(gs, "GameSet", "init_fuel", &GameSet::init_fuel);
    pc::bind_setting<GameSet>(gs, "GameSet", "fighters_dis", &GameSet::fighters_dis);
    pc::bind_setting<GameSet>(gs, "GameSet", "occupy_time", &GameSet::occupy_time);
    pc::bind_setting<GameSet>(gs, "GameSet", "hit_score", &GameSet::hit_score);
    pc::bind_setting<GameSet>(gs, "GameSet", "win_score", &GameSet::win_score);
    pc::bind_setting<GameSet>(gs, "GameSet", "tie_score", &GameSet::tie_score);
    pc::bind_setting<GameSet>(gs, "GameSet", "len_max", &GameSet::len_max);
    pc::bind_setting<GameSet>(gs, "GameSet", "ceiling", &GameSet::ceiling);
    pc::bind_setting<GameSet>(gs, "GameSet", "radar_vertical_beam_width",
                              &GameSet::radar_vertical_beam_width);
    pc::bind_setting<GameSet>(gs, "GameSet", "radar_horizontal_beam_width",
                              &GameSet::radar_horizontal_beam_width);
    pc::bind_setting<GameSet>(gs, "GameSet", "visibility_range", &GameSet::visibility_range);
    pc::bind_setting<GameSet>(gs, "GameSet", "radar_range", &GameSet::radar_range);

    py::class_<ScoreBoard>(m, "ScoreBoard")
        .def(py::init([module](skyrook::World& world) {
                 // The board's own rules object, from the module's copy of the course index.
                 py::object rules = module.attr("GameSet")(module.attr("competition_type"));
                 // The board shares ownership of the rules with the Python object, so they outlive
                 // the local reference. The world is only referred to, which is why keep_alive
                 // ties its lifetime to the board's.
                 return new ScoreBoard(world, rules.cast<std::shared_ptr<GameSet>>());
             }),
             py::arg("world"), py::keep_alive<1, 2>())
        .def_property_readonly(
            "world", [](const ScoreBoard& s) { return s.world; }, py::return_value_policy::reference_internal)
        .def_property(
            "game_set", [](const ScoreBoard& s) { return s.game_set; },
            [](ScoreBoard& s, py::handle v) {
                // None is refused here too; the cast alone would turn it into a null pointer. As
                // the setter accepts any handle, name_setter_errors leaves it unwrapped and this
                // check has to word the error.
                if (!py::isinstance<GameSet>(v))
                    throw skyrook::TypeError("ScoreBoard.game_set must be GameSet, not " +
                                             pc::type_name(v));
                // Shared, not copied: later changes to that GameSet are seen by the board.
                s.game_set = v.cast<std::shared_ptr<GameSet>>();
            })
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
        .def(
            "_is_occupy",
            [](ScoreBoard& s, py::handle fighter) {
                return s._is_occupy(pc::ref_arg<skyrook::FighterAgent>(fighter, "fighter", "FighterAgent"));
            },
            py::arg("fighter"))
        .def(
            "score_cal",
            [](ScoreBoard& s, py::object terminal) {
                // Equality tests against the codes, as the host compares numbers, in the order
                // in which the scoring tests them.
                long code = -1;
                // Comparing by equality lets True match 1 and 2.0 match 2. A value equal to none
                // of the codes, such as the text "2", leaves code at -1.
                for (long c : {1L, 2L, 4L, 0L, 3L})
                    if (terminal.equal(py::int_(c))) {
                        code = c;
                        break;
                    }
                // The result is printed through Python's own output and flushed at once; the
                // caller gets None.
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
                    // Floats are tested before the integer cast because that cast refuses them. A
                    // bool ends up as 1 or 0, and a cell that is neither text nor number, such as
                    // None, raises an error.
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
