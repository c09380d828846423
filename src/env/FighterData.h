// The observation record of one fighter: five tables of (key, value) that the environment
// rebuilds after every reset and update from the world's C++ objects.
//
//   self_data_dict   own flight state, stores and missile slots   (46 keys)
//   radar_data_dict  radar contacts of friend and the two targets (23 keys)
//   AWACS_data_dict  AWACS picture of the three others            (14 keys)
//   alert_data_dict  radar-lock and missile warnings              (9 keys)
//   close_data_dict  visual contacts of the three others          (14 keys)
//
// Each table is preallocated with its fixed keys; a builder overwrites the values in key order
// and counts how many it has written, so that when a builder fails part way (a bad index, a
// malformed AWACS picture) the keys before the failure hold the new values and the rest the old
// ones. Values are tagged: an integer, a real, or a list of reals (the warning angles, copied
// out of the radar so that a kept observation never changes under its reader). Refilling reuses
// the tables' storage: no allocation once the warning lists have reached their largest size.
//
// The builders read the world only: the pairing of the fixed two-versus-two layout picks the
// observed fighter's friend and targets, the detection limits come from the class-level sensor
// values of InitialData, and a fighter without radar (fully_combat) reports an empty AWACS
// picture and no warnings.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "agents/ActorKit.h"
#include "common/errors.h"
#include "common/num.h"
#include "env/combat_arena.h"
#include "sensors/Contact.h"
#include "world/BattleSpace.h"
#include "world/Pairing.h"

namespace skyrook {

// One value of an observation dictionary.
struct ObsValue {
    Num num;                    // the value, when not a list
    bool is_list = false;       // a list of reals (held in `list`)
    std::vector<double> list;   // the observation's own copy

    bool is_int() const { return !is_list && num.is_int; }
    bool is_real() const { return !is_list && !num.is_int; }
};

// A fixed table of N values in key order; `filled` counts the values the last build wrote.
template <std::size_t N>
struct ObsDict {
    static constexpr std::size_t size = N;
    std::array<ObsValue, N> values{};
    std::size_t filled = 0;

    void begin() { filled = 0; }
    void put(Num v) {
        ObsValue& e = values[filled++];
        e.is_list = false;
        e.list.clear();
        e.num = v;
    }
    void put_int(long long v) { put(Num(static_cast<int64_t>(v))); }
    void put_real(double v) { put(Num(v)); }
    void put_list(const std::vector<double>& src) {
        ObsValue& e = values[filled++];
        e.is_list = true;
        e.num = Num(0);
        e.list.assign(src.begin(), src.end());  // reuses the capacity of earlier builds
    }
    void put_empty_list() {
        ObsValue& e = values[filled++];
        e.is_list = true;
        e.num = Num(0);
        e.list.clear();
    }
    const ObsValue& operator[](std::size_t i) const { return values[i]; }
};

// An AWACS picture whose index list names an aircraft with no position paired to it.
class ObservationKeyError : public KeyError {
public:
    using KeyError::KeyError;
};

class FighterData {
public:
    static constexpr std::array<std::string_view, 46> self_keys{
        "step", "fighter_side", "control_mode", "left_bullet", "left_missile_close",
        "left_missile_mid", "left_bloods", "Longitude", "Latitude", "Altitude", "NorthVelocity",
        "EastVelocity", "VerticalVelocity", "NorthAcceleration", "EastAcceleration",
        "VerticalAcceleration", "RollAngle", "PitchAngle", "YawAngle", "PathPitchAngle",
        "PathYawAngle", "AttackAngle", "SideslipAngle", "RollRate", "PitchRate", "YawRate",
        "NormalLoad", "LateralLoad", "LongitudeinalLoad", "NormalVelocity", "LateralVelocity",
        "LongitudianlVelocity", "TrueAirSpeed", "IndicatedAirSpeed", "GroundSpeed", "MachNumber",
        "NumberofFuel", "Thrust", "MissileClose1State", "MissileClose2State",
        "MissileClose3State", "MissileClose4State", "MissileMid1State", "MissileMid2State",
        "MissileMid3State", "MissileMid4State"};
    static constexpr std::array<std::string_view, 23> radar_keys{
        "friend_is_catch", "friend_EleAngle", "friend_AziAngle", "friend_Distance",
        "friend_NorthVelocity", "friend_EastVelocity", "friend_VerticalVelocity",
        "target1_is_catch", "target1_Index", "target1_EleAngle", "target1_AziAngle",
        "target1_Distance", "target1_NorthVelocity", "target1_EastVelocity",
        "target1_VerticalVelocity", "target2_is_catch", "target2_Index", "target2_EleAngle",
        "target2_AziAngle", "target2_Distance", "target2_NorthVelocity", "target2_EastVelocity",
        "target2_VerticalVelocity"};
    static constexpr std::array<std::string_view, 14> AWACS_keys{
        "friend_Longitude", "friend_Latitude", "friend_Altitude", "friend_Survive",
        "target1_Index", "target1_Longitude", "target1_Latitude", "target1_Altitude",
        "target1_Survive", "target2_Index", "target2_Longitude", "target2_Latitude",
        "target2_Altitude", "target2_Survive"};
    static constexpr std::array<std::string_view, 9> alert_keys{
        "emergency_num", "emergency_EleAngle", "emergency_AziAngle",
        "emergency_missile_num_close", "emergency_missile_EleAngle_close",
        "emergency_missile_AziAngle_close", "emergency_missile_num_mid",
        "emergency_missile_EleAngle_mid", "emergency_missile_AziAngle_mid"};
    static constexpr std::array<std::string_view, 14> close_keys{
        "friend_is_visible", "friend_EleAngle", "friend_AziAngle", "friend_Distance",
        "target1_is_visible", "target1_Index", "target1_EleAngle", "target1_AziAngle",
        "target1_Distance", "target2_is_visible", "target2_Index", "target2_EleAngle",
        "target2_AziAngle", "target2_Distance"};

