/*
 * Turns the world's current state into one fighter's observation tables. solve_data runs the
 * builders one after another: own state, radar, AWACS, warnings, visual contacts. Each builder
 * rewinds its table and then appends values strictly in key order, so every branch must append the
 * same number of values or all later keys shift. Radar and visual detection are computed here from
 * relative geometry and sensor limits, while the AWACS and warning tables copy what the fighter's
 * radar object already holds. The builders share the contact cache, and the missile scratch list
 * serves both racks in turn.
 */
#include "env/FighterData.h"

#include <algorithm>
#include <cmath>

#include "config/ScenarioCfg.h"

namespace skyrook {

namespace {

// The 31 observed flight-state fields, in the order of keys 8 to 38 of the own-state table.
constexpr std::array<double OutMsg::*, 31> kSelfFields{
    &OutMsg::fLongitude,          &OutMsg::fLatitude,          &OutMsg::fAltitude,
    &OutMsg::fNorthVelocity,      &OutMsg::fEastVelocity,      &OutMsg::fVerticalVelocity,
    &OutMsg::fNorthAcceleration,  &OutMsg::fEastAcceleration,  &OutMsg::fVerticalAcceleration,
    &OutMsg::fRollAngle,          &OutMsg::fPitchAngle,        &OutMsg::fYawAngle,
    &OutMsg::fPathPitchAngle,     &OutMsg::fPathYawAngle,      &OutMsg::fAttackAngle,
    &OutMsg::fSideslipAngle,      &OutMsg::fRollRate,          &OutMsg::fPitchRate,
    &OutMsg::fYawRate,            &OutMsg::fNormalLoad,        &OutMsg::fLateralLoad,
    &OutMsg::fLongitudeinalLoad,  &OutMsg::fNormalVelocity,    &OutMsg::fLateralVelocity,
    &OutMsg::fLongitudianlVelocity, &OutMsg::fTrueAirSpeed,    &OutMsg::fIndicatedAirSpeed,
    &OutMsg::fGroundSpeed,        &OutMsg::fMachNumber,        &OutMsg::fNumberofFuel,
    &OutMsg::fThrust};

// A list index with Python's rules: negative counts from the end.
bool normalise_index(long& i, std::size_t size) {
    // The index is changed in place even when the answer is false. With size 4, -1 becomes 3 and
    // is accepted, -5 becomes -1 and is refused, and 4 stays 4 and is refused. The signed copy of
    // the size keeps the addition and comparisons signed.
    const long n = static_cast<long>(size);
    if (i < 0) i += n;
    return i >= 0 && i < n;
}

[[noreturn, gnu::cold, gnu::noinline]] void no_combat_data() {
    throw AttributeError("fighter has no combat_data");
}

const CombatMsg& combat_of(const FighterAgent& f) {
    if (!f.combat_data) no_combat_data();  // out of line: keeps the look-up small in the builders
    return *f.combat_data;
}

// Whether the AWACS picture lists `who`.
bool awacs_listed(const Radar& radar, long who) {
    for (int i : radar.AWACS_index)
        if (i == who) return true;
    return false;
}

// The picture position of a listed aircraft. Index and positions pair place by place up to
// the shorter list, and a repeated index takes its last pair; a listed aircraft without a
// paired position is a malformed picture.
const std::array<double, 3>& awacs_position(const Radar& radar, long who) {
    // Entries beyond the shorter list are ignored. With indices 2, 3, 2 and only two positions,
    // aircraft 2 gets position 0; with three positions it gets position 2, because the search runs
    // backwards. An aircraft listed only in the unpaired tail ends in the throw.
    const std::size_t n = std::min(radar.AWACS_index.size(), radar.AWACS_LLA.size());
    for (std::size_t p = n; p-- > 0;)
        if (radar.AWACS_index[p] == who) return radar.AWACS_LLA[p];
    throw ObservationKeyError(who);
}

}  // namespace

const FighterAgent& FighterData::fighter_at(const World& world, long num) {
    // The index is normalised first, since the null test subscripts with the adjusted value. An
    // empty place in the list raises the same error as an index outside it, so callers always get
    // a reference to an existing fighter.
    if (!normalise_index(num, world.fighters.size()) || !world.fighters[num])
        throw std::out_of_range("list index out of range");
    return *world.fighters[num];
}

void FighterData::check_capacity(const World& world) {
    // A world holding exactly fighters_max_num fighters passes.
    if (world.fighters.size() > static_cast<std::size_t>(cfg::fighters_max_num))
        throw std::length_error("the world holds " + std::to_string(world.fighters.size()) +
                                " fighters, more than fighters_max_num (" +
                                std::to_string(cfg::fighters_max_num) +
                                ") members of the pool records");
}

std::optional<std::size_t> FighterData::missile_slot(long num, std::size_t size) {
    if (!normalise_index(num, size)) return std::nullopt;
    return static_cast<std::size_t>(num);
}

// The same rule as missile_slot, written out: a call of the exported function from here could
// not be inlined (the library's symbols may be interposed).
Num FighterData::_missile_state(long num, const std::vector<Num>& missile_state) {
    if (!normalise_index(num, missile_state.size())) return Num(4);
    return missile_state[num];
}

void FighterData::solve_data(const CombatEnv& env, long num) {
    if (!env.world) throw AttributeError("the environment has no world");
    solve_data(*env.world, Num(static_cast<int64_t>(env.step)), num);
}

void FighterData::solve_data(const World& world, Num step, long num) {
    // An exception in one builder skips those after it. If the AWACS picture is malformed, the
    // self and radar tables are already new while the warning and visual tables still hold the
    // previous build.
    _self_data(world, step, num);
    _radar_data(world, num);
    _AWACS_data(world, num);
    _alert_data(world, num);
    _close_data(world, num);
}

void FighterData::_self_data(const World& world, Num step, long num, const Num* control_mode) {
    // The capacity check stands before begin(), so a refused world leaves the table and its filled
    // count untouched. A bad fighter index is found after begin() and leaves filled at 0 over the
    // old values.
    check_capacity(world);
    ObsDict<46>& d = self_data_dict;
    d.begin();
    const FighterAgent& fighter = fighter_at(world, num);
    d.put(step);
    d.put_int(Pairing::of(num).fighter_side);
    if (control_mode) {
        d.put(*control_mode);
    } else {
        // A copy is normalised because the control-mode list may differ in length from the fighter
        // list, so a negative num can resolve to a different position in each.
        long mode_i = num;
        if (!world.initial_data ||
            !normalise_index(mode_i, world.initial_data->control_mode.size()))
            throw std::out_of_range("list index out of range");
        d.put_int(world.initial_data->control_mode[mode_i]);
    }
    // Fetched only after step, side and control mode are written, so a fighter without a combat
    // record fails with filled at 3.
    const CombatMsg& combat = combat_of(fighter);
    d.put(combat.left_bullet);
    d.put_int(fighter.missiles_close_left);
    d.put_int(fighter.missiles_mid_left);
    d.put(combat.bloods);
    const OutMsg& fc = *fighter.fc_data;
    // Seven values precede this loop and eight missile states follow it: 7 + 31 + 8 gives the
    // table's 46 keys. Reordering kSelfFields would put values under the wrong keys without any
    // error.
    for (double OutMsg::*field : kSelfFields) d.put_real(fc.*field);

    missile_states_.clear();
    // An empty place in the rack counts as state 0, whereas a slot past the rack's end reads as 4.
    // A rack of two whose first place is empty therefore gives 0, the second missile's state, 4,
    // 4. Only the first four places are reported.
    for (const auto& m : fighter.missiles_close) missile_states_.push_back(m ? m->state : Num(0));
    for (long slot = 0; slot < 4; ++slot) d.put(_missile_state(slot, missile_states_));
    missile_states_.clear();
    for (const auto& m : fighter.missiles_mid) missile_states_.push_back(m ? m->state : Num(0));
    for (long slot = 0; slot < 4; ++slot) d.put(_missile_state(slot, missile_states_));
}

void FighterData::_radar_data(const World& world, long num) {
    check_capacity(world);
    ObsDict<23>& d = radar_data_dict;
    d.begin();
    const Pairing p = Pairing::of(num);
    const FighterAgent& fighter = fighter_at(world, num);
    // All three other aircraft are resolved before the first value is written, so a world lacking
    // one of them leaves filled at 0.
    const FighterAgent* others[3] = {&fighter_at(world, p.friend_), &fighter_at(world, p.target1),
                                     &fighter_at(world, p.target2)};
    for (int k = 0; k < 3; ++k) {
        const Contact c = contact(*fighter.fc_data, *others[k]->fc_data);
        const InitialData::ClassSensors& lim = InitialData::current_sensors();
        // All three limits are inclusive, and the angle limits apply to either side of zero, so
        // each acts as a half-width. A NaN in the geometry fails its comparison and counts as not
        // caught.
        const bool caught = c.dis <= lim.radar_range &&
                            std::fabs(c.ele) <= lim.radar_vertical_beam_width &&
                            std::fabs(c.azi) <= lim.radar_horizontal_beam_width;
        d.put_int(caught ? 1 : 0);
        // Target 1 has slot number 0, which is also the value for a target not caught, so the
        // catch flag must be read first. The friend has no slot key and takes 7 values against 8
        // for each target: 7 + 8 + 8 = 23.
        if (k > 0) d.put_int(caught ? k - 1 : 0);  // the targets' slot numbers
        if (caught) {
            const OutMsg& o = *others[k]->fc_data;
            d.put_real(c.ele);
            d.put_real(c.azi);
            d.put_real(c.dis);
            d.put_real(o.fNorthVelocity);
            d.put_real(o.fEastVelocity);
            d.put_real(o.fVerticalVelocity);
        } else {
            for (int z = 0; z < 6; ++z) d.put_int(0);
        }
    }
}

void FighterData::_AWACS_data(const World& world, long num) {
    check_capacity(world);
    ObsDict<14>& d = AWACS_data_dict;
    d.begin();
    const Pairing p = Pairing::of(num);
    const FighterAgent& fighter = fighter_at(world, num);
    const Radar* radar = fighter.radar.get();  // none under fully_combat: an empty picture
    const long who[3] = {p.friend_, p.target1, p.target2};
    for (int k = 0; k < 3; ++k) {
        // Only aircraft numbers are compared here; the other fighters themselves are never looked
        // up, so this table depends on the picture alone.
        const bool listed = radar && awacs_listed(*radar, who[k]);
        if (k > 0) d.put_int(listed ? k - 1 : 0);  // the targets' slot numbers
        if (listed) {
            // The lookup may throw after a target's slot number has been appended, in which case
            // filled already counts that key.
            const std::array<double, 3>& pos = awacs_position(*radar, who[k]);
            d.put_real(pos[0]);
            d.put_real(pos[1]);
            d.put_real(pos[2]);
            // The survive key is 1 for every listed aircraft and 0 otherwise; it reports presence
            // in the picture and does not consult the combat record.
            d.put_int(1);
        } else {
            for (int z = 0; z < 4; ++z) d.put_int(0);
        }
    }
}

void FighterData::_alert_data(const World& world, long num) {
    check_capacity(world);
    ObsDict<9>& d = alert_data_dict;
    d.begin();
    const FighterAgent& fighter = fighter_at(world, num);
    const Radar* radar = fighter.radar.get();  // none under fully_combat: no warnings
    // The empty form keeps the layout of the full one, a count followed by two lists, three times
    // over. Readers can rely on the list keys holding lists even without a radar.
    if (!radar) {
        for (int k = 0; k < 3; ++k) {
            d.put_int(0);
            d.put_empty_list();
            d.put_empty_list();
        }
        return;
    }
    d.put_int(radar->alert_radar);
    d.put_list(radar->alert_radar_pitch);
    d.put_list(radar->alert_radar_yaw);
    d.put_int(radar->alert_close_missile);
    d.put_list(radar->alert_close_pitch);
    d.put_list(radar->alert_close_yaw);
    d.put_int(radar->alert_mid_missile);
    d.put_list(radar->alert_mid_pitch);
    d.put_list(radar->alert_mid_yaw);
}

void FighterData::_close_data(const World& world, long num) {
    check_capacity(world);
    ObsDict<14>& d = close_data_dict;
    d.begin();
    const Pairing p = Pairing::of(num);
    const FighterAgent& fighter = fighter_at(world, num);
    const FighterAgent* others[3] = {&fighter_at(world, p.friend_), &fighter_at(world, p.target1),
                                     &fighter_at(world, p.target2)};
    for (int k = 0; k < 3; ++k) {
        const Contact c = contact(*fighter.fc_data, *others[k]->fc_data);
        // Visual contact depends on distance alone, with no angle limit, so an aircraft directly
        // behind is visible when near enough.
        const bool visible = c.dis <= InitialData::current_sensors().visibility_range;
        d.put_int(visible ? 1 : 0);
        if (k > 0) d.put_int(visible ? k - 1 : 0);
        if (visible) {
            d.put_real(c.ele);
            d.put_real(c.azi);
            d.put_real(c.dis);
        } else {
            // Three zeros stand in for elevation, azimuth and distance, keeping the total at 4 + 5
            // + 5 = 14 values.
            for (int z = 0; z < 3; ++z) d.put_int(0);
        }
    }
}

}  // namespace skyrook
