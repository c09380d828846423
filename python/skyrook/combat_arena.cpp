// skyrook.combat_arena: the combat environment CombatEnv, the object a run script creates and
// drives (CombatEnv(), reset(), update(ctrl_data)).
//
// The environment runs in C++ (src/env/combat_arena.h); this module binds it thinly. What lives
// on the Python side is held by the environment's Python outlets: the configuration object (a
// Python InitialData, whose list settings and control modes are Python attributes), the one list
// of command records and the one list of observation records (FighterData, a Python class), and
// the live streamer in `view_link`, any Python object; the record writers' console notes go
// through sys.stderr.
//
// update(ctrl_data) reads the command vectors here, as any indexable sequences (lists, tuples,
// numpy rows): items in the order 5, 1-4, 6, 7, 8 of every vector, fighter by fighter, all of
// them before anything else changes; a missing vector or item raises IndexError naming the
// fighter and the count needed, an item that is not a number TypeError, an integer beyond the
// range of a real number OverflowError, each naming the item as the manual does and the
// fighter ("u0 (item 1) of fighter 3 (Red_1)"). The world step of an update lets Ctrl-C
// through every thousand ticks.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "env/combat_arena.h"
#include "flightrec/trace_book.h"
#include "skyrook_py.h"
#include "console_py.h"
#include "control_input.h"
#include "py_settings.h"
#include "viewlink/TcpRender.h"
#include "viewlink_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

using EnvClass = py::class_<CombatEnv>;

// Names the module and its outlets look up, interned once.
struct Names {
    PyObject* solve_data;
    PyObject* send_data_ZUV;
    PyObject* send_data_render;
    PyObject* new_client_socket;
    PyObject* small_ints[16];
};
Names N;

PyObject* intern(const char* s) {
    PyObject* o = PyUnicode_InternFromString(s);
    if (!o) throw py::error_already_set();
    return o;
}

// The switches a subclass of InitialData may shadow with class attributes: read through Python
// where the C++ fields would not see them.
void sync_switches(py::handle d, InitialData& c) {
    auto truth = [&](const char* name) {
        py::object v = d.attr(name);
        const int t = PyObject_IsTrue(v.ptr());
        if (t < 0) throw py::error_already_set();
        return t == 1;
    };
    c.log_tacview = truth("log_tacview");
    c.log_ZUV = truth("log_ZUV");
    c.log_csv = truth("log_csv");
    c.tcp_use = truth("tcp_use");
    c.fully_combat = truth("fully_combat");
    c.num_blue = py_common::read_setting<int>(d.attr("num_blue"), "num_blue");
    c.num_red = py_common::read_setting<int>(d.attr("num_red"), "num_red");
}

class PyOutlets : public EnvOutlets {
public:
    PyObject* self = nullptr;  // the environment's Python object (it owns these outlets)
    py::object initial_data;   // the configuration's Python object
    bool subclass_config = false;
    py::object fighter_data_cls;
    py::list datain;
    py::list situational_information;
    py::object view_link = py::none();

    void create_observations(CombatEnv& env) override {
        const std::size_t n = env.datain.size();
        for (std::size_t i = 0; i < n; ++i) situational_information.append(fighter_data_cls());
    }

    // The records in index order, as many as the list held when the walk began. A record's
    // solve_data may run any Python code, even code that shortens the list: a place it no
    // longer has is the list's own IndexError, and each record is held while it is called.
    void solve_observations(CombatEnv&) override {
        PyObject* list = situational_information.ptr();
        const Py_ssize_t n = PyList_GET_SIZE(list);
        for (Py_ssize_t num = 0; num < n; ++num) {
            if (num >= PyList_GET_SIZE(list)) throw skyrook::IndexError("list index out of range");
            py::object held = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list, num));
            PyObject* rec = held.ptr();
            PyObject* idx = num < 16 ? N.small_ints[num] : nullptr;
            py::object big;
            if (!idx) {
                big = py::int_(num);
                idx = big.ptr();
            }
            PyObject* r = PyObject_CallMethodObjArgs(rec, N.solve_data, self, idx, nullptr);
            if (!r) throw py::error_already_set();
            Py_DECREF(r);
        }
    }

    void send_frame(CombatEnv& env, bool zuv) override {
        // Held for the send: while it waits outside the lock, another thread (or a signal
        // handler run by the wait) may put something else in view_link.
        const py::object link = view_link;
        PyObject* v = link.ptr();
        if (v == Py_None) throw NoStreamerError();
        // The system's streamer: its frame built and sent in C++, the send outside the lock.
        if (py::isinstance<TcpRender>(link)) {
            auto& r = link.cast<TcpRender&>();
            if (!r.has_client_socket()) throw NoStreamerError();
            py_common::send_live_frame(r, env, zuv);
            return;
        }
        // A streamer of the system that has not connected a viewer has no connection attribute.
        if (std::string(Py_TYPE(v)->tp_name) == "TcpRender" &&
            !PyObject_HasAttr(v, N.new_client_socket))
            throw NoStreamerError();
        PyObject* r = PyObject_CallMethodObjArgs(
            v, zuv ? N.send_data_ZUV : N.send_data_render, self, nullptr);
        if (!r) throw py::error_already_set();
        Py_DECREF(r);
    }

    void before_world_reset(CombatEnv& env) override {
        // The world's reset reads the configuration's sequences itself.
        if (subclass_config) sync_switches(initial_data, *env.initial_data);
    }

    // The record writers' notes reach the run script as Python's own stderr texts do.
    void note(const std::string& line) const override { py_common::write_stderr(line + "\n"); }
};

