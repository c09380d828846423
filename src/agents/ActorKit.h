// Aircraft and missile agents: a fighter with its missile racks, launch rules and cool-downs;
// the short-range and medium-range missiles with their guidance and the stepping of their own
// native missile objects.
//
// Invariants:
// - every missile agent holds a handle that missile_shim's create_ptr returned in this process
//   (never null; see missile_handle_known) and steps it only through MissileLib;
// - the world drives one tick of a fighter's missiles as: missiles_launch_update(fighters),
//   then for each short-range and then each medium-range missile missile_update(fighter,
//   fighters) followed by missile_update_single(fighter); all of it in C++, no Python;
// - `fighters` is the world's list in index order; indices into it follow Python's rules
//   (negative from the end, IndexError outside, TypeError for None) and nothing is read out of
//   bounds, also with hand-made state;
// - a launch is accepted only for a command equal to 1 (an int 1 or a real 1.0; 0.5 launches
//   nothing) and only while the missile it would launch exists on the rack.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/num.h"
#include "config/ScenarioCfg.h"
#include "geo/GeoFrames.h"
#include "records/MsgCodec.h"
#include "sensors/SensorKit.h"
#include "skyrook_records.h"

namespace skyrook {

class FighterAgent;

// True for a handle that create_ptr returned in this process (through new_missile_handle).
bool missile_handle_known(void* ptr);
// A new native missile object; NativeLibError when the library gives none.
void* new_missile_handle();

// A short-range missile agent.
class MissileAgent {
public:
    std::shared_ptr<InitialData> initial_data;
    std::string type = "AIM-9X";
    int index = 0;             // place in the owner's rack; launched when the count - 1 equals it
    Num state = 0;             // integer 0 after construction and reset, then the model's M_STATE
    int attack = 1;            // 1 while the missile may still score a hit
    int mode = 1;              // 1 short range, 2 medium range
    std::optional<int> target_index;
    Num target_longitude = 0;  // aim point, degrees
    Num target_latitude = 0;   // degrees
    Num target_altitude = 0;   // metres
    int launch_num = 0;        // 0 on the rail, 1 once launched in this round
    MissileInitial datainitial{};
    MissileDataIn datain{};
    MissileDataOut dataout{};
    void* const ptr;                   // this agent's own native missile object, never null
    std::optional<geo::Vec3> ned_Pos;  // local NED of the last stepping
    Seeker seeker;
    bool no_target_lock = true;  // the one-time extrapolation of the aim point is armed

    MissileAgent(int index, std::shared_ptr<InitialData> data_initial);
    virtual ~MissileAgent() = default;
    MissileAgent(const MissileAgent&) = delete;
    MissileAgent& operator=(const MissileAgent&) = delete;

    // Round start: re-initialises the native object and puts the missile back on the rail.
    virtual void missile_reset();
    // Brings the target and the aim point up to date from the previous tick's state.
    virtual void missile_update(FighterAgent& fighter, const FighterList& fighters);
    // Seeker-based target selection (both classes), with the one-time extrapolation.
    void missile_update_terminal_guidance(FighterAgent& fighter, const FighterList& fighters);
    // Aim point under fully_combat: the target's true position, moved once after its death.
    void missile_update_fully(FighterAgent& fighter, const FighterList& fighters);
    // Launch test, packing of the input record, one native step, state and ned_Pos.
    void missile_update_single(FighterAgent& fighter);

protected:
    MissileAgent(int index, std::shared_ptr<InitialData> data_initial, const char* type, int mode);

    // The fire command and the launch count this class reads.
    virtual Num& fire_command(FighterAgent& f) const;
    virtual int launch_count(const FighterAgent& f) const;

    // On the rail: the owner's target and that fighter's position, whoever it is.
    void follow_owner(const FighterAgent& fighter, const FighterList& fighters);
    void aim_at(const FighterAgent& target);
    // Moves the aim point once along the horizontal line from the missile: k x the distance.
    void extrapolate_aim(double k);
    const geo::Vec3& position() const;  // ned_Pos, TypeError when it is None
};

// A medium-range missile agent: mid-course on the launcher's contacts, then terminal.
class MissileAgentMid : public MissileAgent {
public:
    MissileAgentMid(int index, std::shared_ptr<InitialData> data_initial);

    void missile_reset() override;
    void missile_update(FighterAgent& fighter, const FighterList& fighters) override;
    void missile_update_midcourse_guidance(FighterAgent& fighter, const FighterList& fighters);

protected:
    Num& fire_command(FighterAgent& f) const override;
    int launch_count(const FighterAgent& f) const override;
};

class FighterAgent {
public:
    std::shared_ptr<InitialData> initial_data;
    int index = 0;
    int obj_index = 1;
    std::string type = "F-16";
    int side = 1;  // 0 blue, 1 red

    // Flight state: the fighter's member of the world's pool output record once the world has
    // started a round; until then the fighter's own all-zero record.
    OutMsg* fc_data = &own_out;

    std::shared_ptr<CombatMsg> combat_data = std::make_shared<CombatMsg>();
    std::shared_ptr<ControlAction> action = std::make_shared<ControlAction>();
    AircraftState state;
    std::optional<ControlMode> control_mode;
    // Three sub-mode codes for AUTOPILOT_MIX (longitudinal, lateral, thrust): set by the run
    // script, kept across rounds; absent until set.
    std::optional<std::array<int, 3>> autopilot_mode;

    std::vector<std::unique_ptr<MissileAgent>> missiles_close;
    std::vector<std::unique_ptr<MissileAgentMid>> missiles_mid;
    std::optional<int> target_index;
    int missiles_close_count = 0;
    int missiles_close_left = 0;
    int missiles_mid_count = 0;
    int missiles_mid_left = 0;
    bool missile_close_cd = true;  // ready flags: true = a launch may be accepted
    int missile_close_cd_count = 0;
    bool missile_mid_cd = true;
    int missile_mid_cd_count = 0;
    std::unique_ptr<Radar> radar;  // absent when fully_combat is set

    // A fighter with its records and its racks (one native missile object per missile), and its
    // radar unless fully_combat is set.
    FighterAgent(int index, std::shared_ptr<InitialData> data_initial);

    FighterAgent(const FighterAgent&) = delete;
    FighterAgent& operator=(const FighterAgent&) = delete;

    bool alive() const { return combat_data->survive_info; }

    // Launch rules and cool-downs of one tick.
    void missiles_launch_update(const FighterList& fighters);

    // Sets missiles_close_left and missiles_mid_left from the counts: the launch limit (the
    // module constant) less the count, the limit taken as the rack's size where the rack holds
    // fewer, so that the count left never exceeds the missiles the fighter has.
    void count_missiles_left();

    // The radar, AttributeError when the fighter has none.
    Radar& radar_ref() const;

private:
    OutMsg own_out{};
};

}  // namespace skyrook
