// Match rules: the two course presets and the rules object of a match. The configuration reads
// them; nothing here depends on the world (the score board, which judges a world, lives in
// src/env/ScoreBoard.h).
//
// A rules object holds its preset as a value (`course`). When a run script holds the preset as
// a Python object that it may change (a dataclass instance, or its class), the Python face puts
// a CourseSource beside it; the readers of the rules call refresh_course() at the entry of
// their public operation, so the preset's values are read as they stand at every use.
#pragma once

#include <memory>
#include <string>

namespace skyrook {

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

// Where a preset's current values come from when it lives outside the C++ rules object.
class CourseSource {
public:
    virtual ~CourseSource() = default;
    virtual CoursePreset read() const = 0;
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

    // Shared by the copies of this rules object; empty when `course` is the only home.
    std::shared_ptr<const CourseSource> course_source;

    // Selects the preset as a two-element list [WVR, BVR] indexed by course_num: 0 and -2 give
    // WVR, 1 and -1 give BVR; anything else throws IndexError.
    explicit GameSet(long course_num);
    explicit GameSet(const CoursePreset& preset);

    // Brings `course` up to date from its source, if it has one. The source is held for the
    // read: reading it may run code that gives this object another source.
    void refresh_course() {
        if (const auto source = course_source) course = source->read();
    }
};

}  // namespace skyrook
