#include "world/BattleSpace.h"

#include <stdexcept>
#include <string>

namespace skyrook {

World::World(std::shared_ptr<InitialData> data) : initial_data(std::move(data)) {
    initial_data->refresh_sequences();
    initial_data->check_counts();
    // Summed wide: two large counts must not wrap into a small one.
    const long long n = static_cast<long long>(initial_data->num_blue) + initial_data->num_red;
    if (n > cfg::fighters_max_num)
        throw std::out_of_range("fighter count " + std::to_string(n) + " is above the capacity of " +
                                std::to_string(cfg::fighters_max_num) + " of the pool records");
    for (int i = 0; i < int(n); ++i) fighters.push_back(std::make_unique<FighterAgent>(i, initial_data));
}

}  // namespace skyrook
