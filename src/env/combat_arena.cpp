#include "env/combat_arena.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "common/console.h"
#include "common/num_text.h"
#include "env/FighterData.h"
#include "flightrec/trace_book.h"

namespace skyrook {


// ---------------------------------------------------------------------------------------------
// Outlets of a C++ driver

CoreOutlets::CoreOutlets() = default;
// Defined here because the header only forward-declares FighterData, and destroying the vector
// needs the complete type.
CoreOutlets::~CoreOutlets() = default;

void CoreOutlets::create_observations(CombatEnv&) {
    // Clearing first makes resize() build fresh records instead of keeping old ones.
    situational_information.clear();
    situational_information.resize(static_cast<std::size_t>(scenario().num_fighter));
}

void CoreOutlets::solve_observations(CombatEnv& env) {
    for (std::size_t num = 0; num < situational_information.size(); ++num)
        situational_information[num].solve_data(env, static_cast<long>(num));
}

void CoreOutlets::send_frame(CombatEnv&, bool) { throw NoStreamerError(); }

void EnvOutlets::note_on_stderr(const std::string& line) {
    write_stderr_fd(line + "\n");
}

// ---------------------------------------------------------------------------------------------
// Construction

CombatEnv::CombatEnv() = default;
CombatEnv::CombatEnv(std::unique_ptr<World> w) : world(std::move(w)) {}

CombatEnv::CombatEnv(std::shared_ptr<InitialData> data, std::unique_ptr<EnvOutlets> out,
                     bool start, const Copies* copies)
    : initial_data(std::move(data)), outlets(std::move(out)) {
    if (!initial_data) throw std::invalid_argument("CombatEnv needs a configuration");
    if (!outlets) outlets = std::make_unique<CoreOutlets>();
    const int n = scenario().num_fighter;
    datain.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) datain.push_back(std::make_shared<FighterDataIn>());
    max_len = checked_max_len(
        copies ? copies->len_max : initial_data->len_max, "len_max");
    epoch = -2;
    time_count = 0;
    step = 0;
    bonfire_lit = bonfire_for(copies ? copies->step_size : initial_data->step_size);
    world = copies ? std::make_unique<World>(initial_data, copies->fighter_str)
                   : std::make_unique<World>(initial_data);
    trace_book = std::make_unique<TraceBook>(initial_data);
    // The world and the record writer exist by now but score_board is still null, so an outlet
    // must not use it here.
    outlets->create_observations(*this);
    // The board's own rules object, built from the course index as the module fixed it.
    score_board = std::make_unique<ScoreBoard>(*world, GameSet(scenario().competition_type));
    if (start) reset();
}

// Out of line for the same reason as ~CoreOutlets: TraceBook is incomplete in the header.
CombatEnv::~CombatEnv() = default;

long CombatEnv::bonfire_for(double step_size) {
    if (std::isnan(step_size)) throw ValueError("step_size = nan: a step must be a number of seconds");
    const double r = std::fmod(step_size, 0.01);
    const double ticks = std::isinf(step_size) ? step_size : std::round((step_size - r) / 0.01);
    if (!(ticks >= 1.0))
        throw ValueError("step_size must hold at least one tick of 0.01 s, not " +
                         py_repr(step_size));
    // 2^63: the first count of ticks that a tick count cannot hold.
    if (ticks >= 9223372036854775808.0)
        throw ValueError("step_size = " + py_repr(step_size) +
                         ": a step of that many ticks of 0.01 s cannot be counted (at most " +
                         std::to_string(LONG_MAX) + " ticks)");
    return static_cast<long>(ticks);
}

long CombatEnv::checked_bonfire_lit(long ticks) {
    if (ticks < 1)
        throw ValueError("bonfire_lit = " + std::to_string(ticks) +
                         ": an environment step must run at least one tick");
    return ticks;
}

Num CombatEnv::checked_max_len(Num len, const char* what) {
    if (std::isnan(len.value))
        throw ValueError(std::string(what) +
                         " must be a number of ticks (inf for no time limit), not nan");
    return len;
}

