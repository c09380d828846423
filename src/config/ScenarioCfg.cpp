/*
 * Keeps one process-wide set of scenario constants and builds InitialData objects from a rules
 * object. configure_scenario() fills the slot and the class-level sensor values together;
 * scenario() does so with type 0 if nothing was configured before. The InitialData constructors
 * copy their sensor values from that shared state, not from the rules passed in, so another course
 * has to be configured before the first object is built. Later configuring leaves existing objects
 * as they are.
 */
#include "config/ScenarioCfg.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "common/errors.h"

namespace skyrook {

InitialData::ClassSensors InitialData::class_sensors{};
InitialData::SequenceReader InitialData::sequence_reader = nullptr;

ScenarioConstants::ScenarioConstants(int type) : ScenarioConstants(type, GameSet(type)) {}

// comp is declared before the members copied from it, and initialisation follows declaration
// order, so that order must stay.
ScenarioConstants::ScenarioConstants(int type, const GameSet& rules)
    : competition_type(type),
      comp(rules),
      len_max(comp.len_max),
      num_blue(comp.num_blue),
      num_red(comp.num_red),
      missiles_max_close(comp.course.missile_close),
      missiles_max_mid(comp.course.missile_mid),
      num_fighter(comp.num_red + comp.num_blue) {}

namespace {
std::unique_ptr<ScenarioConstants>& scenario_slot() {
    static std::unique_ptr<ScenarioConstants> slot;
    return slot;
}
}  // namespace

void configure_scenario(int competition_type, const GameSet& comp) {
    // The previous constants are destroyed here, so a reference taken from scenario() earlier does
    // not outlive this call.
    scenario_slot() = std::make_unique<ScenarioConstants>(competition_type, comp);
    InitialData::class_sensors = {comp.radar_vertical_beam_width, comp.radar_horizontal_beam_width,
                                  comp.visibility_range, comp.radar_range};
}

const ScenarioConstants& scenario() {
    if (!scenario_slot()) configure_scenario(0, GameSet(0));
    return *scenario_slot();
}

// Calls scenario() for its side effect: until the slot is first filled, class_sensors holds only
// zeros.
const InitialData::ClassSensors& InitialData::current_sensors() {
    (void)scenario();
    return class_sensors;
}

InitialData::InitialData() : InitialData(scenario().comp, std::vector<int>(4, 0)) {}

void InitialData::check_side_count(const char* name, long long n) {
    if (n < 0)
        throw ValueError(std::string(name) + " = " + std::to_string(n) +
                         ": a side count cannot be negative");
}

void InitialData::check_counts() const {
    check_side_count("num_blue", num_blue);
    check_side_count("num_red", num_red);
}

void InitialData::refresh_sequences() {
    if (sequence_reader) sequence_reader(*this);
}

InitialData::InitialData(const GameSet& comp, std::vector<int> modes)
    : InitialData(comp, std::move(modes), comp.len_max, cfg::epoch_max, cfg::fighter_str) {}

InitialData::InitialData(const GameSet& comp, std::vector<int> modes, Num len_max_, int epoch_max_,
                         std::string dll)
    : dll_str(std::move(dll)),
      epoch_max(epoch_max_),
      len_max(len_max_),
      step_size(comp.step_size),
      num_blue(comp.num_blue),
      num_red(comp.num_red),
      missiles_max_close(comp.course.missile_close),
      missiles_max_mid(comp.course.missile_mid),
      control_mode(std::move(modes)),
      radar_range(current_sensors().radar_range),
      radar_vertical_beam_width(current_sensors().radar_vertical_beam_width),
      radar_horizontal_beam_width(current_sensors().radar_horizontal_beam_width),
      visibility_range(current_sensors().visibility_range) {
    // Must come before the assign calls below, where a negative total cast to size_t would become
    // a huge length. Each side is checked alone because -1 and 3 would add up to a valid 2.
    check_side_count("num_blue", comp.num_blue);
    check_side_count("num_red", comp.num_red);
    // Each pair is spaced fighters_dis apart, the spacing taken as an arc on a circle of radius
    // init_dis round the origin; blue starts north of the origin, red south, all heading in.
    const double half = double(comp.fighters_dis) / 2;
    // A zero init_dis throws ZeroDivisionError. With fighters_dis 2000 and init_dis 10000, half is
    // 1000, rad is 0.1 and dis_N about 9950.
    const double rad = pymath::div(half, double(comp.course.init_dis));
    const double dis_N = double(comp.course.init_dis) * std::cos(rad);
    const double down = -double(comp.init_alt);
    NED = {{dis_N, half, down}, {dis_N, -half, down}, {-dis_N, half, down}, {-dis_N, -half, down}};
    const double d = rad * (180.0 / std::numbers::pi);
    // Same order as NED. With rad 0.1, d is about 5.73, so the first fighter, north-east of the
    // origin, heads -174.27: south and slightly west.
    orientation = {d - 180, 180 - d, -d, d};
    const long long n = static_cast<long long>(comp.num_blue) + comp.num_red;
    ma.assign(static_cast<std::size_t>(n), comp.init_ma);
    // init_fuel scales the full load: 0.5 gives 1400 kg.
    FuelKg.assign(static_cast<std::size_t>(n), comp.init_fuel * cfg::fuel_full_kg);
}

}  // namespace skyrook
