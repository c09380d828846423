// The combat environment: the one object a run script creates and drives. It owns the
// configuration (shared with the world and the record writer), the world, the record writer,
// the score board, one command record and one observation record per fighter, starts each round
// (reset), advances the engagement by one environment step per update, judges termination and
// serves the record writers and the live streamer.
//
// One update: the commands of all fighters are decoded into their command records first (a
// vector's items read in the order 5, 1-4, 6, 7, 8; the record's fields written in the order
// control_input, target_index, fire, missile_fire_close, missile_fire_mid), so a faulty command
// leaves the world, the fighters, the counters and the observations untouched. Then the
// records are applied to the fighters, the world steps bonfire_lit ticks, the score board
// counts, the code is judged, the records and the live frame are written (they see the new
// time_count with step not yet counted), step is counted and every observation is rebuilt.
// An update whose counters have no room left (step at its largest value, or a world tick count
// that bonfire_lit more ticks would carry past its largest value) is refused with
// OverflowError before anything is read or changed, and so is one whose world tick count is
// negative (ValueError: a step from there would land on tick 0, the writers' round start) or
// whose score board's rules do not read (a preset field of the wrong type: TypeError). A reset
// is refused before its counters move when its round number is at its largest value or its
// built-in step and one more update would not fit the tick count; a reset whose board rules or
// start state do not read, after its counters move and before the world moves. An error of
// the world step (an interrupt from the outlets' tick check among them) leaves the ticks
// already run, time_count unassigned, step not counted and the observations as they were.
//
// Invariants:
//  - datain, the observation records and their lists are created once, by the constructor, and
//    refreshed in place; max_len and bonfire_lit are copies taken at construction.
//  - max_len is never NaN (an infinite one means no time limit); bonfire_lit is at least 1.
//  - A trigger reaches the fighter's command as the number the command record holds.
//  - A fighter's action.u is the very control-input record of its command record after every
//    update; each update makes new records.
//  - After an update every fighter's target_index lies in 0 .. fighter count - 1: a mapped
//    choice that is negative or not below the fighter count becomes the fighter's own index
//    (the command record keeps the mapped value).
//  - Every reset starts the score board from zero (clocks, running sums, done flag) before its
//    built-in step, so one round's occupation never ends the next.
//
// The observation records, the live streamer and the console notes are reached through the
// environment's outlets: C++ observation tables, no streamer and the process's standard error by
// default; the Python face puts its own records, the object held in view_link and sys.stderr
// there.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/num.h"
#include "config/ScenarioCfg.h"
#include "env/ReadoutDeck.h"
#include "env/ScoreBoard.h"
#include "world/BattleSpace.h"

namespace skyrook {

class CombatEnv;
class FighterData;
class TraceBook;

// Where the observation records and the live stream of an environment live.
class EnvOutlets {
public:
    virtual ~EnvOutlets() = default;
    // Makes one observation record per fighter index (construction).
    virtual void create_observations(CombatEnv& env) = 0;
    // Rebuilds every observation record, in index order.
    virtual void solve_observations(CombatEnv& env) = 0;
    // Sends one live frame, ZUV or ACMI; NoStreamerError when no connected streamer is held.
    virtual void send_frame(CombatEnv& env, bool zuv) = 0;
    // Called by reset() after the round counters have moved, right before the world's reset
    // (the Python face brings the configuration's sequences up to date there).
    virtual void before_world_reset(CombatEnv&) {}
    // Writes one console note of the environment's parts (the record writers' notes), `line`
    // without its line end, on standard error: here straight to the process's descriptor; the
    // Python face writes it through sys.stderr.
    virtual void note(const std::string& line) const { note_on_stderr(line); }
    static void note_on_stderr(const std::string& line);

    // Run by the world step of every update after each World::kTicksBetweenChecks ticks; it may
    // throw to give the step up there (the Python face lets Ctrl-C through). Empty: no check.
    std::function<void()> between_ticks;
};

// The outlets of an environment driven from C++: observation tables of its own, no streamer.
class CoreOutlets : public EnvOutlets {
public:
    std::vector<FighterData> situational_information;

    CoreOutlets();
    ~CoreOutlets() override;
    void create_observations(CombatEnv& env) override;
    void solve_observations(CombatEnv& env) override;
    void send_frame(CombatEnv& env, bool zuv) override;
};

// One command vector as a C++ driver hands it over: items 0 to 8 (item 0 is not read).
using Command = std::array<Num, 9>;

class CombatEnv {
public:
    // Attributes in the order the constructor creates them.
    std::shared_ptr<InitialData> initial_data;
    std::vector<std::shared_ptr<FighterDataIn>> datain;  // by fighter index
    Num max_len = 0;       // the round limit in ticks (a copy of len_max)
    long epoch = -2;       // round number: -1 for the construction round, then 0, 1, ...
    long time_count = 0;   // the world's tick count after the last step of the round
    long step = 0;         // update calls since the last reset, its built-in one included
    long bonfire_lit = 0;  // ticks of 0.01 s in one environment step
    std::unique_ptr<World> world;
    std::unique_ptr<TraceBook> trace_book;
    std::unique_ptr<EnvOutlets> outlets;  // the observation records and the live streamer
    std::unique_ptr<ScoreBoard> score_board;

