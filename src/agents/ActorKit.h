// Aircraft and missile agents: what the rest of the system reads of a fighter and its missiles.
// Launch rules, guidance and stepping of the native missile objects belong to the agent
// subsystem and extend these classes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/num.h"
#include "config/ScenarioCfg.h"
#include "records/MsgCodec.h"
#include "sensors/SensorKit.h"
#include "skyrook_records.h"

namespace skyrook {

// A short-range missile agent.
class MissileAgent {
public:
    int index = 0;            // place in the fighter's rack
    Num state = 0;            // 0 on the rail, then the model's M_STATE (a real)
    MissileInitial initial{};
    MissileDataIn data_in{};
    MissileDataOut dataout{};

    MissileAgent() = default;
    explicit MissileAgent(int index) : index(index) {}
    virtual ~MissileAgent() = default;
};

// A medium-range missile agent.
class MissileAgentMid : public MissileAgent {
public:
    using MissileAgent::MissileAgent;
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
    std::optional<std::array<int, 3>> autopilot_mode;  // set by the user for AUTOPILOT_MIX

    std::vector<std::unique_ptr<MissileAgent>> missiles_close;
    std::vector<std::unique_ptr<MissileAgentMid>> missiles_mid;
    std::optional<int> target_index;
    int missiles_close_count = 0;
    int missiles_close_left = 0;
    int missiles_mid_count = 0;
    int missiles_mid_left = 0;
    bool missile_close_cd = true;
    int missile_close_cd_count = 0;
    bool missile_mid_cd = true;
    int missile_mid_cd_count = 0;
    std::unique_ptr<Radar> radar;  // absent when fully_combat is set

    // A fighter with its records, racks and radar, no native objects attached.
    FighterAgent(int index, std::shared_ptr<InitialData> data_initial);

    FighterAgent(const FighterAgent&) = delete;
    FighterAgent& operator=(const FighterAgent&) = delete;

    bool alive() const { return combat_data->survive_info; }

private:
    OutMsg own_out{};
};

}  // namespace skyrook
