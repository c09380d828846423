// skyrook.basic.SensorKit: the fighter's radar. For now the radar's state only (contacts, AWACS
// picture, warnings), readable and writable; the refresh operations come with the sensors.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "sensors/SensorKit.h"
#include "skyrook_py.h"

namespace py = pybind11;
using skyrook::Radar;

SKYROOK_MODULE(SensorKit, m) {
    m.doc() = "Sensors: the fighter's radar and the missiles' seekers.";
    py::module_::import("skyrook.ScenarioCfg");

    py::class_<Radar>(m, "Radar")
        .def(py::init<>())
        .def_readwrite("radar_range", &Radar::radar_range)
        .def_readwrite("radar_vertical_beam_width", &Radar::radar_vertical_beam_width)
        .def_readwrite("radar_horizontal_beam_width", &Radar::radar_horizontal_beam_width)
        .def_readwrite("visibility_range", &Radar::visibility_range)
        .def_readwrite("alert_range_missile_close", &Radar::alert_range_missile_close)
        .def_readwrite("alert_range_missile_mid", &Radar::alert_range_missile_mid)
        .def_readwrite("radar_list", &Radar::radar_list)
        .def_readwrite("visibility_list", &Radar::visibility_list)
        .def_readwrite("AWACS_index", &Radar::AWACS_index)
        .def_readwrite("AWACS_LLA", &Radar::AWACS_LLA)
        .def_readwrite("AWACS_vel", &Radar::AWACS_vel)
        .def_readwrite("alert_close_missile", &Radar::alert_close_missile)
        .def_readwrite("alert_close_pitch", &Radar::alert_close_pitch)
        .def_readwrite("alert_close_yaw", &Radar::alert_close_yaw)
        .def_readwrite("alert_mid_missile", &Radar::alert_mid_missile)
        .def_readwrite("alert_mid_pitch", &Radar::alert_mid_pitch)
        .def_readwrite("alert_mid_yaw", &Radar::alert_mid_yaw)
        .def_readwrite("alert_radar", &Radar::alert_radar)
        .def_readwrite("alert_radar_pitch", &Radar::alert_radar_pitch)
        .def_readwrite("alert_radar_yaw", &Radar::alert_radar_yaw);
}