    ObsDict<46> self_data_dict;
    ObsDict<23> radar_data_dict;
    ObsDict<14> AWACS_data_dict;
    ObsDict<9> alert_data_dict;
    ObsDict<14> close_data_dict;

    // Refreshes the five tables for fighter `num` (a position in env.world.fighters; negative
    // numbers count from the end, as list indices do). Errors propagate after the keys written
    // so far: std::out_of_range for an index outside the fighters or the control-mode list,
    // std::length_error for a world holding more fighters than the pool records can,
    // ObservationKeyError for a malformed AWACS picture, AttributeError for a fighter
    // without its combat record.
    void solve_data(const CombatEnv& env, long num);
    void solve_data(const World& world, Num step, long num);

    // `control_mode`, when given, is the fighter's configured code as read by the caller (the
    // Python face reads it from the configuration object itself) in place of the C++ copy.
    void _self_data(const World& world, Num step, long num, const Num* control_mode = nullptr);
    void _radar_data(const World& world, long num);
    void _AWACS_data(const World& world, long num);
    void _alert_data(const World& world, long num);
    void _close_data(const World& world, long num);

    // Element `num` of a rack's state list; 4 (the code of a lost missile) for a slot the rack
    // does not have.
    static Num _missile_state(long num, const std::vector<Num>& missile_state);
    // The position that `num` names in a rack's state list of `size` entries, counting from the
    // end for a negative `num` as list indices do; nothing for a slot the rack does not have.
    static std::optional<std::size_t> missile_slot(long num, std::size_t size);
    // Elevation, azimuth and distance of `target` as `fighter` sees it.
    static Contact _solve_ele_azi_dis(const OutMsg& fighter, const OutMsg& target) {
        return skyrook::_solve_ele_azi_dis(fighter, target);
    }
    static Contact _solve_ele_azi_dis(const FighterAgent& fighter, const FighterAgent& target) {
        return _solve_ele_azi_dis(*fighter.fc_data, *target.fc_data);
    }

    // The fighter at a list position (negative counts from the end); std::out_of_range outside.
    static const FighterAgent& fighter_at(const World& world, long num);
    // Refuses a world with more fighters than the pool records hold.
    static void check_capacity(const World& world);

    // _solve_ele_azi_dis with the positions and attitude rotations of recent calls reused:
    // the same bits in, the same bits out. The radar and visual builders of every record of a
    // step measure the same few aircraft, so each position is converted once per step.
    Contact contact(const OutMsg& fighter, const OutMsg& target) {
        return contacts_.contact(fighter, target);
    }

private:
    std::vector<Num> missile_states_;  // scratch list of rack states, reused
    ContactCache contacts_;
};

}  // namespace skyrook
