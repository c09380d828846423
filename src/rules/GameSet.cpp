/*
 * Holds the numbers of the two presets and builds a rules object from one of them, picked by list
 * index or passed in.
 */
#include "rules/GameSet.h"

#include "common/errors.h"

namespace skyrook {

CoursePreset CoursePreset::WVR() { return {"WVR", 4, 0, 30, 30, 40000, 50000, 60000}; }
CoursePreset CoursePreset::BVR() { return {"BVR", 2, 4, 60, 60, 120000, 100000, 70000}; }

namespace {
CoursePreset select_course(long course_num) {
    switch (course_num) {
        case 0:
        case -2: return CoursePreset::WVR();
        case 1:
        case -1: return CoursePreset::BVR();
        default: throw IndexError("list index out of range");
    }
}
}  // namespace

GameSet::GameSet(long course_num) : GameSet(select_course(course_num)) {}

// The radar values are copied out of the preset once, here; refresh_course() later replaces
// `course` alone.
GameSet::GameSet(const CoursePreset& preset)
    : course(preset),
      radar_vertical_beam_width(preset.radar_vertical_beam_width),
      radar_horizontal_beam_width(preset.radar_horizontal_beam_width),
      radar_range(preset.radar_range) {}

}  // namespace skyrook
