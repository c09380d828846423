// The world: the fighters of one engagement, the records and tables shared with the native
// fighter pool, and the tick clock.
//
// One environment step is World::step(bonfire_lit): the sensor pass once (unless fully_combat is
// set), then bonfire_lit ticks of 0.01 s, each the flight update (one pool Update call for all
// fighters), the missile phase (launch rules, guidance and one native UPDATE per missile) and the
// combat resolution (guns, missile hits, limits, ground, collisions, deaths), after which
// time_count grows by 1. reset() starts a round; it must run before the first step.
//
// Invariants:
//  - fighters, all_init, all_out, survive_list, fighters_modes, action_u and lib are never
//    rebound after construction; every round start makes a new all_err record (one held from
//    an earlier round keeps that round's status bytes) and renews errs_list.
//  - From the first reset on, fighters[i]->fc_data points at member i of all_out, which the pool
//    writes in place; the pool copies a new output there only while survive_list[i] is true.
//  - After every combat resolution survive_list[i] == fighters[i]->combat_data->survive_info for
//    every fighter; places at and beyond the fighter count stay true and are never read.
//  - The pool's alive mask, mode rows and command rows are the world's own arrays (no copies).
//  - Nothing in a tick allocates or touches Python; settings are read where the round reads them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/ActorKit.h"
#include "config/ScenarioCfg.h"
#include "skyrook_records.h"

namespace skyrook {

class FighterPool;

// Control-mode member -> base-mode code of the pool.
int Control_Mode_Dict(ControlMode mode);

class World {
public:
    static constexpr int kMax = cfg::fighters_max_num;

    // Attributes in the order the constructor creates them.
    long time_count = 0;                       // ticks since the round start
    std::shared_ptr<InitialData> initial_data;  // shared with the fighters, not copied
    int num_blue = 0;
    int num_red = 0;
    double dt = 0.01;  // tick length, s
    int dim_p = 3;     // length of a local position vector
    double originLongitude = 0;
    double originLatitude = 0;
    int originAltitude = 0;
    std::vector<std::unique_ptr<FighterAgent>> fighters;  // blue first; position = index
    int32_t fighters_modes[4][kMax] = {};  // row 0 base mode, rows 1-3 mixed sub-modes
    MultiInitMsg all_init{};
    MultiOutMsg all_out{};
    std::shared_ptr<MultiErrorMsg> all_err;  // the pool's status bytes of the round; never null
    std::array<bool, kMax> errs_list{};  // copies of the pool's status bytes
    bool survive_list[kMax];             // the alive mask handed to the pool (one byte each)
    double action_u[4][kMax] = {};       // scaled commands, row j from input item j
    const FighterPool* lib = nullptr;    // the fighter pool (one per process)

    // Builds num_blue + num_red fighters, then opens the pool library `lib_name` (resolved in the
    // package folder) and fills its slots once. A setting that cannot work (a side count other
    // than 2, a NaN range, an origin that is not finite) is refused with ValueError, a fighter
    // count above fighters_max_num with std::out_of_range, before any native call.
    explicit World(std::shared_ptr<InitialData> initial_data,
                   const std::string& lib_name = cfg::fighter_str);

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Starts a round: modes, sides and types, the initial records to the pool and its first
    // outputs back, new combat and command records, missile counts, missiles and radars reset.
    // The start state and the origin are checked first (IndexError for a list that is short,
    // ValueError for a value that is not finite): a refused reset changes nothing.
    void reset();
    // One environment step of `bonfire_lit` ticks (none when it is 0 or negative); returns
    // time_count. std::runtime_error before anything moves when no round has been started;
    // std::overflow_error (the ticks before it done) at a tick that time_count has no room for.
    // `between` (optional) runs after every kTicksBetweenChecks ticks and may throw to give the
    // step up there (the Python face checks for Ctrl-C, so a huge count can be stopped).
    long step(long bonfire_lit, const std::function<void()>& between = {});
    static constexpr long kTicksBetweenChecks = 1000;

    // The phases (called by the constructor, reset and step; public for tests and bindings).
    void _initialize_fighters(const std::string& lib_name);
    void _update_fighter();
    void _update_combat();
    void _update_radar();
    void _update_missile();
    void _get_key_state();

    // True once reset() has given every fighter its control mode.
    bool round_started() const;

    // A tick count as set from outside: ValueError when it is negative (a step from there would
    // land on tick 0, the tick of a round start).
    static long checked_time_count(long ticks);

    int fighter_count() const { return int(fighters.size()); }
    OutMsg& out_member(int i) { return (&all_out.outData_0)[i]; }
    const OutMsg& out_member(int i) const { return (&all_out.outData_0)[i]; }
    InitMsg& init_member(int i) { return (&all_init.initData_0)[i]; }
    bool err_member(int i) const { return (&all_err->outerr_0)[i]; }
};

}  // namespace skyrook
