// skyrook.utils.AgentGate: the agent link server. Four outside agents connect over TCP on the
// loopback interface; every step the run script sends each its observation as text
// (send_data) and collects their commands (read_data) for CombatEnv.update.
//
// The sockets, queues and reader threads are the C++ objects of link/AgentGate.h; this module
// gives them their Python faces and runs the parts that meet Python objects:
//  - the five observation builders: FighterData's C++ builders compute the values, the text pass
//    of link/ObsText.h turns them into texts, which refill the connection record's own
//    FighterData dictionaries (simdata);
//  - the messages, joined from simdata's dictionaries on the caller's thread (link_message.h),
//    then sent with the interpreter lock released;
//  - the command parser: a C++ fast path for plain fields, the interpreter's own int() and
//    float() for every other field, so that what is accepted and every error message are
//    exactly Python's.
// Blocking waits release the interpreter lock and let Ctrl-C through as KeyboardInterrupt.
// The Python objects of the four connection records live in the AgentGate's instance
// dictionary (Blue_0 ... Red_1), each holding its simdata.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/num_text.h"
#include "env/FighterData.h"
#include "env/combat_arena.h"
#include "link/AgentGate.h"
#include "link/CommandText.h"
#include "link/ObsText.h"
#include "console_py.h"
#include "link_message.h"
#include "py_refill.h"
#include "skyrook_py.h"
#include "world/BattleSpace.h"

namespace py = pybind11;
using namespace skyrook;
using link::TextForm;

