/*
 * Holds the course presets, a plain-text table formatter and the scoring of a two-against-two
 * round. ScoreBoard::update runs once per simulation step and keeps, for each side, the seconds it
 * has held the area alone. When the round ends, score_cal asks tally for counts and a winner
 * according to the terminal code, stores both scores and returns the result table. The fighters
 * come from the World in a fixed order, blue before red.
 */
#include "rules/Competition.h"

#include <stdexcept>

namespace skyrook {

CoursePreset CoursePreset::WVR() { return {"WVR", 4, 0, 30, 30, 40000, 50000, 60000}; }
CoursePreset CoursePreset::BVR() { return {"BVR", 2, 4, 60, 60, 120000, 100000, 70000}; }

namespace {
// Accepts the indices of a two-item Python list, negative ones included: -1 is the last course
// (BVR) and -2 the first (WVR).
CoursePreset select_course(long course_num) {
    switch (course_num) {
        case 0:
        case -2: return CoursePreset::WVR();
        case 1:
        case -1: return CoursePreset::BVR();
        default: throw std::out_of_range("list index out of range");
    }
}
}  // namespace

GameSet::GameSet(long course_num) : GameSet(select_course(course_num)) {}

GameSet::GameSet(const CoursePreset& preset)
    : course(preset),
      radar_vertical_beam_width(preset.radar_vertical_beam_width),
      radar_horizontal_beam_width(preset.radar_horizontal_beam_width),
      radar_range(preset.radar_range) {}

}  // namespace skyrook

#include <cmath>
#include <cstdio>

#include "geo/GeoFrames.h"
#include "world/BattleSpace.h"

