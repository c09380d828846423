// Match rules: the two course presets, the rules object of a match, and the score board.
#pragma once

#include <optional>
#include <string>

#include "common/num.h"

namespace skyrook {

class World;
class FighterAgent;

// A course preset (within / beyond visual range). All values are integers.
struct CoursePreset {
    std::string name;                 // "WVR" or "BVR"
    int missile_close = 0;            // short-range missiles per fighter
    int missile_mid = 0;              // medium-range missiles per fighter
    int radar_vertical_beam_width = 0;    // half-angle, degrees
    int radar_horizontal_beam_width = 0;  // half-angle, degrees
    int radar_range = 0;              // m
    int area_size = 0;                // radius of the dominance area, m
    int init_dis = 0;                 // distance of each side's start from the origin, m

    static CoursePreset WVR();
    static CoursePreset BVR();
};

// The rules object: every fixed constant of a match, for one course preset.
struct GameSet {
    double step_size = 0.1;  // environment step, s
    CoursePreset course;
    int num_blue = 2;
    int num_red = 2;
    int init_alt = 10000;     // m
    double init_ma = 0.8;     // Mach
    double init_fuel = 0.8;   // fraction of 2800 kg
    int fighters_dis = 5000;  // spacing of a pair at the start, m
    int occupy_time = 30;     // s of sole occupation that end the match
    int hit_score = 2;
    int win_score = 5;
    int tie_score = 1;
    int len_max = 60000;      // ticks of 0.01 s
    int ceiling = 20000;      // top of the dominance area, m
    int radar_vertical_beam_width = 0;
    int radar_horizontal_beam_width = 0;
    int visibility_range = 5000;  // m
    int radar_range = 0;

    // Selects the preset as a two-element list [WVR, BVR] indexed by course_num: 0 and -2 give
    // WVR, 1 and -1 give BVR; anything else throws std::out_of_range.
    explicit GameSet(long course_num);
    explicit GameSet(const CoursePreset& preset);
};

}  // namespace skyrook

#include <variant>
#include <vector>

namespace skyrook {

// A cell of a printed table: text, an integer or a real.
using TableCell = std::variant<std::string, long, double>;

// The table text in the "plain" layout of the tabulate library: a header line and one line per
// row, columns as wide as their longest cell or header plus two, joined by two spaces; text
// left-aligned, numbers right-aligned on their decimal points, reals in the general format with
// six significant digits. std::invalid_argument for a row without one cell per header.
std::string format_plain_table(const std::vector<std::string>& headers,
                               const std::vector<std::vector<TableCell>>& rows);

// Occupation clocks of the dominance area and the scoring of a finished match.
class ScoreBoard {
public:
    World* world;
    GameSet game_set;
    FighterAgent* fighter_blue0;
    FighterAgent* fighter_blue1;
    FighterAgent* fighter_red0;
    FighterAgent* fighter_red1;
    long blue_time = 0;      // whole seconds of sole occupation
    long red_time = 0;
    double blue_time_mini = 0;  // running sum of step lengths since the last whole second
    double red_time_mini = 0;
    long blue_score = 0;
    long red_score = 0;
    bool is_occupy_done = false;

    // The world must hold at least four fighters (0, 1 blue; 2, 3 red); std::out_of_range if not.
    ScoreBoard(World& world, const GameSet& game_set);

    // Advances the clocks by one environment step.
    void update();
    // True when the fighter is alive and inside the dominance area.
    bool _is_occupy(const FighterAgent& fighter) const;

    struct Tally {
        long blue_shoot_num = 0, red_shoot_num = 0;
        long blue_survive_num = 0, red_survive_num = 0;
        Num blue_bloods = 0, red_bloods = 0;
        long blue_missiles = 0, red_missiles = 0;
        std::optional<bool> blue_win, red_win, tie;
    };
    // Scores the match for a termination code: stores blue_score / red_score and returns the
    // result table text (without the final newline).
    std::string score_cal(long terminal);
    Tally tally(long terminal) const;
};

}  // namespace skyrook