namespace {

using py_fast::intern;
using py_fast::intern_all;

// ---------------------------------------------------------------------------------------------
// Interned names

struct Names {
    PyObject* dicts[5];  // self_data_dict ... close_data_dict
    PyObject* self_keys[46];
    PyObject* radar_keys[23];
    PyObject* AWACS_keys[14];
    PyObject* alert_keys[9];
    PyObject* close_keys[14];
    PyObject* slots[4];  // Blue_0 ... Red_1
    PyObject* simdata;
    PyObject* round;     // builtins.round
    PyObject* FighterData;
    PyObject* queue_Empty;
};
Names N;  // module lifetime

// ---------------------------------------------------------------------------------------------
// Waits

// Between short waits with the lock released: Ctrl-C (and any other pending signal handler)
// raises here.
link::InterruptCheck interrupt_check() {
    return [] {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

// ---------------------------------------------------------------------------------------------
// Sockets from Python

// A socket object of this module, or any object with fileno() (a Python socket): the link uses
// its own duplicate of the descriptor, so closing the Python object leaves the link's open.
std::shared_ptr<link::Socket> socket_from(py::handle conn) {
    if (py::isinstance<link::Socket>(conn)) return conn.cast<std::shared_ptr<link::Socket>>();
    py::object f = conn.attr("fileno")();
    if (!PyLong_Check(f.ptr()))
        throw skyrook::TypeError(std::string("fileno() must return an integer, not ") + Py_TYPE(f.ptr())->tp_name);
    int overflow = 0;
    const long long fd = PyLong_AsLongLongAndOverflow(f.ptr(), &overflow);
    if (overflow != 0 || fd > INT_MAX) throw skyrook::ValueError("fileno() is not a file descriptor");
    if (fd < 0) throw skyrook::ValueError("the socket is closed");
    const int own = ::dup(int(fd));
    if (own < 0) throw OsError::from_errno(errno);
    return std::make_shared<link::Socket>(own);
}

std::pair<std::string, int> address_from(py::handle a) {
    if (!PyTuple_Check(a.ptr()) || PyTuple_GET_SIZE(a.ptr()) != 2 ||
        !PyUnicode_Check(PyTuple_GET_ITEM(a.ptr(), 0)) || !PyLong_Check(PyTuple_GET_ITEM(a.ptr(), 1)))
        throw skyrook::TypeError("address must be a (host, port) tuple of a text and an integer");
    int overflow = 0;
    const long port = PyLong_AsLongAndOverflow(PyTuple_GET_ITEM(a.ptr(), 1), &overflow);
    if (overflow != 0 || port < 0 || port > 65535) {
        PyErr_SetString(PyExc_OverflowError, "port must be 0-65535.");
        throw py::error_already_set();
    }
    return {py::cast<std::string>(PyTuple_GET_ITEM(a.ptr(), 0)), int(port)};
}

py::tuple address_tuple(const std::pair<std::string, int>& a) { return py::make_tuple(a.first, a.second); }

// Python's port rules of socket.bind: an integer (TypeError otherwise) from 0 to 65535
// (OverflowError otherwise).
long port_from(py::handle port) {
    PyObject* idx = PyNumber_Index(port.ptr());
    if (!idx) throw py::error_already_set();
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(idx, &overflow);
    Py_DECREF(idx);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < 0 || v > 65535) {
        PyErr_SetString(PyExc_OverflowError, "bind(): port must be 0-65535.");
        throw py::error_already_set();
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Queue items as Python values

// The text of an item, or the error that ended its reader: the empty text for an orderly end,
// the reader's OSError, the decoder's own UnicodeDecodeError for the bytes it refused.
py::str item_text(const link::RecvItem& item) {
    switch (item.kind) {
        case link::RecvItem::Text:
        case link::RecvItem::BadUtf8: {
            PyObject* s = PyUnicode_DecodeUTF8(item.data.data(), Py_ssize_t(item.data.size()), "strict");
            if (!s) throw py::error_already_set();
            return py::reinterpret_steal<py::str>(s);
        }
        case link::RecvItem::End:
            return py::str("");
        case link::RecvItem::OsFailure:
            throw OsError::from_errno(item.err);
        default:
            throw std::runtime_error("the reader failed: " + item.data);
    }
}

// Takes the next item with the lock released: for ever, or up to timeout_ms (false on timeout).
bool take(link::RecvQueue& q, link::RecvItem& out, long timeout_ms) {
    py::gil_scoped_release nogil;
    return q.take(out, timeout_ms, interrupt_check());
}

// ---------------------------------------------------------------------------------------------
// The command parser

py::object field_str(std::string_view f) {
    PyObject* s = PyUnicode_DecodeUTF8(f.data(), Py_ssize_t(f.size()), "strict");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

py::object int_field(std::string_view f) {
    int64_t v = 0;
    if (link::parse_int_fast(f, v)) return py::reinterpret_steal<py::object>(PyLong_FromLongLong(v));
    py::object s = field_str(f);
    PyObject* r = PyLong_FromUnicodeObject(s.ptr(), 10);  // int(s): its value or its ValueError
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object real_field(std::string_view f) {
    double v = 0.0;
    if (link::parse_real_fast(f, v)) return py::reinterpret_steal<py::object>(PyFloat_FromDouble(v));
    py::object s = field_str(f);
    PyObject* r = PyFloat_FromString(s.ptr());  // float(s)
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// Where a command failed, before Python's own message: "Blue_1, item 3: ". A connection
// record that no gate named (one built from Python) adds nothing.
std::string where(const std::string& slot, std::size_t item) {
    return slot.empty() ? std::string() : slot + ", item " + std::to_string(item) + ": ";
}

// The pending ValueError of a field, raised again (a ValueError still) with where it came from
// and, for the empty text of an agent that has gone, why.
[[noreturn]] void raise_field_error(py::error_already_set& e, const std::string& slot,
                                    std::size_t item, bool closed) {
    if (slot.empty() || !e.matches(PyExc_ValueError)) throw;
    std::string msg = where(slot, item) + std::string(py::str(e.value()));
    if (closed) msg += " (the agent has closed its connection)";
    throw skyrook::ValueError(msg);
}

// One command text as the list update() takes: items 0 and 5-9 int, 1-4 float, 10 on text; an
// IndexError when the text has fewer than ten fields (after the fields before are converted).
// Errors name `slot` and the item; `closed` says the text is the end of the agent's stream.
py::list parse_command(const std::string& text, const std::string& slot = {}, bool closed = false) {
    const auto fields = link::split_fields(text);
    const std::size_t n = std::max(fields.size(), std::size_t(link::kCommandFields));
    py::list out(fields.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= fields.size())
            throw skyrook::IndexError(
                slot.empty() ? std::string("list index out of range")
                             : where(slot, i) + "list index out of range (the command has " +
                                   std::to_string(fields.size()) + " fields, " +
                                   std::to_string(link::kCommandFields) + " needed)");
        py::object v;
        try {
            switch (link::field_kind(i)) {
                case link::FieldKind::Integer: v = int_field(fields[i]); break;
                case link::FieldKind::Real: v = real_field(fields[i]); break;
                default: v = field_str(fields[i]); break;
            }
        } catch (py::error_already_set& e) {
            raise_field_error(e, slot, i, closed);
        }
        PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), v.release().ptr());
    }
    return out;
}

// The end of a reader as the error of its slot: the reader's OSError (its errno kept, so its
// subclass too) and the decoder's own UnicodeDecodeError (its fields as the codec gave them,
// the slot in a note), each naming the slot.
[[noreturn]] void raise_reader_end(const link::RecvItem& item, const std::string& slot) {
    if (item.kind == link::RecvItem::OsFailure)
        throw OsError(item.err, {}, slot + ": " + std::strerror(item.err));
    if (item.kind == link::RecvItem::BadUtf8) {
        try {
            item_text(item);
        } catch (py::error_already_set& e) {
            // The codec's own fields stay as it gave them; the slot goes into a note, which a
            // traceback prints under the message.
            if (e.matches(PyExc_UnicodeDecodeError) && py::hasattr(e.value(), "add_note"))
                e.value().attr("add_note")(py::str("from " + slot));
            throw;
        }
    }
    throw std::runtime_error(slot + ": the reader failed: " + item.data);
}

py::list client_to_server(link::TCPThread& t) {
    link::RecvItem item;
    take(*t.read_thread->recv_data_que, item, -1);
    const std::string& slot = t.read_thread->name;
    if (item.kind == link::RecvItem::Text) return parse_command(item.data, slot);
    if (item.kind == link::RecvItem::End) return parse_command(std::string(), slot, true);
    if (slot.empty()) return parse_command(std::string(py::cast<std::string>(item_text(item))));
    raise_reader_end(item, slot);
}

// ---------------------------------------------------------------------------------------------
// Texts of Python values (the values the builders take as they stand, and entries of a
// dictionary that no builder writes)

std::string utf8_of(py::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) throw py::error_already_set();
    return std::string(p, std::size_t(n));
}

// str(round(v, 3)), with the exact int and float cases done here.
py::str round3_text_of(py::handle v) {
    if (PyFloat_CheckExact(v.ptr())) return py::str(py_round3_text(PyFloat_AS_DOUBLE(v.ptr())));
    if (PyLong_CheckExact(v.ptr())) return py::str(v);
    py::object r = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(N.round, "Oi", v.ptr(), 3));
    if (!r) throw py::error_already_set();
    return py::str(r);
}

py::str plain_text_of(py::handle v) {
    if (PyUnicode_Check(v.ptr())) return py::reinterpret_borrow<py::str>(v);
    return py::str(v);
}

// ---------------------------------------------------------------------------------------------
// Builders

void set_item(PyObject* dict, PyObject* key, PyObject* value) {
    if (!value) throw py::error_already_set();
    const int rc = PyDict_CheckExact(dict) ? PyDict_SetItem(dict, key, value)
                                           : PyObject_SetItem(dict, key, value);
    Py_DECREF(value);
    if (rc < 0) throw py::error_already_set();
}

// Whether `cur` is a str holding exactly `text` (then it can stay).
bool same_text(PyObject* cur, const std::string& text) {
    if (!PyUnicode_CheckExact(cur) || !PyUnicode_IS_ASCII(cur)) return false;
    return std::size_t(PyUnicode_GET_LENGTH(cur)) == text.size() &&
           std::memcmp(PyUnicode_DATA(cur), text.data(), text.size()) == 0;
}

// Writes texts[0..count) under their keys, keeping a value that already holds its text.
void write_texts(PyObject* dict, PyObject* const* keys, const std::string* texts, std::size_t count,
                 PyObject* const* given) {
    bool walking = PyDict_CheckExact(dict);
    Py_ssize_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (walking) {
            PyObject *k = nullptr, *cur = nullptr;
            if (PyDict_Next(dict, &pos, &k, &cur) && k == keys[i]) {
                if (!given[i] && same_text(cur, texts[i])) continue;
            } else {
                walking = false;
            }
        }
        PyObject* v = given[i];
        if (v) {
            Py_INCREF(v);
        } else {
            v = PyUnicode_FromStringAndSize(texts[i].data(), Py_ssize_t(texts[i].size()));
        }
        set_item(dict, keys[i], v);
    }
}

// The group's text rule for an entry that no builder writes: it meets the same pass.
py::str extra_text(int which, py::handle key, py::handle v) {
    switch (which) {
        case 2: {  // AWACS: position words keep plain text; other texts are read back first
            const bool position = PyUnicode_Check(key.ptr()) &&
                                  (utf8_of(key).find("Longitude") != std::string::npos ||
                                   utf8_of(key).find("Latitude") != std::string::npos);
            if (position) return plain_text_of(v);
            if (PyUnicode_Check(v.ptr())) {
                PyObject* f = PyFloat_FromString(v.ptr());
                if (!f) throw py::error_already_set();
                return round3_text_of(py::reinterpret_steal<py::object>(f));
            }
            return round3_text_of(v);
        }
        case 3:  // warnings: plain text, a text stays
            return plain_text_of(v);
        default:
            return round3_text_of(v);
    }
}

template <std::size_t K>
void text_pass_extras(int which, PyObject* dict, PyObject* const (&keys)[K]) {
    if (PyDict_CheckExact(dict) && PyDict_GET_SIZE(dict) == Py_ssize_t(K)) return;
    py::list items = py::reinterpret_steal<py::list>(PyMapping_Items(dict));
    if (!items) throw py::error_already_set();
    for (py::handle kv : items) {
        py::handle k = kv[py::int_(0)];
        bool ours = false;
        for (PyObject* key : keys) {
            if (k.ptr() == key) { ours = true; break; }
            const int eq = PyObject_RichCompareBool(k.ptr(), key, Py_EQ);
            if (eq < 0) throw py::error_already_set();
            if (eq) { ours = true; break; }
        }
        if (ours) continue;
        py::str t = extra_text(which, k, kv[py::int_(1)]);
        set_item(dict, k.ptr(), t.release().ptr());
    }
}

// The builder tables of the process, used under the interpreter lock; a build takes its values
// out before any Python code can run.
FighterData& scratch() {
    static FighterData fd;
    return fd;
}

// A builder's failure, raised once the entries it wrote have reached the dictionary, as the
// core's error vocabulary says (python/include/skyrook_py.h).
struct BuildError {
    std::exception_ptr failure;
    explicit operator bool() const { return bool(failure); }
};

template <typename Fn>
BuildError run_cpp(Fn&& fn) {
    BuildError e;
    try {
        fn();
    } catch (const std::exception&) {
        e.failure = std::current_exception();
    }
    return e;
}

[[noreturn]] void raise(const BuildError& e) {
    py_common::set_python_error_any(e.failure);
    throw py::error_already_set();
}

// One group: build its numbers, then text them into simdata's dictionary. When the build
// fails part way, the entries written before the failure reach the dictionary as numbers (the
// text pass never ran) and the error is raised. The table comes as a copy of the scratch
// record's, taken before any Python code runs here: a dictionary's __setitem__ or a value's
// __round__ may start another build (on this thread or, through the interpreter lock, on
// another) that refills the scratch record.
template <std::size_t K>
void finish_group(int which, py::handle simdata, const ObsDict<K> table,
                  const std::array<TextForm, K>& forms, PyObject* const (&keys)[K],
                  const BuildError& err, std::array<py::object, K> given = {},
                  std::optional<py::error_already_set> later = std::nullopt,
                  std::size_t later_at = 0) {
    py::object dict = py::reinterpret_steal<py::object>(PyObject_GetAttr(simdata.ptr(), N.dicts[which]));
    if (!dict) throw py::error_already_set();
    std::size_t filled = table.filled;
    if (later && filled > later_at) filled = later_at;
    if (err || later) {
        for (std::size_t i = 0; i < filled; ++i)
            set_item(dict.ptr(), keys[i],
                     given[i] ? given[i].inc_ref().ptr() : py_fast::value_to_py(table.values[i]));
        if (later && (!err || table.filled > later_at)) throw std::move(*later);
        raise(err);
    }
    std::array<std::string, K> texts;
    std::array<PyObject*, K> given_texts{};
    std::array<py::object, K> hold;
    for (std::size_t i = 0; i < K; ++i) {
        if (given[i]) {
            hold[i] = forms[i] == TextForm::Round3 ? py::object(round3_text_of(given[i]))
                                                   : py::object(plain_text_of(given[i]));
            given_texts[i] = hold[i].ptr();
        } else {
            link::append_obs_text(texts[i], table.values[i], forms[i]);
        }
    }
    write_texts(dict.ptr(), keys, texts.data(), K, given_texts.data());
    text_pass_extras(which, dict.ptr(), keys);
}

void build_group(int which, py::handle simdata, const py_fast::EnvRef& env, long n, py::handle num) {
    FighterData& fd = scratch();
    const World& w = *env.world;
    switch (which) {
        case 0: {
            py_fast::ControlModeRead mode = py_fast::read_control_mode(w, num);
            const Num placeholder(0);
            const BuildError err = run_cpp([&] {
                fd._self_data(w, env.step, n, mode.answered() ? &placeholder : nullptr);
            });
            std::array<py::object, 46> given{};
            if (env.step_obj) given[0] = env.step_obj;
            if (mode.value) given[2] = *mode.value;
            finish_group(0, simdata, fd.self_data_dict, link::GroupForms::self(), N.self_keys, err,
                         given, std::move(mode.error), 2);
            break;
        }
        case 1: {
            const BuildError err = run_cpp([&] { fd._radar_data(w, n); });
            finish_group(1, simdata, fd.radar_data_dict, link::GroupForms::radar(), N.radar_keys, err);
            break;
        }
        case 2: {
            const BuildError err = run_cpp([&] { fd._AWACS_data(w, n); });
            finish_group(2, simdata, fd.AWACS_data_dict, link::GroupForms::AWACS(), N.AWACS_keys, err);
            break;
        }
        case 3: {
            const BuildError err = run_cpp([&] { fd._alert_data(w, n); });
            finish_group(3, simdata, fd.alert_data_dict, link::GroupForms::alert(), N.alert_keys, err);
            break;
        }
        default: {
            const BuildError err = run_cpp([&] { fd._close_data(w, n); });
            finish_group(4, simdata, fd.close_data_dict, link::GroupForms::close(), N.close_keys, err);
            break;
        }
    }
}

void builder(int which, py::handle simdata, py::handle env, py::handle num) {
    const long n = py_fast::list_index(num);
    const py_fast::EnvRef e = py_fast::resolve_env(env, which == 0);
    build_group(which, simdata, e, n, num);
}

void server_to_client(py::handle simdata, py::handle env, py::handle num) {
    const long n = py_fast::list_index(num);
    std::optional<py_fast::EnvRef> e;
    for (int k = 0; k < 5; ++k) {
        if (!e || (k == 0)) e = py_fast::resolve_env(env, k == 0);
        build_group(k, simdata, *e, n, num);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

// A writer's failure, reported on standard error as the thread's own (the run script goes on):
// through sys.stderr, or straight to descriptor 2 when that stream cannot take it.
void report_writer_failure(const char* slot, const std::string& what) {
    py_common::write_stderr("Exception in thread " + std::string(slot) + " (write):\n" + what + "\n");
}

std::string os_error_text(int e) {
    if (e == link::kNoWriterThread) return "RuntimeError: can't start new thread";
    return std::string(link::os_error_name(e)) + ": [Errno " + std::to_string(e) + "] " + std::strerror(e);
}

std::string current_error_text(py::error_already_set& e) {
    return std::string(py::str(e.type().attr("__name__"))) + ": " + std::string(py::str(e.value()));
}

// The connection record behind a Python object (`what` names where it came from); TypeError
// for anything else.
std::shared_ptr<link::TCPThread> tcp_ptr_of(py::handle obj, const std::string& what) {
    if (!py::isinstance<link::TCPThread>(obj))
        throw skyrook::TypeError(what + " must be a TCPThread, not " + Py_TYPE(obj.ptr())->tp_name);
    return obj.cast<std::shared_ptr<link::TCPThread>>();
}


void send_data(py::handle self, py::handle env) {
    std::array<py::object, 4> slots;
    for (int i = 0; i < 4; ++i) {
        slots[i] = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), N.slots[i]));
        if (!slots[i]) throw py::error_already_set();
    }
    std::array<py::object, 4> simdata;
    for (int i = 0; i < 4; ++i) {
        simdata[i] = py::reinterpret_steal<py::object>(PyObject_GetAttr(slots[i].ptr(), N.simdata));
        if (!simdata[i]) throw py::error_already_set();
        server_to_client(simdata[i], env, py::int_(i));
    }
    std::array<std::shared_ptr<link::TCPThread>, 4> conns;
    std::array<std::optional<std::string>, 4> messages;
    for (int i = 0; i < 4; ++i) {
        conns[i] = tcp_ptr_of(slots[i], link::AgentGate::slot_names[i]);
        try {
            messages[i] = py_link::message_of(simdata[i]);
        } catch (py::error_already_set& e) {
            report_writer_failure(link::AgentGate::slot_names[i], current_error_text(e));
        }
    }
    std::array<int, 4> errs{};
    {
        py::gil_scoped_release nogil;
        errs = link::AgentGate::send_parallel(conns, std::move(messages), interrupt_check());
    }
    for (int i = 0; i < 4; ++i)
        if (errs[i] != 0) report_writer_failure(link::AgentGate::slot_names[i], os_error_text(errs[i]));
}