namespace skyrook {

namespace {

// Six significant digits without trailing zeros: 3.0 gives 3 and 1234567.0 gives 1.23457e+06.
std::string format_g(double v) {
    if (std::isnan(v)) return "nan";  // Python writes a NaN without its sign
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool is_int_text(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Digits after the decimal point (or the exponent mark) of a number text; -1 for an integer.
int after_point(const std::string& s) {
    // Examples: 12 gives -1, 12.5 gives 1, and 1e+06 gives 3 for the characters after the e. nan
    // and inf have neither mark and count as integers.
    if (is_int_text(s)) return -1;
    auto pos = s.rfind('.');
    if (pos == std::string::npos) pos = s.find_last_of("eE");
    if (pos == std::string::npos) return -1;
    return int(s.size() - pos - 1);
}

}  // namespace

// Works column by column: chooses each cell's text, lines up decimal points, then fixes the width.
// Lines are assembled last, since a width depends on the whole column.
std::string format_plain_table(const std::vector<std::string>& headers,
                               const std::vector<std::vector<TableCell>>& rows) {
    const size_t ncol = headers.size();
    for (const auto& r : rows)
        if (r.size() != ncol)
            throw std::invalid_argument("a table row has " + std::to_string(r.size()) +
                                        " cells for " + std::to_string(ncol) + " headers");
    std::vector<std::vector<std::string>> cols(ncol);
    // A single string cell makes the whole column text, which is left-aligned; numeric columns are
    // right-aligned.
    std::vector<bool> numeric(ncol, true);
    for (size_t c = 0; c < ncol; ++c) {
        bool any_real = false;
        for (const auto& r : rows) {
            if (std::holds_alternative<std::string>(r[c])) numeric[c] = false;
            if (std::holds_alternative<double>(r[c])) any_real = true;
        }
        for (const auto& r : rows) {
            const TableCell& cell = r[c];
            if (!numeric[c]) {
                if (auto* s = std::get_if<std::string>(&cell)) cols[c].push_back(*s);
                else if (auto* i = std::get_if<long>(&cell)) cols[c].push_back(std::to_string(*i));
                else cols[c].push_back(format_g(std::get<double>(cell)));
            } else if (any_real) {
                // One real in a numeric column sends its integers through the general format too,
                // so a long of 1234567 beside a real prints as 1.23457e+06.
                const double v = std::holds_alternative<long>(cell) ? double(std::get<long>(cell))
                                                                    : std::get<double>(cell);
                cols[c].push_back(format_g(v));
            } else {
                cols[c].push_back(std::to_string(std::get<long>(cell)));
            }
        }
    }
    std::vector<size_t> width(ncol);
    for (size_t c = 0; c < ncol; ++c) {
        auto& col = cols[c];
        if (numeric[c] && !col.empty()) {
            int maxdec = -1;
            for (const auto& s : col) maxdec = std::max(maxdec, after_point(s));
            // Pads on the right so that right alignment puts the decimal points under each other.
            // For 10 and 2.5 the maximum is 1, so 10 gets two blanks, one for the missing point
            // and one for the digit, and 2.5 gets none.
            for (auto& s : col) s += std::string(size_t(maxdec - after_point(s)), ' ');
        }
        // The header sets a minimum width of its length plus two: Kills gives at least 7, before
        // the two-blank gap between columns.
        size_t w = headers[c].size() + 2;
        for (const auto& s : col) w = std::max(w, s.size());
        width[c] = w;
    }
    auto pad = [](const std::string& s, size_t w, bool left_align) {
        // The comparison guards the unsigned subtraction, which would wrap to a huge length for a
        // text wider than its column.
        const std::string fill(w > s.size() ? w - s.size() : 0, ' ');
        return left_align ? s + fill : fill + s;
    };
    // Every line ends at its last visible character (the library strips trailing blanks).
    auto end_line = [](std::string& out) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    };
    std::string out;
    for (size_t c = 0; c < ncol; ++c) {
        if (c) out += "  ";
        out += pad(headers[c], width[c], !numeric[c]);
    }
    end_line(out);
    for (size_t r = 0; r < rows.size(); ++r) {
        // The break comes before each row, so the table has no final newline, and without rows
        // only the header line is returned.
        out += '\n';
        for (size_t c = 0; c < ncol; ++c) {
            if (c) out += "  ";
            out += pad(cols[c][r], width[c], !numeric[c]);
        }
        end_line(out);
    }
    return out;
}

namespace {
// The pointer does not own the fighter: the world must outlive its user and keep this object in
// place.
FighterAgent* fighter_at(World& w, size_t i) {
    if (i >= w.fighters.size()) throw std::out_of_range("list index out of range");
    return w.fighters[i].get();
}
}  // namespace

// Needs at least four fighters and throws out_of_range otherwise. Indices 0 and 1 are taken as
// blue, 2 and 3 as red.
ScoreBoard::ScoreBoard(World& w, const GameSet& gs)
    : world(&w),
      game_set(gs),
      fighter_blue0(fighter_at(w, 0)),
      fighter_blue1(fighter_at(w, 1)),
      fighter_red0(fighter_at(w, 2)),
      fighter_red1(fighter_at(w, 3)) {}

bool ScoreBoard::_is_occupy(const FighterAgent& fighter) const {
    const OutMsg& fc = *fighter.fc_data;
    const geo::Vec3 ned = geo::wgs84ToNED(fc.fLatitude, fc.fLongitude, fc.fAltitude);
    const double dis = std::hypot(ned[0], ned[1]);
    // NED counts downwards, so the height is -ned[2]. Both limits are inclusive, and a NaN
    // position counts as outside.
    const bool in_size = dis <= game_set.course.area_size && -ned[2] <= game_set.ceiling;
    return in_size && fighter.combat_data->survive_info;
}

// Each call adds one step_size, so it must run exactly once per step for the clocks to match
// simulated time.
void ScoreBoard::update() {
    const bool blue = _is_occupy(*fighter_blue0) || _is_occupy(*fighter_blue1);
    const bool red = _is_occupy(*fighter_red0) || _is_occupy(*fighter_red1);
    // One side alone inside: its running sum grows and counts whole seconds at 0.9; the other
    // side's clock and sum restart.
    auto sole = [this](double& mini, long& time, double& other_mini, long& other_time) {
        mini += game_set.step_size;
        // The threshold below 1 absorbs rounding: ten additions of 0.1 give 0.9999999999999999,
        // which a test against 1 would miss. The sum then restarts from zero and carries no
        // remainder over.
        if (mini >= 0.9) {
            time += 1;
            mini = 0;
        }
        other_mini = 0;
        other_time = 0;
    };
    if (blue && red) {
        // A contested area clears only the running fractions; whole seconds already earned stay
        // and continue once a side is alone again.
        blue_time_mini = 0;
        red_time_mini = 0;
    } else if (blue) {
        sole(blue_time_mini, blue_time, red_time_mini, red_time);
    } else if (red) {
        sole(red_time_mini, red_time, blue_time_mini, blue_time);
    } else {
        // With nobody inside, both sides lose their whole seconds as well, so a hold must be
        // regained from zero.
        blue_time = red_time = 0;
        blue_time_mini = red_time_mini = 0;
    }
    // Computed afresh on each call, not latched: it turns false again if the clocks are reset
    // later.
    is_occupy_done = red_time >= game_set.occupy_time || blue_time >= game_set.occupy_time;
}

ScoreBoard::Tally ScoreBoard::tally(long terminal) const {
    Tally t;
    const auto& fs = world->fighters;
    // Fighters below this index count as blue and the rest as red; a negative setting is treated
    // as zero.
    const size_t nb = size_t(std::max(0, game_set.num_blue));
    auto count = [&](size_t from, size_t to, long& shoot, long& survive, Num& bloods,
                     long& missiles) {
        for (size_t i = from; i < to && i < fs.size(); ++i) {
            const FighterAgent& f = *fs[i];
            const CombatMsg& c = *f.combat_data;
            // A lost fighter is credited as a kill only while its be_effective_killed is 1; other
            // losses merely lower the survivors.
            if (c.be_effective_killed == 1 && !c.survive_info) shoot += 1;
            if (c.survive_info) survive += 1;
            // An integer health adds as an integer (its value is integral already, so no
            // narrowing to long: a health beyond its range stays exact in the double).
            if (c.bloods.is_int) bloods.value += c.bloods.value;
            else bloods += c.bloods.value;
            missiles += long(f.missiles_close_left) + long(f.missiles_mid_left);
        }
    };
    // Each side's losses are the other side's kills, hence the crossed arguments: the red range
    // fills blue_shoot_num, the blue range red_shoot_num.
    count(nb, fs.size(), t.blue_shoot_num, t.red_survive_num, t.red_bloods, t.red_missiles);
    count(0, nb, t.red_shoot_num, t.blue_survive_num, t.blue_bloods, t.blue_missiles);

    // Codes 1 and 2 name the winner directly, 4 goes by the occupation clocks, and 0 and 3 compare
    // the sides. Any other code leaves win and tie unset, which score_cal reads as false, so both
    // sides show lose.
    if (terminal == 1) {
        t.red_win = true;
    } else if (terminal == 2) {
        t.blue_win = true;
    } else if (terminal == 4) {
        t.blue_win = blue_time >= game_set.occupy_time;
        t.red_win = red_time >= game_set.occupy_time;
    } else if (terminal == 0 || terminal == 3) {
        auto decide = [&](double b, double r) {
            if (b > r) t.blue_win = true;
            else if (b < r) t.red_win = true;
            return b > r || b < r;  // a NaN decides nothing: the chain goes on
        };
        // Survivors, occupation seconds, health and missiles are compared in that order, and the
        // first difference ends the chain. With one survivor each and 0 against 3 seconds, red
        // wins and health is not looked at.
        if (!decide(double(t.blue_survive_num), double(t.red_survive_num)) &&
            !decide(double(blue_time), double(red_time)) &&
            !decide(t.blue_bloods.value, t.red_bloods.value) &&
            !decide(double(t.blue_missiles), double(t.red_missiles)))
            t.tie = true;
    }
    return t;
}

std::string ScoreBoard::score_cal(long terminal) {
    const Tally t = tally(terminal);
    const bool blue_win = t.blue_win.value_or(false), red_win = t.red_win.value_or(false),
               tie = t.tie.value_or(false);
    // Assigned, not accumulated, so a repeated call does not add to the score. Kills earn
    // hit_score each whatever the result, so the losing side can score too.
    blue_score = (blue_win ? game_set.win_score : 0) + (tie ? game_set.tie_score : 0) +
                 game_set.hit_score * t.blue_shoot_num;
    red_score = (red_win ? game_set.win_score : 0) + (tie ? game_set.tie_score : 0) +
                game_set.hit_score * t.red_shoot_num;
    auto result = [&](bool win) { return std::string(tie ? "tie" : win ? "win" : "lose"); };
    auto hp = [](const Num& n) -> TableCell {
        // An integer total beyond the range of long prints in the general format.
        if (n.is_int && std::fabs(n.value) < 0x1p63) return long(n.value);
        return n.value;
    };
    // The cell types decide the layout: names and results are text and align left. If only one
    // health total is real, both print in the general format.
    return format_plain_table(
        {"", "Result", "Score", "Kills", "Survived", "Air Dominance Endurance", "Total HP",
         "Missiles Left"},
        {{std::string("Blue"), result(blue_win), blue_score, t.blue_shoot_num, t.blue_survive_num,
          blue_time, hp(t.blue_bloods), t.blue_missiles},
         {std::string("Red"), result(red_win), red_score, t.red_shoot_num, t.red_survive_num,
          red_time, hp(t.red_bloods), t.red_missiles}});
}

}  // namespace skyrook
