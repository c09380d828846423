// Scenario configuration: the module constants and the configuration object of one environment.
//
// One home per setting. Every setting has one place that the C++ reads; a run script's change
// reaches it as below, and the copies further down are the only other places a value lives.
//
//   setting                               home (what C++ reads)          a run script's change
//   ------------------------------------  -----------------------------  -----------------------
//   module constants (competition_type,   scenario(), fixed once when    none: fixed at import,
//     num_blue, num_red, num_fighter,       ScenarioCfg is imported        like a module body
//     missiles_max_close/mid)
//   len_max, epoch_max, fighter_str,      the ScenarioCfg module         read by InitialData()
//     comp (module values)                  attributes (Python)            when it is built
//   a GameSet's fields                    the C++ GameSet                bound property: at once
//   a GameSet's course preset             the preset object (Python),    read at every use by
//     (its values are class attributes)     via GameSet::course_source     refresh_course()
//   InitialData scalars (switches,        the C++ member                 bound property: at
//     counts, origin, racks, ranges,                                       once, when set
//     missile_dis, cool-downs, seekers)
//   InitialData.radar_range and the       InitialData::class_sensors     class-level descriptor:
//     other sensor values, class level                                     at once
//   d.radar_range ..., instance level     the C++ member                 instance descriptor:
//                                                                          at once
//   NED, ma, orientation, FuelKg,         the object's Python            read into the members
//     control_mode (control_mode is the     attributes; the C++ members    by refresh_sequences()
//     very sequence `config` holds)         are their copies               at the entry of a
//                                                                          public call
//   a subclass attribute that shadows     the subclass or its instance   read by
//     any setting                                                          refresh_sequences()
//   MsgCodec.fighters_max_num             the MsgCodec module (Python)   read by ControlAction()
//                                                                          when it is built
//
//   copy                                  taken from                     when
//   ------------------------------------  -----------------------------  -----------------------
//   Radar range / beam widths /           the instance sensor values     the Radar is built
//     visibility / warning ranges
//   Seeker ranges and half-angles         the instance seeker values     the Seeker is built
//   World counts and origin               num_blue, num_red, origin*     the World is built
//   CombatEnv bonfire_lit                 step_size                      the CombatEnv is built
//   FighterAgent racks                    missiles_max_close/mid         the FighterAgent is built
//   missiles left at a round start        module missiles_max_close/mid  fixed at import
//   ScoreBoard.game_set                   its own GameSet(competition_   the ScoreBoard is built
//                                           type), read at every use
//
// How C++ reads a setting: read the member of InitialData (or InitialData::class_sensors for
// the class-level sensor values) directly; at the entry of a public operation that reads the
// list settings (World construction and reset, CombatEnv construction and update) call
// refresh_sequences() once, never inside the tick loop. The observation builders read
// control_mode[num] from the Python object at each build.
//
// The values a setting may take are checked in one place, the rule tables of ScenarioCfg.cpp,
// each check naming the setting and the value (ValueError):
//   num_blue, num_red                        exactly 2 (the layout is two fighters a side)
//   originLongitude, originLatitude          finite, and within -180 .. 180 / -90 .. 90 degrees
//   NED, orientation, ma, FuelKg             finite, each entry a fighter reads
//   radar_range, visibility_range, the two   not NaN (a NaN fails every comparison; an infinite
//     warning ranges, the two seeker ranges,   range has no limit, a negative one holds nothing)
//     the beam widths and seeker half-angles,
//     missile_dis
//   missiles_max_close, missiles_max_mid     0 to 64 (a rack of 0 builds no missile; every
//                                              missile owns a native object for the process)
//   missile_close_cd, missile_mid_cd         1 or more (the cool-down divides by its length)
// A scalar setting is checked when it is assigned from Python (check_setting, check_int_setting)
// and read from a subclass; the world checks every setting once more when it is built
// (check_settings) and the start state at each round start (check_start_state), before
// anything moves.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/num.h"
#include "rules/GameSet.h"
#include "skyrook_records.h"

namespace skyrook {

// Module constants that do not depend on the course.
namespace cfg {
inline constexpr const char* fighter_str = "WingBank.so";    // fighter-pool library
inline constexpr const char* missile_str = "missile_shim.so";  // missile adapter library
inline constexpr int epoch_max = 1;
inline constexpr int fighters_max_num = SKYROOK_FIGHTERS_MAX_NUM;
inline constexpr double fuel_full_kg = 2800.0;
}  // namespace cfg

// The course-dependent module constants, worked out once from one rules object.
struct ScenarioConstants {
    int competition_type = 0;
    GameSet comp{0};
    int len_max = 0;
    int num_blue = 0;
    int num_red = 0;
    int missiles_max_close = 0;
    int missiles_max_mid = 0;
    int num_fighter = 0;