PyOutlets& outlets_of(const CombatEnv& e) { return static_cast<PyOutlets&>(*e.outlets); }

// An IndexError being raised gets the message `text` instead; any other error stays as it is.
[[noreturn]] void rethrow_index_error_as(const std::string& text) {
    if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();
        throw skyrook::IndexError(text);
    }
    throw py::error_already_set();
}

// One item of fighter `num`'s command vector: IndexError naming the fighter when it is
// missing, TypeError or OverflowError naming the item and the fighter when it is no number
// the item holds (a trigger keeps an int of at most 64 bits exactly).
Num command_item(const CombatEnv& e, PyObject* vec, int num, int k) {
    PyObject* item = PySequence_Check(vec) && !PyDict_Check(vec) ? PySequence_GetItem(vec, k)
                                                                 : PyObject_GetItem(vec, N.small_ints[k]);
    if (!item)
        rethrow_index_error_as("the command vector of " + e.fighter_name(num) + " has no item " +
                               std::to_string(k) +
                               ": a command vector needs nine items (item 0 unused)");
    py::object o = py::reinterpret_steal<py::object>(item);
    Num n;
    const auto fault = py_common::read_command_number(o, n);
    if (fault != py_common::NumFault::none)
        py_common::throw_number_fault(fault, e.command_item_name(num, k), o);
    return n;
}

py::tuple update(CombatEnv& e, py::handle ctrl_data) {
    e.begin_update();
    PyOutlets& o = outlets_of(e);
    if (o.subclass_config) sync_switches(o.initial_data, *e.initial_data);
    const int n = static_cast<int>(e.datain.size());
    for (int num = 0; num < n; ++num) {
        PyObject* v = PyObject_GetItem(ctrl_data.ptr(), N.small_ints[num]);
        if (!v)
            rethrow_index_error_as("ctrl_data has no command vector for " + e.fighter_name(num) +
                                   ": " + std::to_string(n) +
                                   " are needed, one per fighter, each of nine items (item 0 unused)");
        py::object vec = py::reinterpret_steal<py::object>(v);
        e.decode(num, [&e, &vec, num](int k) { return command_item(e, vec.ptr(), num, k); });
    }
    const long code = e.advance();
    return py::make_tuple(code, e.step, o.situational_information);
}

void init_env(const py::module_& m, py::detail::value_and_holder& v_h) {
    // 1. The configuration, by the name the module holds now (a subclass put there is used).
    py::object d = m.attr("InitialData")();
    auto data = py_common::shared_arg<InitialData>(d, "InitialData()", "InitialData");
    auto out = std::make_unique<PyOutlets>();
    PyOutlets* o = out.get();
    // A long world step in an update can be stopped with Ctrl-C between ticks.
    o->between_ticks = [] {
        if (PyErr_CheckSignals() != 0) throw skyrook::Interrupted();
    };
    o->initial_data = d;
    o->subclass_config = !py::type::of(d).is(py::type::of<InitialData>());
    if (o->subclass_config) sync_switches(d, *data);
    o->fighter_data_cls = m.attr("FighterData");
    // What construction copies, read from the configuration object as it shows them.
    CombatEnv::Copies copies{py_common::read_setting<Num>(d.attr("len_max"), "len_max"),
                             py_common::read_setting<double>(d.attr("step_size"), "step_size"),
                             py::str(py::module_::import("skyrook.basic.BattleSpace").attr("fighter_str"))};
    auto env = std::make_unique<CombatEnv>(data, std::move(out), /*start=*/false, &copies);
    // The score board's own rules object as ScoreBoard(world) builds it, with its preset object,
    // so that a run script's change to either reaches the board.
    py::module_ competition = py::module_::import("skyrook.Competition");
    env->score_board->game_set = competition.attr("GameSet")(competition.attr("competition_type"))
                                     .cast<std::shared_ptr<GameSet>>();
    for (const auto& rec : env->datain) o->datain.append(py::cast(rec));
    py::detail::initimpl::construct<EnvClass>(v_h, std::move(env), false);
    o->self = reinterpret_cast<PyObject*>(v_h.inst);
    // 12. The construction round.
    auto* e = static_cast<CombatEnv*>(v_h.value_ptr());
    e->reset();
}

}  // namespace