const std::vector<FighterData>* CombatEnv::core_observations() const {
    // A bare environment has null outlets; the cast then gives null too.
    if (const auto* c = dynamic_cast<const CoreOutlets*>(outlets.get()))
        return &c->situational_information;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Round start

void CombatEnv::reset() {
    // Checked before the counters move: the round number has room for one more, and the tick
    // count for the round's built-in step and one update after it (a step that fills the count
    // would leave a round no update, after running for ever).
    if (epoch == LONG_MAX)
        throw std::overflow_error("epoch is " + std::to_string(epoch) +
                                  ", the largest round number it holds: one more reset would "
                                  "overflow it");
    if (bonfire_lit > LONG_MAX - bonfire_lit)
        throw std::overflow_error(
            "bonfire_lit is " + std::to_string(bonfire_lit) +
            ": reset()'s own step and one update after it would carry the tick count past " +
            std::to_string(LONG_MAX) + ", the largest count it holds");
    time_count = 0;
    step = 0;
    epoch = epoch + 1;
    outlets->before_world_reset(*this);
    // The score board's rules (its preset's fields among them) and the start state are read
    // and refused before the world moves.
    if (score_board) score_board->refresh_rules();
    world->reset();
    // The score board starts every round from zero: a round that ended by occupation would
    // otherwise end every later round at its first step.
    score_board->blue_time = 0;
    score_board->red_time = 0;
    score_board->blue_time_mini = 0;
    score_board->red_time_mini = 0;
    score_board->is_occupy_done = false;
    _record_update();
    // The round's own step: an update whose board rules are those read above.
    const Command builtin{Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)};
    check_step_room();
    decode_and_advance(std::vector<Command>(std::size_t(scenario().num_fighter), builtin));
    outlets->solve_observations(*this);
}

// ---------------------------------------------------------------------------------------------
// One step

bool CombatEnv::whole_choice(Num c) {
    return c.is_int || (std::isfinite(c.value) && c.value == std::floor(c.value));
}

std::string CombatEnv::fighter_name(int num) const {
    const int blue = initial_data ? initial_data->num_blue : 2;
    const std::string name = num < blue ? "Blue_" + std::to_string(num)
                                        : "Red_" + std::to_string(num - blue);
    return "fighter " + std::to_string(num) + " (" + name + ")";
}

std::string CombatEnv::command_item_name(int num, int k) const {
    static const char* const names[9] = {"item 0", "u0",  "u1",           "u2",          "u3",
                                         "target", "gun", "short_range", "medium_range"};
    const std::string item = k == 0 ? std::string("item 0")
                                    : names[k] + std::string(" (item ") + std::to_string(k) + ")";
    return item + " of " + fighter_name(num);
}

void CombatEnv::refuse_target(int num, Num c) const {
    throw TypeError(command_item_name(num, 5) + " must be a whole number, not " + py_repr(c));
}

long long CombatEnv::map_target(int num, Num c) {
    const double v = c.value;
    if (!whole_choice(c)) throw TypeError("the target choice must be a whole number");
    long long k;
    if (c.exact_int())
        k = c.whole;
    else if (v >= 9.2233720368547758e18)
        k = LLONG_MAX;
    else if (v <= -9.2233720368547758e18)
        k = LLONG_MIN;
    else
        k = static_cast<long long>(v);
    if (num == 0 || num == 1) {
        if (k == 0) return 2;
        if (k == 1) return 3;
        return k;
    }
    if (k == 0) return 0;
    if (k == 1) return 1;
    return k < LLONG_MIN + 2 ? LLONG_MIN : k - 2;
}

void CombatEnv::check_step_room() const {
    // A tick count set below 0 would bring the step to tick 0, where the writers open a round.
    if (world) World::checked_time_count(world->time_count);
    if (step == LONG_MAX)
        throw std::overflow_error("step is " + std::to_string(step) +
                                  ", the largest count it holds: one more update would overflow it");
    // The world's tick count after this update's bonfire_lit ticks must fit too.
    if (world && bonfire_lit > 0 && world->time_count > LONG_MAX - bonfire_lit)
        throw std::overflow_error(
            "world.time_count is " + std::to_string(world->time_count) + " and bonfire_lit " +
            std::to_string(bonfire_lit) + ": one more update would carry the tick count past " +
            std::to_string(LONG_MAX) + ", the largest count it holds");
}

void CombatEnv::begin_update() {
    check_step_room();
    if (score_board) score_board->refresh_rules();
}

