#include "env/ScoreBoard.h"

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "geo/GeoFrames.h"

namespace skyrook {

namespace {
FighterAgent* fighter_at(World& w, size_t i) {
    // The check is needed because subscripting a vector past its end is undefined. The returned
    // pointer does not own the fighter, so the world's fighter objects must outlive the board.
    if (i >= w.fighters.size()) throw IndexError("list index out of range");
    return w.fighters[i].get();
}

// Brings the rules' preset up to date with the rules object held for the read: the preset's
// source may run code that gives the board another rules object.
void refresh(const std::shared_ptr<GameSet>& game_set) {
    // The local copy keeps the object alive until its refresh returns, even if game_set is
    // replaced meanwhile. Callers read game_set again afterwards and so see the replacement.
    const std::shared_ptr<GameSet> held = game_set;
    held->refresh_course();
}
}  // namespace

ScoreBoard::ScoreBoard(World& w, std::shared_ptr<GameSet> gs)
    : world(&w),
      game_set(gs ? std::move(gs) : throw TypeError("the score board needs a rules object")),
      fighter_blue0(fighter_at(w, 0)),
      fighter_blue1(fighter_at(w, 1)),
      fighter_red0(fighter_at(w, 2)),
      fighter_red1(fighter_at(w, 3)) {}

bool ScoreBoard::_is_occupy(const FighterAgent& fighter) {
    refresh(game_set);
    return occupies(fighter);
}

bool ScoreBoard::occupies(const FighterAgent& fighter) const {
    const OutMsg& fc = *fighter.fc_data;
    const geo::Vec3 ned = geo::wgs84ToNED(fc.fLatitude, fc.fLongitude, fc.fAltitude);
    // The horizontal distance comes from the north and east parts. The third part points down,
    // hence the minus sign to get height. Both limits are inclusive, and there is no lower height
    // limit.
    const double dis = std::hypot(ned[0], ned[1]);
    const bool in_size = dis <= game_set->course.area_size && -ned[2] <= game_set->ceiling;
    return in_size && fighter.combat_data->survive_info;
}

void ScoreBoard::update() {
    refresh_rules();
    count_step();
}

void ScoreBoard::refresh_rules() { refresh(game_set); }

void ScoreBoard::count_step() {
    const bool blue = occupies(*fighter_blue0) || occupies(*fighter_blue1);
    const bool red = occupies(*fighter_red0) || occupies(*fighter_red1);
    // One side alone inside: its running sum grows and counts whole seconds at 0.9; the other
    // side's clock and sum restart.
    auto sole = [this](double& mini, long& time, double& other_mini, long& other_time) {
        mini += game_set->step_size;
        if (mini >= 0.9) {
            time += 1;
            mini = 0;
        }
        other_mini = 0;
        other_time = 0;
    };
    if (blue && red) {
        blue_time_mini = 0;
        red_time_mini = 0;
    } else if (blue) {
        sole(blue_time_mini, blue_time, red_time_mini, red_time);
    } else if (red) {
        sole(red_time_mini, red_time, blue_time_mini, blue_time);
    } else {
        blue_time = red_time = 0;
        blue_time_mini = red_time_mini = 0;
    }
    is_occupy_done = red_time >= game_set->occupy_time || blue_time >= game_set->occupy_time;
}

ScoreBoard::Tally ScoreBoard::tally(long terminal) const {
    Tally t;
    const auto& fs = world->fighters;
    const size_t nb = size_t(std::max(0, game_set->num_blue));
    auto count = [&](size_t from, size_t to, long& shoot, long& survive, Num& bloods,
                     long& missiles) {
        for (size_t i = from; i < to && i < fs.size(); ++i) {
            const FighterAgent& f = *fs[i];
            const CombatMsg& c = *f.combat_data;
            if (c.be_effective_killed == 1 && !c.survive_info) shoot += 1;
            if (c.survive_info) survive += 1;
            // An integer health adds as an integer, exactly while the sum fits 64 bits (a sum
            // beyond that range stays an integer held as its double).
            if (c.bloods.exact_int()) bloods.add_int(c.bloods.whole);
            else if (c.bloods.is_int) bloods = bloods.with_value(bloods.value + c.bloods.value);
            else bloods += c.bloods.value;
            missiles += long(f.missiles_close_left) + long(f.missiles_mid_left);
        }
    };
    count(nb, fs.size(), t.blue_shoot_num, t.red_survive_num, t.red_bloods, t.red_missiles);
    count(0, nb, t.red_shoot_num, t.blue_survive_num, t.blue_bloods, t.blue_missiles);

    if (terminal == 1) {
        t.red_win = true;
    } else if (terminal == 2) {
        t.blue_win = true;
    } else if (terminal == 4) {
        t.blue_win = blue_time >= game_set->occupy_time;
        t.red_win = red_time >= game_set->occupy_time;
    } else if (terminal == 0 || terminal == 3) {
        auto decide = [&](double b, double r) {
            if (b > r) t.blue_win = true;
            else if (b < r) t.red_win = true;
            return b > r || b < r;  // a NaN decides nothing: the chain goes on
        };
        if (!decide(double(t.blue_survive_num), double(t.red_survive_num)) &&
            !decide(double(blue_time), double(red_time)) &&
            !decide(t.blue_bloods.value, t.red_bloods.value) &&
            !decide(double(t.blue_missiles), double(t.red_missiles)))
            t.tie = true;
    }
    return t;
}

std::string ScoreBoard::score_cal(long terminal) {
    refresh(game_set);
    const Tally t = tally(terminal);
    const bool blue_win = t.blue_win.value_or(false), red_win = t.red_win.value_or(false),
               tie = t.tie.value_or(false);
    blue_score = (blue_win ? game_set->win_score : 0) + (tie ? game_set->tie_score : 0) +
                 game_set->hit_score * t.blue_shoot_num;
    red_score = (red_win ? game_set->win_score : 0) + (tie ? game_set->tie_score : 0) +
                game_set->hit_score * t.red_shoot_num;
    auto result = [&](bool win) { return std::string(tie ? "tie" : win ? "win" : "lose"); };
    auto hp = [](const Num& n) -> TableCell {
        // An integer total beyond the range of long prints in the general format.
        if (n.exact_int()) return long(n.whole);
        if (n.is_int && std::fabs(n.value) < 0x1p63) return long(n.value);
        return n.value;
    };
    return format_plain_table(
        {"", "Result", "Score", "Kills", "Survived", "Air Dominance Endurance", "Total HP",
         "Missiles Left"},
        {{std::string("Blue"), result(blue_win), blue_score, t.blue_shoot_num, t.blue_survive_num,
          blue_time, hp(t.blue_bloods), t.blue_missiles},
         {std::string("Red"), result(red_win), red_score, t.red_shoot_num, t.red_survive_num,
          red_time, hp(t.red_bloods), t.red_missiles}});
}

}  // namespace skyrook