SKYROOK_MODULE(combat_arena, m) {
    m.doc() = "The combat environment front end.";
    py::options options;
    options.disable_function_signatures();

    N.solve_data = intern("solve_data");
    N.send_data_ZUV = intern("send_data_ZUV");
    N.send_data_render = intern("send_data_render");
    N.new_client_socket = intern("new_client_socket");
    for (int i = 0; i < 16; ++i) N.small_ints[i] = PyLong_FromLong(i);

    // The module's names, in the order its body takes them; modules that have not landed in this
    // build are left out.
    auto take = [&m](const char* module, const char* name) {
        try {
            m.attr(name) = py::module_::import(module).attr(name);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ModuleNotFoundError)) throw;
            py::object missing = e.value().attr("name");
            if (missing.is_none() || std::string(py::str(missing)) != module) throw;
        }
    };
    take("skyrook.basic.BattleSpace", "World");
    take("skyrook.utils.trace_book", "TraceBook");
    take("skyrook.utils.viewlink", "TcpRender");
    take("skyrook.utils.AgentGate", "AgentGate");
    take("skyrook.Competition", "ScoreBoard");
    take("skyrook.ScenarioCfg", "num_fighter");
    take("skyrook.ScenarioCfg", "InitialData");
    take("skyrook.ReadoutDeck", "FighterDataIn");
    take("skyrook.basic.MsgCodec", "FighterData");

    EnvClass cls(m, "CombatEnv", "与仿真对抗的世界环境相关的类");
    cls.def(
        "__init__", [m](py::detail::value_and_holder& v_h) { init_env(m, v_h); },
        py::detail::is_new_style_constructor());

    // Attributes in the order the constructor creates them.
    cls.def_property_readonly("initial_data",
                              [](const CombatEnv& e) { return outlets_of(e).initial_data; })
        .def_property_readonly("datain", [](const CombatEnv& e) { return outlets_of(e).datain; })
        .def_property(
            "max_len", [](const CombatEnv& e) { return e.max_len; },
            [](CombatEnv& e, py::handle v) {
                e.max_len = CombatEnv::checked_max_len(
                    py_common::command_number(v, "max_len"), "max_len");
            })
        .def_readwrite("epoch", &CombatEnv::epoch)
        .def_readwrite("time_count", &CombatEnv::time_count)
        .def_readwrite("step", &CombatEnv::step)
        .def_property(
            "bonfire_lit", [](const CombatEnv& e) { return e.bonfire_lit; },
            [](CombatEnv& e, long v) { e.bonfire_lit = CombatEnv::checked_bonfire_lit(v); })
        .def_property_readonly(
            "world", [](CombatEnv& e) -> World& { return *e.world; },
            py::return_value_policy::reference_internal)
        .def_property_readonly(
            "trace_book", [](CombatEnv& e) -> TraceBook& { return *e.trace_book; },
            py::return_value_policy::reference_internal)
        .def_property_readonly("situational_information",
                               [](const CombatEnv& e) { return outlets_of(e).situational_information; })
        .def_property_readonly(
            "score_board", [](CombatEnv& e) -> ScoreBoard& { return *e.score_board; },
            py::return_value_policy::reference_internal)
        .def_property(
            "view_link", [](const CombatEnv& e) { return outlets_of(e).view_link; },
            [](CombatEnv& e, py::object v) { outlets_of(e).view_link = std::move(v); });

    cls.def(
           "reset",
           [](CombatEnv& e) {
               e.reset();
               return outlets_of(e).situational_information;
           },
           "重置函数，应在每轮对抗开始前调用")
        .def("update", &update, py::arg("ctrl_data"), "回合更新函数")
        .def("_terminal_judge", &CombatEnv::_terminal_judge,
             "判断是否满足终止条件：仿真时长最大/有一方飞机全灭且没有飞行中的导弹\n"
             ":return: terminal_mul 终止代码：-1正常运行;0仿真时长最大;1蓝方全灭;2红方全灭;3双方均全灭")
        .def("_record_update", &CombatEnv::_record_update)
        .def("_tcp_update", &CombatEnv::_tcp_update);
}