long CombatEnv::update(const std::vector<Command>& ctrl_data) {
    begin_update();
    return decode_and_advance(ctrl_data);
}

long CombatEnv::decode_and_advance(const std::vector<Command>& ctrl_data) {
    const int n = scenario().num_fighter;
    for (int num = 0; num < n; ++num) {
        if (static_cast<std::size_t>(num) >= ctrl_data.size())
            throw IndexError("update has no command for " + fighter_name(num) + ": " +
                             std::to_string(n) + " commands are needed, one per fighter");
        const Command& v = ctrl_data[static_cast<std::size_t>(num)];
        decode(num, [&v](int k) { return v[static_cast<std::size_t>(k)]; });
    }
    return advance();
}

long CombatEnv::advance() {
    // Checked again: reading the commands may have run a caller's code (a command item's
    // __float__ in the Python face) that moved the counters since update's first check.
    check_step_room();
    const long long count = static_cast<long long>(initial_data->num_blue) + initial_data->num_red;
    for (auto& fp : world->fighters) {
        FighterAgent& f = *fp;
        const FighterDataIn& in = *datain.at(static_cast<std::size_t>(f.index));
        f.action->u = in.control_input;
        f.action->fire_gun = in.fire;
        long long t = in.target_index;
        if (t < 0 || t >= count) t = f.index;
        f.target_index = static_cast<int>(t);
        f.action->fire_missile = in.missile_fire_close;
        f.action->fire_missile_mid = in.missile_fire_mid;
    }
    time_count = world->step(bonfire_lit, outlets->between_ticks);
    score_board->count_step();  // with the rules read by begin_update() (or reset())
    const long code = _terminal_judge();
    _record_update();
    _tcp_update();
    step = step + 1;
    outlets->solve_observations(*this);
    return code;
}

bool CombatEnv::time_limit_reached(long ticks, Num limit) {
    // time_count >= max_len - 1 compared exactly, as Python compares an int with an int or a
    // float: as doubles, counts beyond 2^53 would end the round a tick early.
    if (limit.exact_int()) return limit.whole == LLONG_MIN || ticks >= limit.whole - 1;
    if (limit.big_int()) return limit.value < 0;  // beyond the 64-bit range either way
    const double x = limit.value - 1;           // a real limit: the real max_len - 1
    if (std::isnan(x) || x >= 0x1p63) return false;  // inf among them: no tick count reaches it
    if (x <= -0x1p63) return true;
    return ticks >= static_cast<long long>(std::ceil(x));  // ceil(x) below 2^63: a long long
}

long CombatEnv::_terminal_judge() const {
    long code = -1;
    if (time_limit_reached(time_count, max_len)) code = 0;
    const auto& fighters = world->fighters;
    bool terminal_missile = false;
    for (const auto& f : fighters) {
        for (const auto& m : f->missiles_close)
            if (m->state.value == 1.0) terminal_missile = true;
        for (const auto& m : f->missiles_mid)
            if (m->state.value == 1.0) terminal_missile = true;
        if (terminal_missile) break;
    }
    const std::size_t num_blue =
        std::min(fighters.size(), static_cast<std::size_t>(std::max(initial_data->num_blue, 0)));
    bool blue_down = true, red_down = true;
    for (std::size_t i = 0; i < fighters.size(); ++i) {
        const bool alive = fighters[i]->combat_data->survive_info;
        (i < num_blue ? blue_down : red_down) &= !alive;
    }
    if (blue_down && !terminal_missile) code = 1;
    if (red_down && !terminal_missile) code = 2;
    if (blue_down && red_down) code = 3;
    if (score_board->is_occupy_done) code = 4;
    return code;
}

void CombatEnv::_record_update() {
    // The switches are read at each call; one turned on in mid-round finds no file of this round,
    // and its writer skips frames until the next reset.
    if (initial_data->log_tacview) trace_book->record_tacview(*this);
    if (initial_data->log_ZUV) trace_book->record_ZUV(*this);
    if (initial_data->log_csv) trace_book->record_csv(*this);
}

void CombatEnv::_tcp_update() {
    if (!initial_data->tcp_use) return;
    outlets->send_frame(*this, initial_data->log_ZUV);
}

}  // namespace skyrook