py::list read_data(py::handle self) {
    py::list out;
    for (int i = 0; i < 4; ++i) {
        py::object slot = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), N.slots[i]));
        if (!slot) throw py::error_already_set();
        const auto t = tcp_ptr_of(slot, link::AgentGate::slot_names[i]);
        out.append(client_to_server(*t));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Binding helpers

// Replaces a class's __init__ with one that runs the original, then `after(self)`.
template <typename Cls, typename After>
void after_init(Cls& cls, After after, py::detail::function_record* /*unused*/ = nullptr) {
    py::object orig = cls.attr("__init__");
    cls.attr("__init__") = py::cpp_function(
        [orig, after](py::args args, py::kwargs kwargs) {
            orig(*args, **kwargs);
            after(args[0]);
        },
        py::is_method(cls), py::name("__init__"));
}

void attach_simdata(py::handle tcp) {
    py::object fd = py::reinterpret_steal<py::object>(PyObject_CallNoArgs(N.FighterData));
    if (!fd) throw py::error_already_set();
    if (PyObject_SetAttr(tcp.ptr(), N.simdata, fd.ptr()) < 0) throw py::error_already_set();
}

void bind(py::module_& m) {
    py::class_<link::Socket, std::shared_ptr<link::Socket>>(m, "_Socket",
                                                            "A socket of the link (never closed).")
        .def("fileno", &link::Socket::fileno)
        .def("getsockname", [](const link::Socket& s) { return address_tuple(s.getsockname()); })
        .def("getpeername", [](const link::Socket& s) { return address_tuple(s.getpeername()); });

    py::class_<link::RecvQueue, std::shared_ptr<link::RecvQueue>>(
        m, "_RecvQueue", "The received texts of one connection, oldest first.")
        .def("qsize", &link::RecvQueue::qsize)
        .def("empty", [](const link::RecvQueue& q) { return q.qsize() == 0; })
        .def_property_readonly("maxsize", &link::RecvQueue::capacity)
        .def(
            "get",
            [](link::RecvQueue& q, bool block, py::object timeout) -> py::str {
                long ms = -1;
                if (!block) {
                    ms = 0;
                } else if (!timeout.is_none()) {
                    const double t = py_common::as_real(timeout);
                    if (!(t >= 0)) throw skyrook::ValueError("'timeout' must be a non-negative number");
                    // Past a day's worth of milliseconds in a long: wait for ever.
                    ms = t * 1000.0 < 1e15 ? long(std::ceil(t * 1000.0)) : -1;
                }
                link::RecvItem item;
                if (!take(q, item, ms)) {
                    PyErr_SetNone(N.queue_Empty);
                    throw py::error_already_set();
                }
                return item_text(item);
            },
            py::arg("block") = true, py::arg("timeout") = py::none());

    py::class_<link::ServerReadThread, std::shared_ptr<link::ServerReadThread>>(
        m, "ServerReadThread",
        "The reader of one connection: one queue item per receive of at most 1024 bytes. A C++ "
        "thread (not a threading.Thread), detached: process exit does not wait for it.")
        .def(py::init([](py::handle conn) { return std::make_shared<link::ServerReadThread>(socket_from(conn)); }),
             py::arg("conn"))
        .def_readonly("conn", &link::ServerReadThread::conn)
        .def_readonly("recv_data_que", &link::ServerReadThread::recv_data_que)
        .def_readwrite("name", &link::ServerReadThread::name)
        .def("start", &link::ServerReadThread::start)
        .def("run",
             [](link::ServerReadThread& r) {
                 py::gil_scoped_release nogil;
                 r.run(interrupt_check());
             })
        .def("is_alive", &link::ServerReadThread::is_alive);

    auto tcp = py::class_<link::TCPThread, std::shared_ptr<link::TCPThread>>(
        m, "TCPThread", py::dynamic_attr(), "One agent connection: its socket, reader and observation.");
    tcp.def(py::init([](py::handle conn, py::handle address) {
                return std::make_shared<link::TCPThread>(socket_from(conn), address_from(address));
            }),
            py::arg("conn"), py::arg("address"))
        .def_readonly("conn", &link::TCPThread::conn)
        .def_property(
            "address", [](const link::TCPThread& t) { return address_tuple(t.address); },
            [](link::TCPThread& t, py::handle a) { t.address = address_from(a); })
        .def_readonly("read_thread", &link::TCPThread::read_thread)
        .def("listen_start", &link::TCPThread::listen_start)
        .def("write", [](py::handle self) {
            const auto t = tcp_ptr_of(self, "write() instance");
            py::object sd = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), N.simdata));
            if (!sd) throw py::error_already_set();
            const std::string msg = py_link::message_of(sd);
            py::gil_scoped_release nogil;
            t->write(msg, interrupt_check());
        });
    after_init(tcp, [](py::handle self) { attach_simdata(self); });

    auto gate = py::class_<link::AgentGate, std::shared_ptr<link::AgentGate>>(
        m, "AgentGate", py::dynamic_attr(),
        "The agent link server: four agents on the loopback interface, one per fighter.");
    gate.def(py::init([](py::handle port, py::handle /*addr: always the loopback interface*/) {
                 const long p = port_from(port);
                 link::AgentGate::Hooks hooks;
                 hooks.print = [](const std::string& line) {
                     py::gil_scoped_acquire gil;
                     py::object out = py::module_::import("sys").attr("stdout");
                     out.attr("write")(line + "\n");
                     out.attr("flush")();
                 };
                 hooks.check = interrupt_check();
                 py::gil_scoped_release nogil;
                 return std::make_shared<link::AgentGate>(p, hooks);
             }),
             py::arg("port") = link::kDefaultPort, py::arg("addr") = "localhost")
        .def_readwrite("client_num", &link::AgentGate::client_num)
        .def_readwrite("client_num_conn", &link::AgentGate::client_num_conn)
        .def_readonly("server_socket", &link::AgentGate::server_socket);
    after_init(gate, [](py::handle self) {
        link::AgentGate& g = self.cast<link::AgentGate&>();
        for (int i = 0; i < 4; ++i) {
            py::object t = py::cast(g.slot(i));
            attach_simdata(t);
            if (PyObject_SetAttr(self.ptr(), N.slots[i], t.ptr()) < 0) throw py::error_already_set();
        }
    });

    gate.attr("send_data") = py_fast::instance_method(py::cpp_function(
        [](py::handle self, py::handle env) { send_data(self, env); }, py::name("send_data"),
        py::arg("self"), py::arg("env")));
    gate.attr("read_data") = py_fast::instance_method(py::cpp_function(
        [](py::handle self) { return read_data(self); }, py::name("read_data"), py::arg("self")));
    gate.attr("_server_to_client") = py_fast::instance_method(py::cpp_function(
        [](py::handle, py::handle simdata, py::handle env, py::handle num) {
            server_to_client(simdata, env, num);
        },
        py::name("_server_to_client"), py::arg("self"), py::arg("simdata"), py::arg("env"),
        py::arg("num")));
    gate.attr("_client_to_server") = py_fast::instance_method(py::cpp_function(
        [](py::handle, py::handle t) {
            const auto conn = tcp_ptr_of(t, "_client_to_server() argument");
            return client_to_server(*conn);
        },
        py::name("_client_to_server"), py::arg("self"), py::arg("TCPThread")));
    const char* builders[5] = {"_self_data", "_radar_data", "_AWACS_data", "_alert_data", "_close_data"};
    for (int k = 0; k < 5; ++k) {
        gate.attr(builders[k]) = py_fast::instance_method(py::cpp_function(
            [k](py::handle, py::handle simdata, py::handle env, py::handle num) {
                builder(k, simdata, env, num);
            },
            py::name(builders[k]), py::arg("self"), py::arg("simdata"), py::arg("env"), py::arg("num")));
    }
    // The two static helpers are FighterData's own.
    py::dict fd_ns = py::reinterpret_borrow<py::object>(N.FighterData).attr("__dict__").cast<py::dict>();
    gate.attr("_missile_state") = fd_ns["_missile_state"];
    gate.attr("_solve_ele_azi_dis") = fd_ns["_solve_ele_azi_dis"];
}

}  // namespace