    explicit ScenarioConstants(int competition_type);
    ScenarioConstants(int competition_type, const GameSet& comp);
};

// The process-wide constants, fixed once like a module body at import. Unless configured first,
// they are built for course 0 (within visual range) on first use. Configuring also fixes the
// class-level sensor values of InitialData.
const ScenarioConstants& scenario();
void configure_scenario(int competition_type, const GameSet& comp);

// The configuration object of one environment: output switches, counts, origin, the initial
// state of every fighter, sensor ranges and beam widths, missile and cool-down settings.
class InitialData {
public:
    // The four sensor values as the course fixes them: the observation builders read these
    // (class-level values); each instance also carries its own copies, read by the radars.
    struct ClassSensors {
        Num radar_vertical_beam_width = 0;
        Num radar_horizontal_beam_width = 0;
        Num visibility_range = 0;
        Num radar_range = 0;
    };
    static ClassSensors class_sensors;
    // The class-level values, once the scenario constants are fixed.
    static const ClassSensors& current_sensors();

    bool log_tacview = true;
    bool log_ZUV = false;
    bool log_csv = false;
    bool tcp_use = false;
    std::string dll_str = cfg::fighter_str;
    int epoch_max = cfg::epoch_max;
    Num len_max = 0;        // ticks; a real one too (inf: no time limit)
    double step_size = 0.1;
    int num_blue = 2;
    int num_red = 2;
    double originLongitude = 160.123456;
    double originLatitude = 24.8976763;
    int missiles_max_close = 0;
    int missiles_max_mid = 0;
    std::vector<std::array<double, 3>> NED;  // four [North, East, Down]
    std::vector<double> ma;                  // one per fighter
    std::vector<double> orientation;         // four headings, degrees
    std::vector<double> FuelKg;              // one per fighter
    std::vector<int> control_mode;           // one ControlMode code per fighter
    bool fully_combat = false;
    Num radar_range = 0;
    Num radar_vertical_beam_width = 0;
    Num radar_horizontal_beam_width = 0;
    Num visibility_range = 0;
    Num alert_range_missile_close = 10000;
    Num alert_range_missile_mid = 20000;
    Num missile_dis = 20;
    int missile_close_cd = 100;
    Num missile_close_seeker_range = 10000;
    Num missile_close_seeker_vertical = 60;
    Num missile_close_seeker_horizontal = 60;
    int missile_mid_cd = 300;
    Num missile_mid_seeker_range = 20000;
    Num missile_mid_seeker_vertical = 60;
    Num missile_mid_seeker_horizontal = 60;

    // The defaults of the process-wide rules, every fighter in stick-and-throttle mode.
    InitialData();
    // Builds the configuration from the rules object and the per-fighter control modes; the
    // module values len_max, epoch_max and the fighter-pool path are those of the rules and the
    // process unless given. ValueError for a negative side count of the rules.
    InitialData(const GameSet& comp, std::vector<int> control_mode);
    InitialData(const GameSet& comp, std::vector<int> control_mode, Num len_max, int epoch_max,
                std::string dll_str);

    // The rules of the table above. check_side_count: a side count other than 2 (the text of a
    // value too large for a long long given as `value_text`); check_setting: the rule of the
    // real setting `name`, if it has one; check_int_setting: the same for a whole-number
    // setting; check_settings: the counts and every scalar rule;
    // check_start_state: the per-fighter lists cover n fighters (IndexError naming the list)
    // and hold finite values for them.
    static void check_side_count(const char* name, long long n);
    [[noreturn]] static void refuse_side_count(const char* name, const std::string& value_text);
    static void check_setting(const char* name, double value);
    static void check_int_setting(const char* name, long long value);
    void check_settings() const;
    void check_start_state(int n) const;

    // Brings the sequence settings (NED, ma, orientation, FuelKg, control_mode) and any setting
    // a subclass shadows up to date from the object's Python face, when it has one; nothing for
    // a configuration built in C++. Called once at the entry of a public call, with the GIL held
    // by the caller when there is a Python face.
    void refresh_sequences();

    // Installed by the Python face of the class (one reader per process).
    using SequenceReader = void (*)(InitialData&);
    static SequenceReader sequence_reader;
};

}  // namespace skyrook
