// Match rules: the two course presets, the rules object of a match, and the score board.
#pragma once

#include <string>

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
