// The combat environment front end: what the observation builders and the record writers read
// of the environment. Construction, reset and update belong to the front-end subsystem and
// extend this class.
#pragma once

#include <memory>

#include "world/BattleSpace.h"

namespace skyrook {

class CombatEnv {
public:
    std::shared_ptr<InitialData> initial_data;  // the live frames read num_blue and fully_combat
    long step = 0;        // update calls since the last reset
    long epoch = -2;      // round number
    long time_count = 0;  // the world's tick count after the last update
    std::unique_ptr<World> world;

    CombatEnv() = default;
    explicit CombatEnv(std::unique_ptr<World> w) : world(std::move(w)) {}
};

}  // namespace skyrook
