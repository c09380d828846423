// The vocabulary that the modules exchange about a fighter: control modes and the per-aircraft
// combat, command and kinematic records. The binary records shared with the native libraries
// are in skyrook_records.h.
#pragma once

#include <array>
#include <optional>

#include "common/num.h"
#include "config/ScenarioCfg.h"
#include "geo/GeoFrames.h"
#include "skyrook_records.h"

namespace skyrook {

// How a fighter is commanded; the value is the base-mode code the fighter pool receives.
enum class ControlMode : int {
    JOY_XYZT = 0,
    VEL_TRAJECTORY_ANGLE = 1,
    NORMAL_LATERAL_LOAD = 2,
    G_FORCE_ROLL = 3,
    AUTOPILOT_MIX = 4,
};

// The one validator of control-mode codes: an integral value from 0 to 4 (an integral real
// counts, as in the enumeration's look-up); ValueError "<code> is not a valid ControlMode" for
// anything else, NaN included.
ControlMode control_mode_from_code(double code);

// Combat attributes of a fighter: health, alive flag, stall timer, ammunition, counters.
struct CombatMsg {
    Num bloods = 3;                // health points, 3 undamaged, 0 destroyed
    bool survive_info = true;      // alive flag
    Num err_time = 0;              // seconds of uninterrupted stall / over-rate flight
    Num left_bullet = 20;          // gun ammunition, seconds of fire
    Num kill_num_one_step = 0;     // gun kills credited since the round start
    Num gun_harm_one_step = 0;     // seconds of gun fire since the round start
    Num hurt_one_step = 0;         // gun damage received since the round start
    int be_effective_killed = 1;   // 1 while a death counts as shot down by the enemy
};

// A fighter's current command and its gun target.
struct ControlAction {
    std::array<double, 4> u{0, 0, 0, 0};  // the four normalised control inputs
    int fire_gun = 0;
    int fire_missile = 0;
    int fire_missile_mid = 0;
    int discrete_c = cfg::fighters_max_num + 1;  // gun target index; >= fighter count means none
};

// Local North-East-Down position and velocity; empty until the first round start.
struct AircraftState {
    std::optional<geo::Vec3> ned_Pos;
    std::optional<geo::Vec3> ned_Vel;
};

}  // namespace skyrook
