// The world: the fighters of one engagement, the fighter-pool records shared with the native
// pool, and the tick clock. Reset, stepping and combat belong to the world subsystem and extend
// this class.
#pragma once

#include <memory>
#include <vector>

#include "agents/ActorKit.h"
#include "config/ScenarioCfg.h"
#include "skyrook_records.h"

namespace skyrook {

class World {
public:
    std::shared_ptr<InitialData> initial_data;
    std::vector<std::unique_ptr<FighterAgent>> fighters;  // blue first; position = index
    double dt = 0.01;      // tick length, s
    long time_count = 0;   // ticks since the round start

    MultiInitMsg all_init{};
    MultiOutMsg all_out{};
    MultiErrorMsg all_err{};

    // Builds num_blue + num_red fighters (no native pool attached).
    explicit World(std::shared_ptr<InitialData> initial_data);

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    int fighter_count() const { return int(fighters.size()); }
    OutMsg& out_member(int i) { return (&all_out.outData_0)[i]; }
    InitMsg& init_member(int i) { return (&all_init.initData_0)[i]; }
};

}  // namespace skyrook
