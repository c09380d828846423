#include "flightrec/acmi_lines.h"

#include "common/decimal_text.h"
#include "common/errors.h"
#include "common/num_text.h"

namespace skyrook::acmi {

namespace {

// What the lines read of a missile agent.
const std::string& missile_type(const MissileAgent& m) { return m.type; }
const MissileDataOut& missile_out(const MissileAgent& m) { return m.dataout; }
const std::optional<int>& missile_target(const MissileAgent& m) { return m.target_index; }
int missile_guide(const MissileAgent& m) { return m.seeker.guide_mode; }

// The same test as in CombatEnv::_terminal_judge(), so a missile that holds back a one-sided
// ending is also one that gets a line.
bool in_flight(const MissileAgent& m) { return m.state.value == 1.0; }

void plain(std::string& out, double x) { append_py_repr(out, x); }
void plain(std::string& out, const Num& x) { append_py_repr(out, x); }
// Callers cast int to long, because a bare int converts equally well to long and to double and the
// call would be ambiguous.
void plain(std::string& out, long i) { out += std::to_string(i); }
void dec3(std::string& out, double x) { append_fixed(out, x, 3); }
void dec2(std::string& out, double x) { append_fixed(out, x, 2); }

// 2 * a half-angle, keeping its kind (an integer stays an integer).
Num twice(const Num& n) {
    return n.times(2);
}

const Radar& radar_of(const FighterAgent& f) {
    if (!f.radar) throw AttributeError("'FighterAgent' object has no attribute 'radar'");
    return *f.radar;
}

// "T=" and the six values of an aircraft; the altitude plain or with three decimals.
void aircraft_position(std::string& out, const OutMsg& o, bool altitude_dec3) {
    out += "T=";
    plain(out, o.fLongitude);
    out += '|';
    plain(out, o.fLatitude);
    out += '|';
    // ACMI lines pass the live flag here, so only their file form prints the plain altitude; ZUV
    // lines pass true in both forms.
    if (altitude_dec3)
        dec3(out, o.fAltitude);
    else
        plain(out, o.fAltitude);
    out += '|';
    dec3(out, o.fRollAngle);
    out += '|';
    dec3(out, o.fPitchAngle);
    out += '|';
    dec3(out, o.fYawAngle);
}

// "T=" and the six values of a missile: angles from radians, the yaw negated first.
void missile_position(std::string& out, const MissileDataOut& d) {
    out += "T=";
    plain(out, d.M_LONGITUDE);
    out += '|';
    plain(out, d.M_LATITUDE);
    out += '|';
    dec3(out, d.M_ALTITUDE);
    out += '|';
    dec3(out, d.M_ROLL * kRadToDeg);
    out += '|';
    dec3(out, d.M_PITCH * kRadToDeg);
    out += '|';
    // A yaw of 0.5 rad prints as -28.648, and a yaw of exactly 0.0 prints as -0.000, since the
    // negation keeps the sign of zero.
    dec3(out, -d.M_YAW * kRadToDeg);
}

// The part common to ACMI and ZUV missile lines. It stops right after the name, so each caller
// starts its next property with a comma.
void missile_head(std::string& out, const FighterAgent& carrier, const MissileAgent& m, long id,
                  int num_blue) {
    plain(out, id);
    out += ',';
    missile_position(out, missile_out(m));
    out += ", Type=Medium+Weapon+Missile,Coalition=Allies,Color=";
    out += colour(carrier, num_blue);
    out += ",Name=";
    out += missile_type(m);
}

template <typename AircraftLine, typename MissileLine>
void append_frame(std::string& out, const World& w, double seconds, const LineStyle& s,
                  AircraftLine aircraft, MissileLine missile) {
    // The time line must come first, as the object lines after it belong to that time.
    append_time_line(out, seconds);
    for (const auto& fp : w.fighters) {
        const FighterAgent& f = *fp;
        aircraft(out, f, s);
        // The racks number their missiles differently: for obj_index 2, rack position 1 gives 201
        // here and 2001 in the medium-range loop. A missile whose state leaves 1 simply has no
        // line in later frames.
        for (const auto& m : f.missiles_close)
            if (in_flight(*m)) missile(out, f, *m, close_missile_id(f, *m), s);
        for (const auto& m : f.missiles_mid)
            if (in_flight(*m)) missile(out, f, *m, mid_missile_id(f, *m), s);
    }
}

}  // namespace

const char* colour(const FighterAgent& f, int num_blue) {
    if (f.side == 1) {
        const long k = long(f.index) - num_blue;
        // In C++ the remainder keeps the sign of k, so 2 is added before the second remainder: k =
        // -1 gives -1, then 1, hence Orange. With num_blue 2, fighter 2 is Red and fighter 3
        // Orange.
        return ((k % 2) + 2) % 2 == 0 ? "Red" : "Orange";
    }
    return ((f.index % 2) + 2) % 2 == 0 ? "Blue" : "Cyan";
}

void append_time_line(std::string& out, double seconds) {
    out += '#';
    plain(out, seconds);
    out += '\n';
}

void append_acmi_aircraft(std::string& out, const FighterAgent& f, const LineStyle& s) {
    plain(out, long(f.obj_index));
    out += ',';
    aircraft_position(out, *f.fc_data, s.live);
    out += s.live ? ", Type=Air+FixedWing,Coalition=Allies,Color="
                  : ",Type=Air+FixedWing,Coalition=Allies,Color=";
    out += colour(f, s.num_blue);
    out += ",Name=";
    out += f.type;
    if (s.live) {
        out += ",Name=";
        out += f.type;
    }
    out += ",Mach=";
    dec3(out, f.fc_data->fMachNumber);
    out += ",ShortName=";
    out += f.type;
    // Blanks rather than commas keep the index and bloods inside the ShortName value, as a comma
    // would start a new property; index 2 with bloods 87.5 gives "  2  87.50" after the type.
    out += "  ";
    plain(out, long(f.index));
    out += "  ";
    dec2(out, f.combat_data->bloods.value);
    if (s.live) {
        // Also led by blanks, so the rate and the load are still part of the ShortName text.
        out += "   PitchRate=";
        plain(out, f.fc_data->fPitchRate);
        out += "   load=";
        plain(out, f.fc_data->fNormalLoad);
    }
    // radar_of() may throw with most of this line already written; write_frame() in the record
    // writer then cuts the line off, writes the complete ones and rethrows.
    if (!s.fully_combat) {
        const Radar& r = radar_of(f);
        out += ",RadarMode=1,RadarRange=";
        plain(out, r.radar_range);
        out += ",RadarHorizontalBeamwidth=";
        plain(out, twice(r.radar_horizontal_beam_width));
        out += ",RadarVerticalBeamwidth=";
        plain(out, twice(r.radar_vertical_beam_width));
    }
    out += '\n';
}

void append_acmi_missile(std::string& out, const FighterAgent& carrier, const MissileAgent& m,
                         long id, const LineStyle& s) {
    missile_head(out, carrier, m, id, s.num_blue);
    out += ",ShortName=";
    out += missile_type(m);
    out += "    Tar=";
    // Tests whether a target is present, not its value, so target 0 prints as 0 and not as None.
    if (const auto& t = missile_target(m))
        plain(out, long(*t));
    else
        out += "None";
    out += "    State=";
    plain(out, m.state);
    out += "    Guide=";
    plain(out, long(missile_guide(m)));
    out += ",Mach=";
    plain(out, missile_out(m).M_MA);
    out += '\n';
}

void append_zuv_aircraft(std::string& out, const FighterAgent& f, const LineStyle& s) {
    const OutMsg& o = *f.fc_data;
    plain(out, long(f.obj_index));
    out += ',';
    aircraft_position(out, o, true);
    out += s.live ? ", Type=Air+FixedWing,Coalition=Allies,Color="
                  : ",Type=Air+FixedWing,Coalition=Allies,Color=";
    out += colour(f, s.num_blue);
    out += ",Name=";
    out += f.type;
    // Unlike the ACMI line, this one tells a surviving fighter (1) from a downed one (2); downed
    // fighters keep their line in each frame.
    out += f.combat_data->survive_info ? ",State=1" : ",State=2";
    out += ",Mach=";
    dec3(out, o.fMachNumber);
    out += ",IAS=";
    dec3(out, o.fIndicatedAirSpeed);
    out += ",AoA=";
    dec3(out, o.fAttackAngle);
    out += ",AoSS=";
    dec3(out, o.fSideslipAngle);
    out += ",GForce=";
    dec3(out, o.fNormalLoad);
    out += ",test=";
    plain(out, long(f.obj_index));
    out += '\n';
}

void append_zuv_missile(std::string& out, const FighterAgent& carrier, const MissileAgent& m,
                        long id, const LineStyle& s) {
    const MissileDataOut& d = missile_out(m);
    missile_head(out, carrier, m, id, s.num_blue);
    // The state can be a fixed 1 because append_frame() passes in only missiles in flight; a new
    // caller must keep to that.
    out += ",State=1,Mach=";
    dec3(out, d.M_MA);
    out += ",IAS=";
    dec3(out, d.M_V_GROUND);
    out += ",AoA=";
    dec3(out, d.M_PITCH);
    out += ",AoSS=";
    dec3(out, d.M_ROLL);
    out += ",GForce=";
    dec3(out, d.LATERAL_LOAD);
    out += ",test=";
    plain(out, id);
    out += '\n';
}

void append_acmi_frame(std::string& out, const World& w, double seconds, const LineStyle& s) {
    // Both builders must keep the parameter order append_frame() calls them with, the missile's id
    // before the style.
    append_frame(out, w, seconds, s, append_acmi_aircraft, append_acmi_missile);
}

void append_zuv_frame(std::string& out, const World& w, double seconds, const LineStyle& s) {
    append_frame(out, w, seconds, s, append_zuv_aircraft, append_zuv_missile);
}

void cut_to_last_line(std::string& out) {
    const auto p = out.rfind('\n');
    // For "#0.5\n1,T=" the last line end is at 4, so 5 characters stay. Text with no line end is
    // emptied, and text that ends in one is unchanged.
    out.resize(p == std::string::npos ? 0 : p + 1);
}

}  // namespace skyrook::acmi