    // A bare environment over a world (fixtures of the observation builders and the record
    // writers): no configuration, record writer, score board or round.
    CombatEnv();
    explicit CombatEnv(std::unique_ptr<World> w);

    // What the constructor reads, when the caller has read it itself (the Python face reads
    // the configuration object, as a subclass may set the values, and the world module's
    // library name).
    struct Copies {
        Num len_max;
        double step_size;
        std::string fighter_str = cfg::fighter_str;
    };

    // The environment of a run: builds everything from `initial_data` in order and, when
    // `start` is set, ends with reset() (the construction round, epoch -1). ValueError
    // when step_size holds less than one tick or too many to count, before the world is built.
    // `outlets` null: CoreOutlets; `copies` null: len_max and step_size of `initial_data`.
    explicit CombatEnv(std::shared_ptr<InitialData> initial_data,
                       std::unique_ptr<EnvOutlets> outlets = nullptr, bool start = true,
                       const Copies* copies = nullptr);
    ~CombatEnv();

    CombatEnv(const CombatEnv&) = delete;
    CombatEnv& operator=(const CombatEnv&) = delete;

    // Starts a round; the observation records are then those of the state after its built-in
    // step. OverflowError before anything changes when epoch has no room left or a round of
    // bonfire_lit ticks a step cannot count two steps; board rules or a start state that are
    // refused fail after the counters have moved, before the world or the score board does.
    void reset();
    // One environment step with one command per fighter (at least num_fighter of them);
    // returns the termination code. IndexError naming the first fighter without a command, and
    // OverflowError when step has no room left, both before anything changes.
    long update(const std::vector<Command>& ctrl_data);

    // OverflowError (std::overflow_error) when one more update would overflow `step` or carry
    // the world's tick count past its largest value, ValueError for a negative world tick count.
    void check_step_room() const;
    // The first thing every update does, before it reads a command: check_step_room(), then
    // the score board's rules are read (a preset field of the wrong type is a TypeError).
    void begin_update();
    // The round limit as set from outside: ValueError for NaN, naming `what`.
    static Num checked_max_len(Num len, const char* what);
    // The ticks of a step as set from outside: ValueError below one tick.
    static long checked_bonfire_lit(long ticks);
    // The time limit's rule, time_count >= max_len - 1, with the exact values of both (an int
    // limit of 64 bits compared as an integer, a real one as Python compares an int with it).
    static bool time_limit_reached(long ticks, Num limit);

    // The parts of update, for a caller that reads the commands itself (the Python face):
    // decode every fighter's command with decode(), then advance().
    //
    // Decodes fighter `num`'s command, reading item k as item(k) (which may throw, e.g. for a
    // missing item) in the order 5, 1, 2, 3, 4, 6, 7, 8, and writing the record's fields as
    // they become known.
    template <typename ItemFn>
    void decode(int num, ItemFn&& item);
    // The rest of update after the decode; returns the termination code. OverflowError, as
    // check_step_room gives it, before the world moves when the counters have no room left.
    long advance();

    long _terminal_judge() const;
    void _record_update();
    void _tcp_update();

    // The whole ticks of 0.01 s in `step_size` as a floating-point floor division counts them
    // (0.1 gives 10, 0.5 gives 49); ValueError for NaN, below one tick, or more ticks than a
    // tick count holds (an infinite step among them).
    static long bonfire_for(double step_size);
    // The target choice `c` of fighter `num` mapped for the two-versus-two layout (blue 0 and 1:
    // 0 -> 2, 1 -> 3, else c; red: 0 -> 0, 1 -> 1, else c - 2). TypeError for a choice that
    // is not a whole number; a choice beyond the 64-bit range saturates.
    static long long map_target(int num, Num c);
    // A target choice that is a whole number (an int, or a finite real without fraction).
    static bool whole_choice(Num c);

    // Fighter `num` as errors name it: "fighter 3 (Red_1)" (blue first, then red).
    std::string fighter_name(int num) const;
    // Item k of fighter `num`'s command as errors name it: "u0 (item 1) of fighter 3 (Red_1)".
    std::string command_item_name(int num, int k) const;
    // TypeError for a target choice of fighter `num` that is not a whole number, naming both.
    [[noreturn]] void refuse_target(int num, Num c) const;

    // The observation tables when the environment keeps its own (CoreOutlets), else null.
    const std::vector<FighterData>* core_observations() const;

private:
    // The part of update after begin_update(): decodes one command per fighter, then
    // advance(). reset()'s own step runs it after check_step_room() alone, the board's rules
    // being read already before the world's reset.
    long decode_and_advance(const std::vector<Command>& ctrl_data);
};

template <typename ItemFn>
void CombatEnv::decode(int num, ItemFn&& item) {
    FighterDataIn& rec = *datain.at(static_cast<std::size_t>(num));
    const Num choice = item(5);
    if (!whole_choice(choice)) refuse_target(num, choice);
    const long long target = map_target(num, choice);
    const Num u1 = item(1), u2 = item(2), u3 = item(3), u4 = item(4);
    rec.control_input = ControlInput::of(u1, u2, u3, u4);
    rec.target_index = target;
    rec.fire = item(6);
    rec.missile_fire_close = item(7);
    rec.missile_fire_mid = item(8);
}

}  // namespace skyrook
