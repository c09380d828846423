// Sensors: a fighter's radar (radar and visual contacts, threat warnings, AWACS picture) and a
// missile's seeker.
//
// Every sensor places its targets with the one contact geometry (sensors/Contact.h), through
// the calling thread's cache of recent conversions, and reads the fighter and missile objects
// directly. The agents own the sensors (a fighter its Radar, a missile its Seeker) and are
// known here by name only; the sensor code itself reads them.
//
// Invariants:
// - Settings are copied once, at construction; a later change of the configuration does not
//   reach an existing sensor.
// - Every list is live (sensors/LiveList.h): a search or refresh empties it in place and refills
//   it; only Radar::radar_reset() gives a radar new lists. Once the lists have reached their
//   size, a search allocates nothing.
// - Each count equals the length of its lists; entry k of parallel lists describes one target.
// - Windows are rectangles in elevation and azimuth; every bound is inclusive. A NaN bearing
//   fails every bound.
// - Nothing is caught: an error ends the call with the entries appended before it. An entry of
//   the fighter list that is no aircraft, a fighter read for a radar it does not have, or a
//   seeker without settings raises AttributeError at the point where the attribute is read;
//   no null pointer is ever followed.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/num.h"
#include "config/ScenarioCfg.h"
#include "sensors/FighterList.h"
#include "sensors/LiveList.h"

namespace skyrook {

class FighterAgent;
class MissileAgent;

using Triple = std::array<double, 3>;

class Radar {
public:
    // Settings, copied from the configuration at construction.
    Num radar_range = 0;
    Num radar_vertical_beam_width = 0;    // half-width in elevation, degrees
    Num radar_horizontal_beam_width = 0;  // half-width in azimuth, degrees
    Num visibility_range = 0;
    Num alert_range_missile_close = 0;
    Num alert_range_missile_mid = 0;

    // Contacts of the last search: fighter indices in fighter order.
    LiveList<int> radar_list;
    LiveList<int> visibility_list;

    // AWACS picture of the last refresh: parallel lists.
    LiveList<int> AWACS_index;
    LiveList<Triple> AWACS_LLA;  // longitude, latitude, altitude
    LiveList<Triple> AWACS_vel;  // north, east, down velocity

    // Warnings of the last refresh: counts and parallel elevation/azimuth lists (degrees).
    int alert_close_missile = 0;
    LiveList<double> alert_close_pitch;
    LiveList<double> alert_close_yaw;
    int alert_mid_missile = 0;
    LiveList<double> alert_mid_pitch;
    LiveList<double> alert_mid_yaw;
    int alert_radar = 0;
    LiveList<double> alert_radar_pitch;
    LiveList<double> alert_radar_yaw;

    Radar() = default;
    explicit Radar(const InitialData& data_initial);

    // Round start: new empty lists and zero counts; the settings stay.
    void radar_reset();

    // Radar and visual contacts among `fighters`: empties fighter.radar's two contact lists,
    // then (a live observer only) appends every live aircraft of the other side inside this
    // radar's window to radar_list and every one within visibility_range to visibility_list.
    void explore_function(const FighterAgent& fighter, const FighterList& fighters);

    // Threat warnings: resets fighter.radar's counts and lists; then, for a live observer, for
    // each aircraft in list order, a lock-on warning from a live enemy whose radar_list holds
    // the observer and whose target is the observer (no range limit), and a warning for each of
    // the enemy's missiles in flight within the warning range of its kind.
    void alert_function(const FighterAgent& fighter, const FighterList& fighters);

    // AWACS picture, refreshed when time_count is a multiple of 500: every live aircraft other
    // than the observer, with copies of its position and velocity. Other calls change nothing.
    void AWACS_function(const FighterAgent& fighter, const FighterList& fighters, long long time_count);
    // The refresh itself (for callers that decide the timing with their own arithmetic).
    void AWACS_refresh(const FighterAgent& fighter, const FighterList& fighters);

    static constexpr long long kAwacsPeriod = 500;  // ticks between AWACS refreshes
};

class Seeker {
public:
    int guide_mode = 0;  // guidance phase: 0 not guided yet, 1 mid-course, 2 terminal

    // Settings chosen by the mode at construction (1 short range, 2 medium range); absent for
    // any other mode.
    std::optional<Num> seeker_range;
    std::optional<Num> seeker_vertical_beam_width;    // half-width, degrees
    std::optional<Num> seeker_horizontal_beam_width;  // half-width, degrees

    // Contacts of the last search, parallel lists in fighter order.
    LiveList<int> target_list;
    LiveList<double> target_pitch_list;     // elevation, degrees
    LiveList<double> target_yaw_list;       // azimuth, degrees
    LiveList<double> target_distance_list;  // metres

    Seeker() = default;
    Seeker(const InitialData& data_initial, int mode);

    // Empties the four lists; a missile on the rail or in flight then lists, from its own
    // position and attitude (its dataout record), every live aircraft other than the launcher
    // inside the window and of the other side than the launcher.
    void explore_function(const MissileAgent& missile, const FighterAgent& fighter,
                          const FighterList& fighters);
};

}  // namespace skyrook
