// The object lines of the record files and the live frames, byte for byte, on the hand-set
// scene of scene.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "flightrec/acmi_lines.h"
#include "scene.h"

namespace {

using namespace skyrook;
using flightrec_test::Scene;

// The second member leaves out the radar part and the third selects the spelling of the live
// stream. The four constants cover each combination of the two.
const acmi::LineStyle kFile{2, false, false};
const acmi::LineStyle kFileFully{2, true, false};
const acmi::LineStyle kLive{2, false, true};
const acmi::LineStyle kLiveFully{2, true, true};

// The beam widths in the text are full widths, twice what the radar stores.
const std::string kRadar =
    ",RadarMode=1,RadarRange=40000,RadarHorizontalBeamwidth=60,RadarVerticalBeamwidth=60";
// These are the positions as the ACMI file writes them, with one decimal for the altitude. ZUV and
// live lines give it three decimals, so their tests spell the position out.
const std::string kPos[] = {
    "T=160.1|24.8976763|10000.0|-0.000|2.500|2.675", "T=160.2|24.8976763|10000.0|-0.000|2.500|2.675",
    "T=160.3|24.8976763|10000.0|-0.000|2.500|2.675", "T=160.4|24.8976763|10000.0|-0.000|2.500|2.675"};

// The append functions add to a string they are given. This starts from an empty one, so the
// result is exactly one fighter's line.
std::string acmi_aircraft(Scene& s, int i, const acmi::LineStyle& st) {
    std::string out;
    acmi::append_acmi_aircraft(out, s.fighter(i), st);
    return out;
}

// The number in front is the fighter's index plus one. ShortName ends with the index itself and
// the health in two decimals. A health of 2.675 shows as 2.67 because its binary value lies just
// below the tie, and an integer 3 still shows as 3.00.
TEST(AcmiLines, AircraftLinesOfTheFourFighters) {
    Scene s;
    struct Case {
        const char* name;
        int fighter;
        std::string expected;
    } cases[] = {
        {"blue 0, integer health", 0,
         "1," + kPos[0] + ",Type=Air+FixedWing,Coalition=Allies,Color=Blue,Name=F-16,Mach=0.800,"
                          "ShortName=F-16  0  3.00" + kRadar + "\n"},
        {"cyan 1, 2.675 written 2.67", 1,
         "2," + kPos[1] + ",Type=Air+FixedWing,Coalition=Allies,Color=Cyan,Name=F-16,Mach=0.800,"
                          "ShortName=F-16  1  2.67" + kRadar + "\n"},
        {"red 2, destroyed", 2,
         "3," + kPos[2] + ",Type=Air+FixedWing,Coalition=Allies,Color=Red,Name=Su-27,Mach=0.800,"
                          "ShortName=Su-27  2  0.00" + kRadar + "\n"},
        {"orange 3", 3,
         "4," + kPos[3] + ",Type=Air+FixedWing,Coalition=Allies,Color=Orange,Name=Su-27,Mach=0.800,"
                          "ShortName=Su-27  3  1.50" + kRadar + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(acmi_aircraft(s, c.fighter, kFile), c.expected) << c.name;
}

// In this mode the fighters have no radar at all, so the fully combat style must skip the radar
// fields without touching the null pointer.
TEST(AcmiLines, FullyCombatEndsAtShortNameAndReadsNoRadar) {
    Scene s(true);
    ASSERT_EQ(s.fighter(0).radar, nullptr);
    EXPECT_EQ(acmi_aircraft(s, 0, kFileFully),
              "1," + kPos[0] +
                  ",Type=Air+FixedWing,Coalition=Allies,Color=Blue,Name=F-16,Mach=0.800,"
                  "ShortName=F-16  0  3.00\n");
    // A fighter without radar whose lines still want one: AttributeError, as the attribute read.
    EXPECT_THROW(acmi_aircraft(s, 0, kFile), AttributeError);
}

// Widths are doubled on the way out and keep their kind: 30.25 becomes 60.5, while the integer 60
// becomes 120 without a decimal point. The range is written as it stands, so a real 120000.0 keeps
// its point.
TEST(AcmiLines, RadarWidthsKeepTheirKind) {
    Scene s;
    Radar& r = *s.fighter(0).radar;
    r.radar_range = Num(120000.0);
    r.radar_horizontal_beam_width = Num(30.25);
    r.radar_vertical_beam_width = Num(60);
    const std::string line = acmi_aircraft(s, 0, kFile);
    EXPECT_NE(line.find(",RadarRange=120000.0,RadarHorizontalBeamwidth=60.5,RadarVerticalBeamwidth=120\n"),
              std::string::npos)
        << line;
}

TEST(AcmiLines, MissileLines) {
    Scene s;
    struct Case {
        const char* name;
        // The row holds a function because each one puts its own missile in flight on the shared
        // scene. They run in the loop at the end, in table order.
        std::function<std::string()> build;
        std::string expected;
    } cases[] = {
        {"medium range 1 of fighter index 1: 2001",
         [&] {
             std::string o;
             // The two numbers are the target and the guidance value, and they come out as Tar=2
             // and Guide=2.
             MissileAgent& m = s.fly(s.mid(1, 1), 2, 2);
             // A medium-range id is 1000 times the carrier's number plus the slot: index 1 is
             // number 2, so slot 1 gives 2001.
             acmi::append_acmi_missile(o, s.fighter(1), m, acmi::mid_missile_id(s.fighter(1), m), kFile);
             return o;
         },
         "2001,T=160.5|25.0|10000.000|14.324|28.648|-14.324, Type=Medium+Weapon+Missile,"
         "Coalition=Allies,Color=Cyan,Name=AIM-120C,ShortName=AIM-120C    Tar=2    State=1.0    "
         "Guide=2,Mach=1.5\n"},
        {"short range 3 of fighter index 3: 403, carrier's colour",
         [&] {
             std::string o;
             MissileAgent& m = s.fly(s.close(3, 3), 0, 1);
             // A short-range id uses 100 instead of 1000: index 3 is number 4, so slot 3 gives
             // 403.
             acmi::append_acmi_missile(o, s.fighter(3), m, acmi::close_missile_id(s.fighter(3), m), kFile);
             return o;
         },
         "403,T=160.5|25.0|10000.000|14.324|28.648|-14.324, Type=Medium+Weapon+Missile,"
         "Coalition=Allies,Color=Orange,Name=AIM-9X,ShortName=AIM-9X    Tar=0    State=1.0    "
         "Guide=1,Mach=1.5\n"},
        {"ZUV: AoA and AoSS in radians, speed as IAS",
         [&] {
             std::string o;
             MissileAgent& m = s.fly(s.mid(1, 1), 2, 2);
             // The caller chooses the id, which appears at the front and again in the test field.
             // The T angles are in degrees, 14.324 and 28.648 for 0.25 and 0.5 radians, but AoA
             // and AoSS stay in radians. State is written as 1 here and as 1.0 in the ACMI line.
             acmi::append_zuv_missile(o, s.fighter(1), m, 2001, kFile);
             return o;
         },
         "2001,T=160.5|25.0|10000.000|14.324|28.648|-14.324, Type=Medium+Weapon+Missile,"
         "Coalition=Allies,Color=Cyan,Name=AIM-120C,State=1,Mach=1.500,IAS=500.250,AoA=0.500,"
         "AoSS=0.250,GForce=-0.000,test=2001\n"},
        {"live ACMI missile line equals the file's",
         [&] {
             std::string o;
             MissileAgent& m = s.fly(s.mid(1, 1), 2, 2);
             acmi::append_acmi_missile(o, s.fighter(1), m, 2001, kLive);
             return o;
         },
         "2001,T=160.5|25.0|10000.000|14.324|28.648|-14.324, Type=Medium+Weapon+Missile,"
         "Coalition=Allies,Color=Cyan,Name=AIM-120C,ShortName=AIM-120C    Tar=2    State=1.0    "
         "Guide=2,Mach=1.5\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

// Three calls fill one string, which also shows that each line brings its own newline. State is 1
// for a living fighter and 2 for the destroyed one. The last line uses the live style and differs
// in form just by the blank before Type.
TEST(AcmiLines, ZuvAircraftLines) {
    Scene s;
    std::string o;
    acmi::append_zuv_aircraft(o, s.fighter(0), kFile);
    acmi::append_zuv_aircraft(o, s.fighter(2), kFile);
    acmi::append_zuv_aircraft(o, s.fighter(3), kLive);
    EXPECT_EQ(o,
              "1,T=160.1|24.8976763|10000.000|-0.000|2.500|2.675,Type=Air+FixedWing,Coalition=Allies,"
              "Color=Blue,Name=F-16,State=1,Mach=0.800,IAS=250.000,AoA=3.250,AoSS=-0.500,GForce=1.000,"
              "test=1\n"
              "3,T=160.3|24.8976763|10000.000|-0.000|2.500|2.675,Type=Air+FixedWing,Coalition=Allies,"
              "Color=Red,Name=Su-27,State=2,Mach=0.800,IAS=250.000,AoA=3.250,AoSS=-0.500,GForce=1.000,"
              "test=3\n"
              "4,T=160.4|24.8976763|10000.000|-0.000|2.500|2.675, Type=Air+FixedWing,Coalition=Allies,"
              "Color=Orange,Name=Su-27,State=1,Mach=0.800,IAS=250.000,AoA=3.250,AoSS=-0.500,"
              "GForce=1.000,test=4\n");
}

// The live line repeats Name and puts PitchRate and load inside ShortName. These oddities are part
// of the expected bytes, so tidying them up would break this test. The fully combat style still
// drops just the radar fields.
TEST(AcmiLines, LiveAircraftLine) {
    Scene s;
    const std::string live_pos = "T=160.1|24.8976763|10000.000|-0.000|2.500|2.675";
    EXPECT_EQ(acmi_aircraft(s, 0, kLive),
              "1," + live_pos +
                  ", Type=Air+FixedWing,Coalition=Allies,Color=Blue,Name=F-16,Name=F-16,Mach=0.800,"
                  "ShortName=F-16  0  3.00   PitchRate=0.0   load=1.0" + kRadar + "\n");
    EXPECT_EQ(acmi_aircraft(s, 0, kLiveFully),
              "1," + live_pos +
                  ", Type=Air+FixedWing,Coalition=Allies,Color=Blue,Name=F-16,Name=F-16,Mach=0.800,"
                  "ShortName=F-16  0  3.00   PitchRate=0.0   load=1.0\n");
}

TEST(AcmiLines, LiveLinesDifferFromTheFileOnlyAsListed) {
    // The live ACMI aircraft line is the file's line with the blank of the type piece, the
    // altitude in three decimals, Name twice and the two rates in ShortName; nothing else.
    Scene s;
    // The expected live line is made from the file line by a few named edits. An unplanned
    // difference between the two styles therefore fails here, even if both tables above were
    // changed to match it.
    std::string file = acmi_aircraft(s, 1, kFile), live = acmi_aircraft(s, 1, kLive);
    // This replaces the first match. A missing pattern counts as a failure, so an edit that no
    // longer applies cannot pass unnoticed.
    auto replace = [](std::string t, const std::string& a, const std::string& b) {
        const auto p = t.find(a);
        EXPECT_NE(p, std::string::npos) << a;
        if (p != std::string::npos) t.replace(p, a.size(), b);
        return t;
    };
    std::string expect = replace(file, "|10000.0|", "|10000.000|");
    expect = replace(expect, ",Type=", ", Type=");
    expect = replace(expect, ",Name=F-16,", ",Name=F-16,Name=F-16,");
    // 2.67 is the health of fighter 1, so this pattern depends on the fighter chosen above.
    expect = replace(expect, "  2.67,", "  2.67   PitchRate=0.0   load=1.0,");
    EXPECT_EQ(live, expect);

    std::string zfile, zlive;
    acmi::append_zuv_aircraft(zfile, s.fighter(1), kFile);
    acmi::append_zuv_aircraft(zlive, s.fighter(1), kLive);
    // For ZUV the blank before Type is the whole difference, since its file line already has three
    // decimals in the altitude.
    EXPECT_EQ(zlive, replace(zfile, ",Type=", ", Type="));
}

// Side 0 takes its colour from the parity of the index, side 1 from the parity of the index less
// num_blue. That difference can be negative: 2 - 3 is -1, and in C++ -1 % 2 is -1, so a test for a
// remainder of 1 would take it for even and give Red instead of Orange.
TEST(AcmiLines, ColourRule) {
    Scene s;
    struct Case {
        const char* name;
        int fighter, side, num_blue;
        const char* expected;
    } cases[] = {
        {"blue even", 0, 0, 2, "Blue"},   {"blue odd", 1, 0, 2, "Cyan"},
        {"red first", 2, 1, 2, "Red"},    {"red second", 3, 1, 2, "Orange"},
        {"num_blue 1: 2 is odd", 2, 1, 1, "Orange"}, {"num_blue 3: 2 - 3 is odd", 2, 1, 3, "Orange"},
        {"num_blue 4: 3 - 4 is odd", 3, 1, 4, "Orange"}, {"num_blue 5: 3 - 5 is even", 3, 1, 5, "Red"},
        {"side 0 at a red index", 3, 0, 2, "Cyan"},
    };
    for (const auto& c : cases) {
        // Each row sets the side itself, so what an earlier row left on the shared scene does not
        // matter.
        s.fighter(c.fighter).side = c.side;
        EXPECT_STREQ(acmi::colour(s.fighter(c.fighter), c.num_blue), c.expected) << c.name;
    }
}

// The time is written with all the digits its double needs. 0.01 * 70 is 0.7000000000000001 in
// binary arithmetic, while 70 / 100.0 would print 0.7, so the product must not be rewritten as a
// division.
TEST(AcmiLines, TimeLines) {
    struct Case {
        long ticks;
        const char* expected;
    } cases[] = {{0, "#0.0\n"}, {10, "#0.1\n"}, {70, "#0.7000000000000001\n"}, {290, "#2.9\n"},
                 {140, "#1.4000000000000001\n"}};
    for (const auto& c : cases) {
        std::string o;
        acmi::append_time_line(o, 0.01 * double(c.ticks));
        EXPECT_EQ(o, c.expected) << c.ticks;
    }
}

// Reduces a frame to its ids, so that a test can check the order without the contents. Each line,
// the last one included, has to end in a newline, since the next search starts just after it.
std::vector<std::string> first_fields(const std::string& frame) {
    std::vector<std::string> ids;
    size_t p = 0;
    while (p < frame.size()) {
        const size_t e = frame.find('\n', p);
        const std::string line = frame.substr(p, e - p);
        // The time line has no comma, so find gives npos and the whole line is kept, as in #0.1.
        ids.push_back(line.substr(0, line.find(',')));
        p = e + 1;
    }
    return ids;
}

// Missiles follow their carrier in slot order, and just those with state 1 get a line. Slot 1 of
// fighter 0 has hit, so its ids go from 100 to 102: an id belongs to the slot and is not
// renumbered.
TEST(AcmiLines, FrameOrderMissilesFollowTheirCarrier) {
    Scene s;
    s.fly(s.close(0, 0), 2, 1);
    s.fly(s.close(0, 2), 2, 1);
    s.fly(s.mid(2, 1), 0, 2);
    s.close(0, 1).state = Num(2.0);  // hit: no line
    s.close(1, 0).state = Num(4.0);  // lost: no line
    s.close(3, 0).state = Num(0);    // on the rail
    const std::vector<std::string> order = {"#0.1", "1", "100", "102", "2", "3", "3001", "4"};
    std::string acmi_frame, zuv_frame;
    acmi::append_acmi_frame(acmi_frame, s.world(), 0.1, kFile);
    // The ZUV frame is built in the live style and the ACMI frame in the file style, and both must
    // give the same order.
    acmi::append_zuv_frame(zuv_frame, s.world(), 0.1, kLive);
    EXPECT_EQ(first_fields(acmi_frame), order);
    EXPECT_EQ(first_fields(zuv_frame), order);
}

TEST(AcmiLines, NoMissileInFlightGivesOneLinePerFighter) {
    Scene s;
    std::string f;
    acmi::append_acmi_frame(f, s.world(), 0.0, kFile);
    EXPECT_EQ(first_fields(f), (std::vector<std::string>{"#0.0", "1", "2", "3", "4"}));
}

// The text is kept up to and including its last newline, so a half-written line is dropped.
// Without a newline nothing is left, and an empty text stays empty.
TEST(AcmiLines, CutToLastLine) {
    struct Case {
        std::string in, out;
    } cases[] = {{"a\nb\npartial", "a\nb\n"}, {"partial", ""}, {"a\n", "a\n"}, {"", ""}};
    // The loop takes a copy because the function shortens its argument in place.
    for (auto c : cases) {
        acmi::cut_to_last_line(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

}  // namespace
