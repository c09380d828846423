// The object lines of the ACMI-syntax texts: the two record files (ACMI and ZUV) and the two
// live-stream frame kinds built over them, with their number forms, identifiers and colours.
//
// One frame is the time line "#" + seconds, then for each fighter in World.fighters order its
// aircraft line, followed by one line per missile whose state equals 1 (in flight): the
// short-range rack, then the medium-range rack, each in rack order. Every line ends in "\n".
//
// The live stream writes the same lines as the files with a few differences, chosen by
// LineStyle::live:
//   ACMI  aircraft: ", Type=" (a blank after the comma), altitude with three decimals, Name
//         twice, and the ShortName value followed by "   PitchRate=" and "   load=";
//   ZUV   aircraft: ", Type=" only.
// Missile lines are the same in both. num_blue (colour rule) and fully_combat (radar properties,
// ACMI only) are given by the caller: the files take the process-wide constant and the writer's
// configuration, the stream the environment's configuration.
//
// Number forms: plain text (integer digits or Python repr of a real, the Num deciding), three-
// and two-decimal text ("%.3f"/"%.2f" exactly). Degrees are radians times the one constant
// kRadToDeg, a missile's yaw negated first (the missile model's yaw has the opposite sign).
// Builders append to the caller's buffer and touch no Python object. A read that the fighter
// cannot give (a radar under fully_combat turned off after construction) throws AttributeError
// with part of a line already appended; callers cut back to the last line end.
#pragma once

#include <string>
#include <string_view>

#include "agents/ActorKit.h"
#include "world/BattleSpace.h"

namespace skyrook::acmi {

// numpy's rad2deg factor, 180/pi as a double.
inline constexpr double kRadToDeg = 57.29577951308232;

// The four header lines of both record files.
inline constexpr std::string_view kFileHeader =
    "FileType=text/acmi/tacview\n"
    "FileVersion=2.1\n"
    "0,ReferenceTime=2022-10-01T00:00:00Z\n"
    "0,Title = test simple aircraft\n";

struct LineStyle {
    int num_blue = 2;           // colour rule: the first num_blue fighters are blue
    bool fully_combat = false;  // ACMI aircraft lines leave out the radar properties
    bool live = false;          // the live-stream form (see above)
};

// Colour rule: red fighters "Red"/"Orange" by the parity of index - num_blue, others
// "Blue"/"Cyan" by the parity of index; a missile takes its carrier's colour.
const char* colour(const FighterAgent& f, int num_blue);

// Identifiers: fighter obj_index; short-range missile obj_index * 100 + rack position;
// medium-range missile obj_index * 1000 + rack position.
inline long close_missile_id(const FighterAgent& f, const MissileAgent& m) {
    return long(f.obj_index) * 100 + m.index;
}
inline long mid_missile_id(const FighterAgent& f, const MissileAgent& m) {
    return long(f.obj_index) * 1000 + m.index;
}

void append_time_line(std::string& out, double seconds);

void append_acmi_aircraft(std::string& out, const FighterAgent& f, const LineStyle& s);
void append_acmi_missile(std::string& out, const FighterAgent& carrier, const MissileAgent& m,
                         long id, const LineStyle& s);
void append_zuv_aircraft(std::string& out, const FighterAgent& f, const LineStyle& s);
void append_zuv_missile(std::string& out, const FighterAgent& carrier, const MissileAgent& m,
                        long id, const LineStyle& s);

// One whole frame: the time line, then every fighter and its missiles in flight.
void append_acmi_frame(std::string& out, const World& w, double seconds, const LineStyle& s);
void append_zuv_frame(std::string& out, const World& w, double seconds, const LineStyle& s);

// Cuts `out` back to its last complete line (after a builder threw mid-line).
void cut_to_last_line(std::string& out);

}  // namespace skyrook::acmi
