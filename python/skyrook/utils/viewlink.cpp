// skyrook.utils.viewlink: the live view TcpRender, a TCP server for one viewer. The environment
// calls the frame writers in C++; this module binds the streamer for a run script, with the
// waits (accept, a send the viewer does not take) outside the interpreter's lock and Ctrl-C let
// through as KeyboardInterrupt.
#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "env/combat_arena.h"
#include "skyrook_py.h"
#include "viewlink/TcpRender.h"
#include "viewlink_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

using py_common::check_signals;

// Takes the interpreter's lock itself, because _initial_tcp runs with the lock released and calls
// this from inside that wait. Printing through Python without the lock would be undefined
// behaviour.
void print_line(const std::string& line) {
    py::gil_scoped_acquire gil;
    py::print(line, py::arg("flush") = true);
}

// Raises AttributeError, so hasattr() on a property that is not there yet answers False instead of
// failing.
[[noreturn]] void absent(const char* name) {
    throw py::attribute_error(std::string("'TcpRender' object has no attribute '") + name + "'");
}

// The Python face of one of the streamer's two sockets.
struct ViewSocket {
    // Borrowed, not owned: the keep_alive<0, 1> on both socket properties keeps the streamer alive
    // as long as the view handed to Python.
    const TcpRender* owner;
    bool listener;

    // The descriptor is read from the streamer at each call, so a view kept by a script follows
    // the streamer's present socket, not the one it had when the view was made.
    int fileno() const { return listener ? owner->server_fd() : owner->client_fd(); }
    py::tuple name(bool peer) const {
        const auto a = TcpRender::socket_name(fileno(), peer);
        return py::make_tuple(a.first, a.second);
    }
};

// Python equality with 1, so True, 1 and 1.0 all match while the string "1" does not.
bool equals_one(py::handle v) {
    // Kept for the process and never released: a static py::object would release it after the
    // interpreter has finalised.
    static PyObject* const one = PyLong_FromLong(1);
    const int rc = PyObject_RichCompareBool(v.ptr(), one, Py_EQ);
    // The comparison can run Python code; -1 means it raised, and that exception is passed on.
    if (rc < 0) throw py::error_already_set();
    return rc == 1;
}

}  // namespace

PYBIND11_MODULE(viewlink, m) {
    skyrook::py_common::register_errors();
    m.doc() = "The live view: a TCP server that streams the engagement to one viewer.";
    // The returned module is dropped: the import is made for its effect, and an error in it makes
    // the import of viewlink fail too.
    py::module_::import("skyrook.ScenarioCfg");

    py::class_<ViewSocket>(m, "ViewSocket")
        .def("fileno", &ViewSocket::fileno)
        .def("getsockname", [](const ViewSocket& s) { return s.name(false); })
        .def("getpeername", [](const ViewSocket& s) { return s.name(true); })
        .def("__repr__", [](const ViewSocket& s) {
            return std::string("<ViewSocket ") + (s.listener ? "listener" : "viewer") +
                   " fd=" + std::to_string(s.fileno()) + ">";
        });

    py::class_<TcpRender>(m, "TcpRender")
        .def(py::init([](long port, std::shared_ptr<InitialData> d, std::string host) {
                 // pybind11 turns None into an empty shared_ptr, so the null test has to be made
                 // here, before the streamer is built.
                 if (!d) throw py::type_error("TcpRender() needs an InitialData object, not None");
                 return std::make_unique<TcpRender>(port, std::move(d), std::move(host));
             }),
             py::arg("port"), py::arg("initial_data"), py::kw_only(),
             py::arg("host") = std::string(TcpRender::kLoopback), py::keep_alive<1, 3>())
        .def_readwrite("port", &TcpRender::port)
        .def_readonly("initial_data", &TcpRender::initial_data)
        .def_readwrite("tcp_use", &TcpRender::tcp_use)
        .def_readwrite("host", &TcpRender::host)
        .def_property_readonly(
            "server_socket",
            [](const TcpRender& r) {
                if (!r.has_server_socket()) absent("server_socket");
                return ViewSocket{&r, true};
            },
            py::keep_alive<0, 1>())
        .def_property_readonly(
            "new_client_socket",
            [](const TcpRender& r) {
                if (!r.has_client_socket()) absent("new_client_socket");
                return ViewSocket{&r, false};
            },
            py::keep_alive<0, 1>())
        .def_property_readonly("head",
                               [](const TcpRender& r) {
                                   if (!r.has_head()) absent("head");
                                   return r.head;
                               })
        .def("_initial_tcp",
             [](TcpRender& r) {
                 // No Python object may be touched while the lock is released, or other Python
                 // threads could race with it; the callbacks that need Python must take the lock
                 // back.
                 py::gil_scoped_release release;
                 r._initial_tcp(check_signals, print_line);
             })
        .def("_send_head",
             [](TcpRender& r) {
                 py::gil_scoped_release release;
                 r._send_head(check_signals);
             })
        .def("close", &TcpRender::close)
        .def(
            "send_data_render",
            [](TcpRender& r, const CombatEnv& env) { py_common::send_live_frame(r, env, false); },
            py::arg("env"))
        .def(
            "send_data_ZUV",
            [](TcpRender& r, const CombatEnv& env) { py_common::send_live_frame(r, env, true); },
            py::arg("env"))
        .def(
            "send_end_data",
            [](TcpRender& r, py::object data) {
                // The order matters: values are handed to end_line by position, not by key. The
                // length 10 is repeated in the array and the loop below, so the three change
                // together.
                static const char* kKeys[10] = {
                    "blue_score", "blue_fighters", "blue_time", "blue_left_bloods",
                    "blue_left_missile", "red_score", "red_fighters", "red_time",
                    "red_left_bloods", "red_left_missile"};
                // The conversion to py::object does the lookup at once, so a missing key raises
                // KeyError here.
                const auto get = [&data](const char* key) -> py::object { return data[py::str(key)]; };
                // '2' stands when neither flag equals 1. Blue is tested first and red_win is read
                // only if blue_win fails: blue 0 and red 1 give '1', both 1 give '0'.
                char winner = '2';
                if (equals_one(get("blue_win")))
                    winner = '0';
                else if (equals_one(get("red_win")))
                    winner = '1';
                std::array<std::string, 10> values;
                // Each value becomes its Python str() text, so 12.5 is sent as "12.5" and None as
                // "None".
                for (int i = 0; i < 10; ++i) values[std::size_t(i)] = py::str(get(kKeys[i]));
                // Sending comes last, so a missing key or a failed conversion raises before
                // anything goes to the viewer.
                py_common::send_live_text(r, TcpRender::end_line(winner, values));
            },
            py::arg("dict"));

    // Open connections are closed at interpreter exit whoever still holds the streamer.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { TcpRender::close_all(); }));
}
