#include "config/ScenarioCfg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "common/errors.h"
#include "common/num_text.h"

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

// ---------------------------------------------------------------------------------------------
// The rules of the settings

namespace {

// What a real setting must be: finite (a start value, the origin), or any number but NaN (the
// bounds the sensors compare against: an infinite one has no limit).
enum class Need { finite, a_number };

struct RealRule {
    const char* name;
    Need need;
    const char* what;  // the end of the message: "<name> = <value>: <what>"
    double (*get)(const InitialData&);
    // A finite value must also lie within lo .. hi (both inclusive), else "<name> = <value>:
    // <outside>"; no bound when `outside` is null.
    double lo = 0, hi = 0;
    const char* outside = nullptr;
};

constexpr const char* kOrigin = "the origin of the local frame must be finite (degrees)";
constexpr const char* kRange = "a range must be a number of metres, not NaN (inf: no limit)";
constexpr const char* kHalfAngle = "a half-angle must be a number of degrees, not NaN";
constexpr const char* kHitDistance = "a hit distance must be a number of metres, not NaN";

#define SKYROOK_REAL_RULE(f, need, what, ...) \
    RealRule{#f, Need::need, what, [](const InitialData& d) { return double(d.f); }, __VA_ARGS__}
const RealRule kRealRules[] = {
    SKYROOK_REAL_RULE(originLongitude, finite, kOrigin, -180, 180,
                      "a longitude lies within -180 to 180 degrees (east)"),
    SKYROOK_REAL_RULE(originLatitude, finite, kOrigin, -90, 90,
                      "a latitude lies within -90 to 90 degrees (north)"),
    SKYROOK_REAL_RULE(radar_range, a_number, kRange),
    SKYROOK_REAL_RULE(radar_vertical_beam_width, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(radar_horizontal_beam_width, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(visibility_range, a_number, kRange),
    SKYROOK_REAL_RULE(alert_range_missile_close, a_number, kRange),
    SKYROOK_REAL_RULE(alert_range_missile_mid, a_number, kRange),
    SKYROOK_REAL_RULE(missile_close_seeker_range, a_number, kRange),
    SKYROOK_REAL_RULE(missile_close_seeker_vertical, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(missile_close_seeker_horizontal, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(missile_mid_seeker_range, a_number, kRange),
    SKYROOK_REAL_RULE(missile_mid_seeker_vertical, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(missile_mid_seeker_horizontal, a_number, kHalfAngle),
    SKYROOK_REAL_RULE(missile_dis, a_number, kHitDistance),
};
#undef SKYROOK_REAL_RULE

// What a whole-number setting must be: at least `least`, and at most `most` when `above` is
// given.
struct IntRule {
    const char* name;
    long long least;
    const char* what;  // the end of the message: "<name> = <value>: <what>"
    int (*get)(const InitialData&);
    long long most = 0;
    const char* above = nullptr;  // the end of the message: "<name> = <value> <above> <most>"
};

constexpr const char* kRack = "a rack cannot hold a negative number of missiles";
constexpr const char* kCoolDown = "a launch cool-down must last at least one tick of 0.01 s";
// Every missile owns a native object that lives as long as the process: a rack size far beyond
// any course is a configuration error, refused before anything is built.
constexpr long long kRackLimit = 64;
constexpr const char* kAboveRack = "is above the rack limit of";

#define SKYROOK_INT_RULE(f, least, what, ...) \
    IntRule{#f, least, what, [](const InitialData& d) { return d.f; }, __VA_ARGS__}
const IntRule kIntRules[] = {
    SKYROOK_INT_RULE(missiles_max_close, 0, kRack, kRackLimit, kAboveRack),
    SKYROOK_INT_RULE(missiles_max_mid, 0, kRack, kRackLimit, kAboveRack),
    SKYROOK_INT_RULE(missile_close_cd, 1, kCoolDown),
    SKYROOK_INT_RULE(missile_mid_cd, 1, kCoolDown),
};
#undef SKYROOK_INT_RULE

// The per-fighter start values: each entry a fighter reads must be finite.
struct ListRule {
    const char* name;
    const char* what;
    std::size_t (*size)(const InitialData&);
    // The entries of fighter i, at most three.
    std::size_t (*entries)(const InitialData&, std::size_t i, double out[3]);
};

std::size_t one(double v, double out[3]) {
    out[0] = v;
    return 1;
}

const ListRule kListRules[] = {
    {"control_mode", nullptr, [](const InitialData& d) { return d.control_mode.size(); }, nullptr},
    {"NED", "a start position must be finite (metres North, East, Down)",
     [](const InitialData& d) { return d.NED.size(); },
     [](const InitialData& d, std::size_t i, double out[3]) {
         for (int k = 0; k < 3; ++k) out[k] = d.NED[i][k];
         return std::size_t(3);
     }},
    {"ma", "a start Mach number must be finite", [](const InitialData& d) { return d.ma.size(); },
     [](const InitialData& d, std::size_t i, double out[3]) { return one(d.ma[i], out); }},
    {"FuelKg", "a start fuel mass must be finite (kg)",
     [](const InitialData& d) { return d.FuelKg.size(); },
     [](const InitialData& d, std::size_t i, double out[3]) { return one(d.FuelKg[i], out); }},
    {"orientation", "a start heading must be finite (degrees)",
     [](const InitialData& d) { return d.orientation.size(); },
     [](const InitialData& d, std::size_t i, double out[3]) { return one(d.orientation[i], out); }},
};

bool meets(Need need, double v) { return need == Need::finite ? std::isfinite(v) : !std::isnan(v); }

[[noreturn]] void refuse(const std::string& name, double v, const char* what) {
    throw ValueError(name + " = " + py_repr(v) + ": " + what);
}

void apply(const RealRule& r, double v) {
    if (!meets(r.need, v)) refuse(r.name, v, r.what);
    if (r.outside && !(v >= r.lo && v <= r.hi)) refuse(r.name, v, r.outside);
}

void apply(const IntRule& r, long long v) {
    if (v < r.least) throw ValueError(std::string(r.name) + " = " + std::to_string(v) + ": " + r.what);
    if (r.above && v > r.most)
        throw ValueError(std::string(r.name) + " = " + std::to_string(v) + " " + r.above + " " +
                         std::to_string(r.most));
}

}  // namespace

void InitialData::refuse_side_count(const char* name, const std::string& value_text) {
    throw ValueError(std::string(name) + " = " + value_text +
                     ": a side has exactly 2 fighters (the layout is two against two)");
}

void InitialData::check_side_count(const char* name, long long n) {
    if (n != 2) refuse_side_count(name, std::to_string(n));
}

void InitialData::check_setting(const char* name, double value) {
    for (const RealRule& r : kRealRules)
        if (std::strcmp(r.name, name) == 0) apply(r, value);
}

void InitialData::check_int_setting(const char* name, long long value) {
    for (const IntRule& r : kIntRules)
        if (std::strcmp(r.name, name) == 0) apply(r, value);
}

void InitialData::check_settings() const {
    check_side_count("num_blue", num_blue);
    check_side_count("num_red", num_red);
    for (const IntRule& r : kIntRules) apply(r, r.get(*this));
    for (const RealRule& r : kRealRules) apply(r, r.get(*this));
}

void InitialData::check_start_state(int n) const {
    const std::size_t need = static_cast<std::size_t>(std::max(n, 0));
    for (const ListRule& r : kListRules)
        if (const std::size_t have = r.size(*this); have < need)
            throw IndexError("list index out of range: initial_data." + std::string(r.name) +
                             " has " + std::to_string(have) + " entries for " +
                             std::to_string(n) + " fighters");
    for (const ListRule& r : kListRules) {
        if (!r.entries) continue;
        for (std::size_t i = 0; i < need; ++i) {
            double v[3];
            const std::size_t k = r.entries(*this, i, v);
            for (std::size_t j = 0; j < k; ++j) {
                if (std::isfinite(v[j])) continue;
                std::string at = r.name;
                at.append("[").append(std::to_string(i)).append("]");
                if (k > 1) at.append("[").append(std::to_string(j)).append("]");
                refuse(at, v[j], r.what);
            }
        }
    }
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
