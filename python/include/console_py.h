// Console texts of the core library from a Python face: written through Python's own streams,
// so that a run script may replace or capture them (contextlib.redirect_stderr), as it does the
// texts Python writes itself.
//
// Invariant: a console text never fails the call that writes it; where the stream cannot take
// it (sys.stderr set to None, or a stream whose write raises), it goes straight to the process's
// descriptor instead, and the Python error is dropped.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "common/console.h"

namespace skyrook::py_common {

// Writes `text` as it is (its line ends included) through sys.stderr and flushes it, or straight
// to descriptor 2 when that stream cannot take it.
inline void write_stderr(const std::string& text) {
    namespace py = pybind11;
    {
        py::gil_scoped_acquire gil;
        try {
            py::object err = py::module_::import("sys").attr("stderr");
            err.attr("write")(text);
            err.attr("flush")();
            return;
        } catch (py::error_already_set&) {
            // fall through: the text itself must not fail the call
        }
    }
    write_stderr_fd(text);
}

}  // namespace skyrook::py_common
