// The Python face of InitialData keeps its list settings (NED, ma, orientation, FuelKg,
// control_mode: the very sequence object of `config`) and its four instance sensor values as
// ordinary Python attributes, and the four class-level sensor values as class attributes, so that
// they behave exactly as a user of a Python configuration object expects. The C++ object is
// brought up to date from them by sync_initial_data() wherever the core reads them: when a world
// is built, at every round start, and before observations are built.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "config/ScenarioCfg.h"
#include "skyrook_py.h"

namespace skyrook::py_common {

namespace py = pybind11;

inline Num as_num(py::handle h) {
    return h.cast<Num>();
}

// A control-mode code: an integer (or an integral real) from 0 to 4; ValueError otherwise,
// with the message of the ControlMode enumeration.
inline int control_mode_code(py::handle h) {
    const double v = as_real(h);
    if (!(v >= 0 && v <= 4) || v != double(long(v)))
        throw py::value_error(std::string(py::repr(h)) + " is not a valid ControlMode");
    return int(v);
}

// Class-level sensor values of the InitialData class (read by the observation builders).
inline void sync_class_sensors(py::handle cls) {
    auto& c = InitialData::class_sensors;
    c.radar_vertical_beam_width = as_num(cls.attr("radar_vertical_beam_width"));
    c.radar_horizontal_beam_width = as_num(cls.attr("radar_horizontal_beam_width"));
    c.visibility_range = as_num(cls.attr("visibility_range"));
    c.radar_range = as_num(cls.attr("radar_range"));
}

// Lists and instance sensor values of one configuration object; `with_modes` also reads the
// control modes (validated: a bad code raises ValueError here, at the point of use).
inline std::shared_ptr<InitialData> sync_initial_data(py::handle obj, bool with_modes = true) {
    auto d = obj.cast<std::shared_ptr<InitialData>>();
    py::object ned = obj.attr("NED");
    d->NED.clear();
    for (py::handle row : ned) d->NED.push_back(first3(row));
    auto reals = [](py::handle seq) {
        std::vector<double> v;
        for (py::handle x : seq) v.push_back(as_real(x));
        return v;
    };
    d->ma = reals(obj.attr("ma"));
    d->orientation = reals(obj.attr("orientation"));
    d->FuelKg = reals(obj.attr("FuelKg"));
    if (with_modes) {
        std::vector<int> modes;
        for (py::handle x : obj.attr("control_mode")) modes.push_back(control_mode_code(x));
        d->control_mode = std::move(modes);
    }
    d->radar_range = as_num(obj.attr("radar_range"));
    d->radar_vertical_beam_width = as_num(obj.attr("radar_vertical_beam_width"));
    d->radar_horizontal_beam_width = as_num(obj.attr("radar_horizontal_beam_width"));
    d->visibility_range = as_num(obj.attr("visibility_range"));
    sync_class_sensors(py::type::of<InitialData>());  // the class itself, not a subclass
    return d;
}

}  // namespace skyrook::py_common
