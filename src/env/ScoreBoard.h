// The score board: occupation clocks of the dominance area and the scoring of a finished match,
// over a world's fighters.
//
// The board reads its rules object at every use: the object is shared (a run script may change
// its fields, or the preset it holds, between two calls). update(), _is_occupy() and
// score_cal() first bring the preset up to date from its source (GameSet::refresh_course),
// once per call, and refresh_rules() does only that; count_step() does not, and counts with the
// preset as last brought up to date (tally() reads no preset field). The environment reads the
// rules itself (refresh_rules) once at the start of its update and of its reset, before the
// world moves (a preset field of the wrong type is refused there), and counts the step with the
// rules as read then (count_step).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/num.h"
#include "common/plain_table.h"
#include "rules/GameSet.h"
#include "world/BattleSpace.h"

namespace skyrook {

class ScoreBoard {
public:
    World* world;
    std::shared_ptr<GameSet> game_set;  // never null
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

    // The world must hold at least four fighters (0, 1 blue; 2, 3 red); IndexError if not.
    ScoreBoard(World& world, std::shared_ptr<GameSet> game_set);
    ScoreBoard(World& world, const GameSet& game_set)
        : ScoreBoard(world, std::make_shared<GameSet>(game_set)) {}

    // Advances the clocks by one environment step: refresh_rules(), then count_step().
    void update();
    // Brings the rules' preset up to date from its source; TypeError naming a preset field of
    // the wrong type, nothing changed.
    void refresh_rules();
    // Advances the clocks by one environment step with the rules as last refreshed.
    void count_step();
    // True when the fighter is alive and inside the dominance area.
    bool _is_occupy(const FighterAgent& fighter);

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

private:
    bool occupies(const FighterAgent& fighter) const;  // with the rules as last refreshed
};

}  // namespace skyrook
