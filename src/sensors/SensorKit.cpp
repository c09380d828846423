// The radar's and the seeker's searches (see SensorKit.h). The searches read the agents'
// objects, so this file knows the agent classes; the sensor header does not.
#include "sensors/SensorKit.h"

#include <cmath>

#include "agents/ActorKit.h"
#include "common/errors.h"
#include "sensors/Contact.h"

namespace skyrook {

namespace {

// A fighter without combat_data raises AttributeError instead of counting as dead.
bool alive(const FighterAgent& f) {
    if (!f.combat_data) throw no_attribute("NoneType", "survive_info");
    return f.combat_data->survive_info;
}

// The radar of an aircraft that a routine reads; a fighter built under fully_combat has none.
Radar& radar_of(const FighterAgent& f) {
    if (!f.radar) throw no_attribute("FighterAgent", "radar");
    return *f.radar;
}

// All limits are inclusive and the angles are half-angles. With range 40000 and both half-angles
// 30, a contact at 40000 m and elevation -30 is inside, one at azimuth 31 is not. A NaN in the
// contact fails its comparison and so counts as outside.
bool in_window(const Contact& c, double range, double vertical, double horizontal) {
    return c.dis <= range && std::fabs(c.ele) <= vertical && std::fabs(c.azi) <= horizontal;
}

bool holds(const LiveList<int>& list, int index) {
    for (int i : list)
        if (i == index) return true;
    return false;
}

// Adds to count and to both lists together, so entry k of pitch and of yaw describe the same
// missile. The caller resets them first. Only distance is tested: a missile behind the observer,
// or one chasing another aircraft, is reported too.
template <typename Rack>
void warn_missiles(const Rack& rack, const Observer& observer, double range, int& count,
                   LiveList<double>& pitch, LiveList<double>& yaw) {
    ContactCache& cache = ContactCache::thread_cache();
    for (const auto& missile : rack) {
        // Empty rack slots are skipped, and so is a missile in any state other than exactly 1.0.
        if (!missile || missile->state.value != 1.0) continue;
        const Contact c = cache.contact(observer, GeoPoint::of(missile->dataout));
        if (c.dis <= range) {
            ++count;
            pitch.push_back(c.ele);
            yaw.push_back(c.azi);
        }
    }
}

}  // namespace

Radar::Radar(const InitialData& d)
    : radar_range(d.radar_range),
      radar_vertical_beam_width(d.radar_vertical_beam_width),
      radar_horizontal_beam_width(d.radar_horizontal_beam_width),
      visibility_range(d.visibility_range),
      alert_range_missile_close(d.alert_range_missile_close),
      alert_range_missile_mid(d.alert_range_missile_mid) {}

// Gives every list new storage instead of clearing it, so a reader that kept a list from before
// the reset still sees the old contents and must fetch the list again to follow this radar.
void Radar::radar_reset() {
    radar_list.renew();
    visibility_list.renew();
    AWACS_index.renew();
    AWACS_LLA.renew();
    AWACS_vel.renew();
    alert_close_missile = 0;
    alert_close_pitch.renew();
    alert_close_yaw.renew();
    alert_mid_missile = 0;
    alert_mid_pitch.renew();
    alert_mid_yaw.renew();
    alert_radar = 0;
    alert_radar_pitch.renew();
    alert_radar_yaw.renew();
}

// Expects to be called on the radar that `fighter` carries: the lists are emptied through the
// fighter and filled through this object. They are emptied before the alive test, so a dead
// fighter ends with an empty picture rather than its last one.
void Radar::explore_function(const FighterAgent& fighter, const FighterList& fighters) {
    Radar& own = radar_of(fighter);
    own.radar_list.clear();
    own.visibility_list.clear();
    if (!alive(fighter)) return;
    ContactCache& cache = ContactCache::thread_cache();
    const Observer observer = Observer::of(*fighter.fc_data);
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        // The attribute named here is the one alive() reads first, so an entry that is no aircraft
        // raises the matching error.
        const FighterAgent& target = fighters.entry(i, "combat_data");
        if (!alive(target)) continue;
        if (fighter.side == target.side) continue;
        const Contact c = cache.contact(observer, GeoPoint::of(*target.fc_data));
        if (in_window(c, radar_range, radar_vertical_beam_width, radar_horizontal_beam_width))
            radar_list.push_back(target.index);
        // Independent of the beam test above: a near enemy behind the fighter enters
        // visibility_list alone, and one that passes both tests enters both lists.
        if (c.dis <= visibility_range) visibility_list.push_back(target.index);
    }
}