SKYROOK_MODULE(AgentGate, m) {
    m.doc() = "The agent link server: observations out, commands in, over TCP on the loopback interface.";

    // Import-time names, in the order the module takes them.
    py::module_ geo = py::module_::import("skyrook.utils.GeoFrames");
    m.attr("wgs84ToNED") = geo.attr("wgs84ToNED");
    m.attr("ned_to_body_RVK") = geo.attr("ned_to_body_RVK");
    py::module_ codec = py::module_::import("skyrook.basic.MsgCodec");
    m.attr("FighterData") = codec.attr("FighterData");
    m.attr("FighterAgent") = py::module_::import("skyrook.basic.ActorKit").attr("FighterAgent");
    m.attr("InitialData") = py::module_::import("skyrook.ScenarioCfg").attr("InitialData");

    const char* dicts[5] = {"self_data_dict", "radar_data_dict", "AWACS_data_dict",
                            "alert_data_dict", "close_data_dict"};
    for (int k = 0; k < 5; ++k) N.dicts[k] = intern(dicts[k]);
    intern_all(N.self_keys, FighterData::self_keys);
    intern_all(N.radar_keys, FighterData::radar_keys);
    intern_all(N.AWACS_keys, FighterData::AWACS_keys);
    intern_all(N.alert_keys, FighterData::alert_keys);
    intern_all(N.close_keys, FighterData::close_keys);
    for (int i = 0; i < 4; ++i) N.slots[i] = intern(link::AgentGate::slot_names[i]);
    N.simdata = intern("simdata");
    N.round = py::object(py::module_::import("builtins").attr("round")).release().ptr();
    N.FighterData = py::object(m.attr("FighterData")).release().ptr();
    N.queue_Empty = py::object(py::module_::import("queue").attr("Empty")).release().ptr();

    bind(m);
}
