// The vocabulary that the modules exchange about a fighter: control modes and the per-aircraft
// combat, command and kinematic records. The binary records shared with the native libraries
// are in skyrook_records.h.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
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

// The four control inputs of a command: one record shared by whoever holds it. The
// environment hands the record of its decoded command to the fighter (`action.u` and the
// command record's `control_input` are then one record), the world clamps it in place, and every
// command makes a new one, so a reference kept from an earlier step keeps that step's values.
// Each item remembers whether it is an integer or a real (record files print 1 and 0.0).
struct ControlInputRecord {
    std::array<Num, 4> items{Num(0.0), Num(0.0), Num(0.0), Num(0.0)};
};

class ControlInput {
public:
    static constexpr std::size_t size() { return 4; }

    // A new record of four real zeros.
    ControlInput() : rec_(std::make_shared<ControlInputRecord>()) {}
    // A new record holding the four given values.
    static ControlInput of(Num u0, Num u1, Num u2, Num u3) {
        ControlInput c;
        c.rec_->items = {u0, u1, u2, u3};
        return c;
    }
    // A reference to an existing record (the Python face hands records back this way).
    explicit ControlInput(std::shared_ptr<ControlInputRecord> rec) : rec_(std::move(rec)) {}

    Num& operator[](std::size_t i) const { return rec_->items[i]; }
    Num* begin() const { return rec_->items.data(); }
    Num* end() const { return rec_->items.data() + 4; }
    bool same_record(const ControlInput& o) const { return rec_ == o.rec_; }
    const std::shared_ptr<ControlInputRecord>& record() const { return rec_; }

    // Each item beyond 1 in magnitude becomes its sign, keeping its kind: 5 gives 1, -1.5 gives
    // -1.0. NaN stays.
    void clamp_unit() const {
        for (Num& x : rec_->items)
            if (x.value > 1.0 || x.value < -1.0) x = x.with_value(x.value > 0 ? 1.0 : -1.0);
    }

private:
    std::shared_ptr<ControlInputRecord> rec_;
};

// A fighter's current command and its gun target. A trigger holds the number it was given, int
// or real: the gun fires on any value other than 0 (NaN included), a launch needs a value equal
// to 1, so 0.5 fires the gun and launches nothing.
struct ControlAction {
    ControlInput u;  // the four normalised control inputs; a new action holds four real zeros
    Num fire_gun = 0;
    Num fire_missile = 0;
    Num fire_missile_mid = 0;
    int discrete_c = cfg::fighters_max_num + 1;  // gun target index; >= fighter count means none
};

// Local North-East-Down position and velocity; empty until the first round start.
struct AircraftState {
    std::optional<geo::Vec3> ned_Pos;
    std::optional<geo::Vec3> ned_Vel;
};

}  // namespace skyrook