// Reads the enemies' radar_list as it stands, so their explore_function has to run first for the
// lock-on warnings to match the current positions. Counters and lists are reset before the alive
// test, which leaves a dead fighter with no warnings.
void Radar::alert_function(const FighterAgent& fighter, const FighterList& fighters) {
    Radar& own = radar_of(fighter);
    own.alert_radar = 0;
    own.alert_close_missile = 0;
    own.alert_mid_missile = 0;
    own.alert_radar_pitch.clear();
    own.alert_radar_yaw.clear();
    own.alert_close_pitch.clear();
    own.alert_close_yaw.clear();
    own.alert_mid_pitch.clear();
    own.alert_mid_yaw.clear();
    if (!alive(fighter)) return;
    ContactCache& cache = ContactCache::thread_cache();
    const Observer observer = Observer::of(*fighter.fc_data);
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const FighterAgent& enemy = fighters.entry(i, "side");
        // Lock-on: each test in turn, the first that fails ends it.
        if (fighter.side != enemy.side && alive(enemy) &&
            holds(radar_of(enemy).radar_list, fighter.index) &&
            enemy.target_index == fighter.index) {
            // The bearing is that of the enemy aircraft as seen from the warned fighter, not the
            // other way round.
            const Contact c = cache.contact(observer, GeoPoint::of(*enemy.fc_data));
            ++alert_radar;
            alert_radar_pitch.push_back(c.ele);
            alert_radar_yaw.push_back(c.azi);
        }
        // Missiles in flight, whether their launcher lives or not.
        if (fighter.index != enemy.index && fighter.side != enemy.side) {
            // Short-range and medium-range missiles have separate alert ranges and separate lists.
            // The enemy is not tested for being alive here.
            warn_missiles(enemy.missiles_close, observer, alert_range_missile_close,
                          alert_close_missile, alert_close_pitch, alert_close_yaw);
            warn_missiles(enemy.missiles_mid, observer, alert_range_missile_mid, alert_mid_missile,
                          alert_mid_pitch, alert_mid_yaw);
        }
    }
}

void Radar::AWACS_function(const FighterAgent& fighter, const FighterList& fighters,
                           long long time_count) {
    // On the ticks between two refreshes the lists keep the picture of the last one. A time_count
    // of 0 refreshes.
    if (time_count % kAwacsPeriod != 0) return;  // zero remainder: the sign does not matter
    AWACS_refresh(fighter, fighters);
}

// Lists every living aircraft except the fighter itself, from both sides and at any distance. The
// three lists are filled in step, so one position in them refers to one aircraft.
void Radar::AWACS_refresh(const FighterAgent& fighter, const FighterList& fighters) {
    AWACS_index.clear();
    AWACS_LLA.clear();
    AWACS_vel.clear();
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const FighterAgent& target = fighters.entry(i, "combat_data");
        if (!alive(target) || target.index == fighter.index) continue;
        const OutMsg& o = *target.fc_data;
        AWACS_index.push_back(target.index);
        // Longitude comes first here, whereas GeoPoint starts with latitude.
        AWACS_LLA.push_back({o.fLongitude, o.fLatitude, o.fAltitude});
        AWACS_vel.push_back({o.fNorthVelocity, o.fEastVelocity, o.fVerticalVelocity});
    }
}

// Mode 1 takes the short-range seeker values and mode 2 the medium-range ones. Any other mode
// assigns nothing, which explore_function reports once it has a living aircraft to measure.
Seeker::Seeker(const InitialData& d, int mode) {
    if (mode == 1) {
        seeker_range = d.missile_close_seeker_range;
        seeker_vertical_beam_width = d.missile_close_seeker_vertical;
        seeker_horizontal_beam_width = d.missile_close_seeker_horizontal;
    } else if (mode == 2) {
        seeker_range = d.missile_mid_seeker_range;
        seeker_vertical_beam_width = d.missile_mid_seeker_vertical;
        seeker_horizontal_beam_width = d.missile_mid_seeker_horizontal;
    }
}

// The four target lists run in parallel, one entry per enemy seen, in the order of `fighters`.
// `fighter` supplies the index and side to leave out; the view is taken from the missile's own
// position and attitude.
void Seeker::explore_function(const MissileAgent& missile, const FighterAgent& fighter,
                              const FighterList& fighters) {
    target_list.clear();
    target_pitch_list.clear();
    target_yaw_list.clear();
    target_distance_list.clear();
    const double state = missile.state.value;
    // In any other state, NaN included, the missile sees nothing, and the lists stay empty after
    // the clearing above.
    if (!(state == 1.0 || state == 0.0)) return;
    ContactCache& cache = ContactCache::thread_cache();
    const Observer observer = Observer::of(missile.dataout);
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const FighterAgent& enemy = fighters.entry(i, "index");
        if (fighter.index == enemy.index) continue;
        if (!alive(enemy)) continue;
        const Contact c = cache.contact(observer, GeoPoint::of(*enemy.fc_data));
        // Tested inside the loop, so a seeker without values raises only when another living
        // aircraft is reached, even one of the same side, because the side is compared last.
        if (!seeker_range) throw no_attribute("Seeker", "seeker_range");
        if (in_window(c, *seeker_range, *seeker_vertical_beam_width,
                      *seeker_horizontal_beam_width) &&
            enemy.side != fighter.side) {
            target_list.push_back(enemy.index);
            target_pitch_list.push_back(c.ele);
            target_yaw_list.push_back(c.azi);
            target_distance_list.push_back(c.dis);
        }
    }
}

}  // namespace skyrook
