#include "agents/ActorKit.h"

#include <stdexcept>
#include <string>

namespace skyrook {

namespace {
// Every missile owns a native object that lives as long as the process: a rack size far beyond
// any course is a configuration error, refused before anything is built.
constexpr int kRackLimit = 64;

void check_rack(const char* name, int size) {
    if (size > kRackLimit)
        throw std::invalid_argument(std::string(name) + " = " + std::to_string(size) +
                                    " is above the rack limit of " + std::to_string(kRackLimit));
}
}  // namespace

FighterAgent::FighterAgent(int idx, std::shared_ptr<InitialData> data_initial)
    : initial_data(std::move(data_initial)), index(idx), obj_index(idx + 1) {
    const ScenarioConstants& k = scenario();
    check_rack("missiles_max_close", initial_data->missiles_max_close);
    check_rack("missiles_max_mid", initial_data->missiles_max_mid);
    for (int m = 0; m < initial_data->missiles_max_close; ++m)
        missiles_close.push_back(std::make_unique<MissileAgent>(m));
    for (int m = 0; m < initial_data->missiles_max_mid; ++m)
        missiles_mid.push_back(std::make_unique<MissileAgentMid>(m));
    missiles_close_left = k.missiles_max_close;
    missiles_mid_left = k.missiles_max_mid;
    if (!initial_data->fully_combat) radar = std::make_unique<Radar>(*initial_data);
}

}  // namespace skyrook
