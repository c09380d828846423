// The live view's sends from a Python face: the frame is built with the interpreter's lock held
// (it reads the environment), then sent without it, waking every few milliseconds to let Ctrl-C
// through as KeyboardInterrupt. Used by skyrook.utils.viewlink and by the environment's step
// when view_link holds a TcpRender.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "common/errors.h"
#include "viewlink/TcpRender.h"

namespace skyrook::py_common {

namespace py = pybind11;

// Runs between the short waits of a send or an accept (called without the lock).
inline void check_signals() {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw Interrupted();
}

// Sends `text` whole on the streamer's viewer connection; call with the lock held.
inline void send_live_text(TcpRender& r, std::string_view text) {
    py::gil_scoped_release release;
    r.send_text(text, check_signals);
}

// One live frame of `env`: ZUV when `zuv`, else ACMI; call with the lock held.
inline void send_live_frame(TcpRender& r, const CombatEnv& env, bool zuv) {
    thread_local std::string frame;
    frame.clear();
    if (zuv)
        TcpRender::append_zuv_frame(frame, env);
    else
        TcpRender::append_render_frame(frame, env);
    send_live_text(r, frame);
}

}  // namespace skyrook::py_common
