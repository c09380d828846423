#include "agents/ActorKit.h"

namespace skyrook {

FighterAgent::FighterAgent(int idx, std::shared_ptr<InitialData> data_initial)
    : initial_data(std::move(data_initial)), index(idx), obj_index(idx + 1) {
    const ScenarioConstants& k = scenario();
    for (int m = 0; m < initial_data->missiles_max_close; ++m)
        missiles_close.push_back(std::make_unique<MissileAgent>(m));
    for (int m = 0; m < initial_data->missiles_max_mid; ++m)
        missiles_mid.push_back(std::make_unique<MissileAgentMid>(m));
    missiles_close_left = k.missiles_max_close;
    missiles_mid_left = k.missiles_max_mid;
    if (!initial_data->fully_combat) radar = std::make_unique<Radar>(*initial_data);
}

}  // namespace skyrook
