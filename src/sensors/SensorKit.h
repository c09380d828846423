// Sensor state: a fighter's radar (contacts, visual contacts, warnings, AWACS picture) and a
// missile's seeker. The operations that fill these lists belong to the sensor subsystem.
#pragma once

#include <array>
#include <vector>

#include "common/num.h"
#include "config/ScenarioCfg.h"

namespace skyrook {

class Radar {
public:
    // Settings copied from the configuration at construction.
    Num radar_range = 0;
    Num radar_vertical_beam_width = 0;
    Num radar_horizontal_beam_width = 0;
    Num visibility_range = 0;
    Num alert_range_missile_close = 0;
    Num alert_range_missile_mid = 0;

    // Contacts of the last search (indices into World.fighters, in fighter order).
    std::vector<int> radar_list;
    std::vector<int> visibility_list;

    // AWACS picture of the last refresh: parallel lists.
    std::vector<int> AWACS_index;
    std::vector<std::array<double, 3>> AWACS_LLA;  // longitude, latitude, altitude
    std::vector<std::array<double, 3>> AWACS_vel;

    // Warnings of the last refresh: counts and parallel elevation/azimuth lists (degrees).
    int alert_close_missile = 0;
    std::vector<double> alert_close_pitch;
    std::vector<double> alert_close_yaw;
    int alert_mid_missile = 0;
    std::vector<double> alert_mid_pitch;
    std::vector<double> alert_mid_yaw;
    int alert_radar = 0;
    std::vector<double> alert_radar_pitch;
    std::vector<double> alert_radar_yaw;

    Radar() = default;
    explicit Radar(const InitialData& data_initial);
};

// A missile's seeker: its window settings (by missile mode), the contacts of its last search
// (parallel lists) and the missile's guidance phase.
class Seeker {
public:
    int guide_mode = 0;  // 0 not guided yet, 1 mid-course, 2 terminal
    Num seeker_range = 0;
    Num seeker_vertical_beam_width = 0;
    Num seeker_horizontal_beam_width = 0;
    std::vector<int> target_list;
    std::vector<double> target_pitch_list;
    std::vector<double> target_yaw_list;
    std::vector<double> target_distance_list;

    Seeker() = default;
    // mode 1 takes the short-range settings, 2 the medium-range ones.
    Seeker(const InitialData& data_initial, int mode);
};

}  // namespace skyrook
