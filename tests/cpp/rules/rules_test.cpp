// Match rules, scenario configuration and the score board, on hand-built worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/errors.h"
#include "config/ScenarioCfg.h"
#include "env/ScoreBoard.h"
#include "geo/GeoFrames.h"
#include "rules/GameSet.h"
#include "world/BattleSpace.h"

using namespace skyrook;

// Negative numbers count from the end of the two presets, so -1 selects the same one as 1 and -2
// the same one as 0. The accepted range is therefore -2 to 1, and the two throws at the end probe
// the first value beyond each end.
TEST(GameSet, PresetsAndIndexing) {
    struct Case { long n; const char* name; int close, mid, range, beam, area, dis; };
    for (const Case& c : {Case{0, "WVR", 4, 0, 40000, 30, 50000, 60000},
                          Case{1, "BVR", 2, 4, 120000, 60, 100000, 70000},
                          Case{-1, "BVR", 2, 4, 120000, 60, 100000, 70000},
                          Case{-2, "WVR", 4, 0, 40000, 30, 50000, 60000}}) {
        GameSet g(c.n);
        EXPECT_EQ(g.course.name, c.name);
        EXPECT_EQ(g.course.missile_close, c.close);
        EXPECT_EQ(g.course.missile_mid, c.mid);
        EXPECT_EQ(g.radar_range, c.range);
        EXPECT_EQ(g.radar_vertical_beam_width, c.beam);
        EXPECT_EQ(g.radar_horizontal_beam_width, c.beam);
        EXPECT_EQ(g.course.area_size, c.area);
        EXPECT_EQ(g.course.init_dis, c.dis);
        EXPECT_EQ(g.visibility_range, 5000);
        EXPECT_EQ(g.step_size, 0.1);
        EXPECT_EQ(g.len_max, 60000);
    }
    EXPECT_THROW(GameSet(2), std::out_of_range);
    EXPECT_THROW(GameSet(-3), std::out_of_range);
}

TEST(InitialData, NegativeSideCountsAreRefusedWhereTheConfigurationIsBuilt) {
    // The two counts add up to 1, 2 and 1, so a check of the total alone would let these rows
    // through. Each side has to be checked, and the message must name the offending one with its
    // value.
    for (auto [blue, red, named] : {std::tuple{-1, 2, "num_blue = -1"}, std::tuple{-3, 5, "num_blue = -3"},
                                    std::tuple{2, -1, "num_red = -1"}}) {
        GameSet rules(0);
        rules.num_blue = blue;
        rules.num_red = red;
        try {
            InitialData d(rules, {0, 0, 0, 0});
            ADD_FAILURE() << named;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
    auto d = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
    d->num_red = -1;  // set afterwards in C++: the world refuses it before building anything
    EXPECT_THROW(World{d}, ValueError);
}

// A configuration that cannot work is refused by the world, naming the setting and the value:
// the scalar rules when the world is built, the start state at each round start, which then
// leaves the round as it was.
struct UnworkableCase {
    const char* name;
    bool at_reset;  // refused by World::reset (else by the construction)
    void (*change)(InitialData&);
    const char* message;
};

class Unworkable : public ::testing::TestWithParam<UnworkableCase> {};

TEST_P(Unworkable, IsRefusedNamingTheSettingAndTheValue) {
    const UnworkableCase& c = GetParam();
    auto d = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
    std::unique_ptr<World> w;
    if (c.at_reset) {  // a round under way, which a completed reset would start again
        w = std::make_unique<World>(d);
        w->reset();
        w->time_count = 7;
        w->out_member(0).fLatitude = 1.5;
    }
    c.change(*d);
    try {
        if (w)
            w->reset();
        else
            World built(d);
        ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    if (w) {  // the round goes on as it was
        EXPECT_EQ(w->time_count, 7);
        EXPECT_EQ(w->fighters[0]->fc_data->fLatitude, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    InitialData, Unworkable,
    ::testing::Values(
        UnworkableCase{"OneBlueFighter", false, [](InitialData& d) { d.num_blue = 1; },
                       "num_blue = 1: a side has exactly 2 fighters"},
        UnworkableCase{"ThreeRedFighters", false, [](InitialData& d) { d.num_red = 3; },
                       "num_red = 3: "},
        UnworkableCase{"OriginNaN", false, [](InitialData& d) { d.originLatitude = std::nan(""); },
                       "originLatitude = nan: the origin of the local frame must be finite"},
        UnworkableCase{"OriginInfinite", false,
                       [](InitialData& d) { d.originLongitude = -std::numeric_limits<double>::infinity(); },
                       "originLongitude = -inf: "},
        UnworkableCase{"RadarRangeNaN", false, [](InitialData& d) { d.radar_range = Num(std::nan("")); },
                       "radar_range = nan: a range must be a number of metres, not NaN"},
        UnworkableCase{"SeekerHalfAngleNaN", false,
                       [](InitialData& d) { d.missile_close_seeker_vertical = Num(std::nan("")); },
                       "missile_close_seeker_vertical = nan: a half-angle"},
        UnworkableCase{"HitDistanceNaN", false, [](InitialData& d) { d.missile_dis = Num(std::nan("")); },
                       "missile_dis = nan: a hit distance must be a number of metres"},
        UnworkableCase{"OriginBeyondThePole", false, [](InitialData& d) { d.originLatitude = 90.5; },
                       "originLatitude = 90.5: a latitude lies within -90 to 90 degrees"},
        UnworkableCase{"OriginPastTheDateLine", false, [](InitialData& d) { d.originLongitude = -181; },
                       "originLongitude = -181.0: a longitude lies within -180 to 180 degrees"},
        UnworkableCase{"NegativeRack", false, [](InitialData& d) { d.missiles_max_mid = -1; },
                       "missiles_max_mid = -1: a rack cannot hold a negative number of missiles"},
        UnworkableCase{"RackAboveTheLimit", false, [](InitialData& d) { d.missiles_max_close = 65; },
                       "missiles_max_close = 65 is above the rack limit of 64"},
        UnworkableCase{"NoCoolDown", false, [](InitialData& d) { d.missile_close_cd = 0; },
                       "missile_close_cd = 0: a launch cool-down must last at least one tick"},
        UnworkableCase{"NegativeCoolDown", false, [](InitialData& d) { d.missile_mid_cd = -300; },
                       "missile_mid_cd = -300: "},
        UnworkableCase{"StartPositionNaN", true, [](InitialData& d) { d.NED[2][1] = std::nan(""); },
                       "NED[2][1] = nan: a start position must be finite"},
        UnworkableCase{"StartHeadingInfinite", true,
                       [](InitialData& d) { d.orientation[3] = std::numeric_limits<double>::infinity(); },
                       "orientation[3] = inf: "},
        UnworkableCase{"StartMachNaN", true, [](InitialData& d) { d.ma[0] = std::nan(""); },
                       "ma[0] = nan: a start Mach number must be finite"},
        UnworkableCase{"StartFuelNaN", true, [](InitialData& d) { d.FuelKg[1] = std::nan(""); },
                       "FuelKg[1] = nan: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialData, RangesMayBeInfiniteOrNegativeAndUnusedEntriesAreNotRead) {
    auto d = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
    d->radar_range = Num(std::numeric_limits<double>::infinity());
    d->visibility_range = Num(-1.0);
    d->ma.push_back(std::nan(""));  // a fifth entry: no fighter reads it
    World w(d);
    w.reset();
    for (const auto& f : w.fighters) EXPECT_TRUE(f->combat_data->survive_info);
    EXPECT_EQ(w.fighters[0]->radar_ref().radar_range.value, d->radar_range.value);
}

// A preset whose values a run script may change between two uses of the rules.
struct ChangingCourse : CourseSource {
    CoursePreset preset = CoursePreset::WVR();
    // Mutable because read() is const but still has to count its calls. read() hands out a copy,
    // so a later change to preset is seen only by the next read.
    mutable int reads = 0;
    CoursePreset read() const override {
        ++reads;
        return preset;
    }
};

// The offset of 2500 m east is treated as an arc of the starting distance. For course 0 the angle
// is 2500 / 60000 = 0.0416667 rad = 2.387324 degrees, and the north distance is 60000 *
// cos(0.0416667) = 59947.92. Course 1 does the same with 70000.
TEST(InitialData, WorkedGeometry) {
    struct Case { long course; double dis_N, d; };
    for (const Case& c : {Case{0, 59947.92, 2.387324}, Case{1, 69955.36, 2.046278}}) {
        InitialData d(GameSet(c.course), {0, 0, 0, 0});
        EXPECT_NEAR(d.NED[0][0], c.dis_N, 0.005);
        EXPECT_EQ(d.NED[0][1], 2500.0);
        EXPECT_EQ(d.NED[0][2], -10000.0);
        EXPECT_EQ(d.NED[2][0], -d.NED[0][0]);
        EXPECT_EQ(d.NED[1][1], -2500.0);
        EXPECT_EQ(d.NED[3][1], -2500.0);
        // Fighter 0 starts north and east of the origin, so its heading of about -177.6 degrees
        // points south and slightly west, back towards the middle. Fighter 3 starts south and west
        // and heads about 2.4 degrees, the mirror image.
        EXPECT_NEAR(d.orientation[0], c.d - 180, 1e-6);
        EXPECT_EQ(d.orientation[0] + d.orientation[1], 0.0);
        EXPECT_EQ(d.orientation[2], -d.orientation[3]);
        EXPECT_NEAR(d.orientation[3], c.d, 1e-6);
        // The size is checked first because the loop below would pass on an empty list.
        ASSERT_EQ(d.FuelKg.size(), 4u);
        for (double f : d.FuelKg) EXPECT_EQ(f, 2240.0);
        for (double m : d.ma) EXPECT_EQ(m, 0.8);
    }
}

// A world of four fighters whose flight states the tests place by hand.
class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        data = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
        data->fully_combat = true;
        world = std::make_unique<World>(data);
        board = std::make_unique<ScoreBoard>(*world, GameSet(0));
        for (auto& f : world->fighters) place(*f, 0, 200000, 10000);  // far outside
    }
    static void place(FighterAgent& f, double north, double east, double alt) {
        const auto lla = geo::ned_to_wgs84({north, east, -alt});
        put(f, lla[1], lla[0], lla[2]);
    }
    static void put(FighterAgent& f, double lat, double lon, double h) {
        f.fc_data->fLatitude = lat;
        f.fc_data->fLongitude = lon;
        f.fc_data->fAltitude = h;
    }
    FighterAgent& f(int i) { return *world->fighters[i]; }
    void steps(int n) { for (int i = 0; i < n; ++i) board->update(); }

    // Members are destroyed in reverse order, so the board goes before the world whose fighters it
    // reads. Keep this order of declaration.
    std::shared_ptr<InitialData> data;
    std::unique_ptr<World> world;
    std::unique_ptr<ScoreBoard> board;
};

// Each update adds 0.1 s to a running sum, and a full second moves from the sum to the
// whole-second clock. Ten additions of 0.1 give 0.9999999999999999 in double, so a bare comparison
// with 1 would count one step late; the tenth step must count.
TEST_F(BoardFixture, SoleOccupationCountsWholeSecondsAfterTenSteps) {
    place(f(0), 1000, 0, 5000);
    steps(9);
    EXPECT_EQ(board->blue_time, 0);
    steps(1);
    EXPECT_EQ(board->blue_time, 1);
    EXPECT_EQ(board->blue_time_mini, 0.0);
    // 10 + 289 = 299 steps make 29 whole seconds, just short of the limit of 30. The ten that
    // follow pass it at step 300 and end at 309, still 30.
    steps(289);
    EXPECT_EQ(board->blue_time, 29);
    EXPECT_FALSE(board->is_occupy_done);
    steps(10);
    EXPECT_EQ(board->blue_time, 30);
    EXPECT_TRUE(board->is_occupy_done);
    // Not latched: the other side's sole occupation clears it at once.
    place(f(0), 0, 200000, 5000);
    place(f(2), 0, 0, 5000);
    steps(1);
    EXPECT_EQ(board->blue_time, 0);
    EXPECT_FALSE(board->is_occupy_done);
    EXPECT_NEAR(board->red_time_mini, 0.1, 1e-15);
}

TEST_F(BoardFixture, ContestedPausesAndEmptyResets) {
    place(f(1), 1000, 0, 5000);
    // Fifteen steps leave one whole second on the clock and about 0.5 s in the sum, which the
    // contested step below must drop.
    steps(15);
    EXPECT_EQ(board->blue_time, 1);
    place(f(3), -1000, 0, 5000);
    steps(1);  // contested: sums dropped, clocks kept
    EXPECT_EQ(board->blue_time, 1);
    EXPECT_EQ(board->blue_time_mini, 0.0);
    place(f(3), 0, 200000, 5000);
    // Nine steps add 0.9 s. Had the earlier 0.5 s survived the contested step, the clock would
    // already show 2 here.
    steps(9);
    EXPECT_EQ(board->blue_time, 1);
    steps(1);
    EXPECT_EQ(board->blue_time, 2);
    place(f(1), 0, 200000, 5000);
    steps(1);  // empty
    EXPECT_EQ(board->blue_time, 0);
    EXPECT_EQ(board->red_time, 0);
}

TEST_F(BoardFixture, AreaBoundsAreInclusiveAndTheDeadNeverOccupy) {
    // The probes lie 1 mm inside and 1 mm outside the 50000 m area size of this preset.
    place(f(0), 49999.999, 0, 5000);
    EXPECT_TRUE(board->_is_occupy(f(0)));
    place(f(0), 50000.001, 0, 5000);
    EXPECT_FALSE(board->_is_occupy(f(0)));
    // The ceiling: the height above the origin's level (bounds inclusive up to rounding).
    f(0).fc_data->fLatitude = geo::kOriginLat;
    // Directly over the origin the horizontal distance is zero, so only the height can decide the
    // next results.
    f(0).fc_data->fLongitude = geo::kOriginLon;
    f(0).fc_data->fAltitude = 19999.999;
    EXPECT_TRUE(board->_is_occupy(f(0)));
    f(0).fc_data->fAltitude = 20000.001;
    EXPECT_FALSE(board->_is_occupy(f(0)));
    f(0).fc_data->fAltitude = -3000;  // no floor
    EXPECT_TRUE(board->_is_occupy(f(0)));
    // The position is the one just accepted, so the changed result can come only from the survival
    // flag.
    f(0).combat_data->survive_info = false;
    EXPECT_FALSE(board->_is_occupy(f(0)));
}

// Scores are worked out afresh at each score_cal call, not added up: blue goes from 7 to 2 when
// the state changes from 3 to 1. Red 2 keeps the default be_effective_killed of 1 and so counts as
// a kill, while red 3 has it cleared and does not.
TEST_F(BoardFixture, ScoringOutcomes) {
    for (auto& fi : world->fighters) {
        fi->missiles_close_left = 4;
        fi->missiles_mid_left = 0;
    }
    // Red 2 shot down (counts for blue); red 3 died in a collision (no kill, not a survivor).
    f(2).combat_data->survive_info = false;
    f(2).combat_data->bloods = 0;
    f(3).combat_data->survive_info = false;
    f(3).combat_data->be_effective_killed = 0;
    f(3).combat_data->bloods = 0;
    auto t = board->tally(3);
    EXPECT_EQ(t.blue_shoot_num, 1);
    EXPECT_EQ(t.red_survive_num, 0);
    EXPECT_EQ(t.blue_survive_num, 2);
    EXPECT_TRUE(t.blue_win.value_or(false));
    board->score_cal(3);
    // 5 for the win and 2 for the single kill. The two blue survivors add nothing, as the result
    // table test confirms: two kills and two survivors there score 5 + 4 = 9.
    EXPECT_EQ(board->blue_score, 5 + 2);
    EXPECT_EQ(board->red_score, 0);
    board->score_cal(1);  // red wins whatever the counts
    EXPECT_EQ(board->red_score, 5);
    EXPECT_EQ(board->blue_score, 2);
    board->score_cal(4);  // neither clock at the limit: both lose
    EXPECT_EQ(board->blue_score, 2);
    EXPECT_EQ(board->red_score, 0);
    board->score_cal(7);
    EXPECT_EQ(board->blue_score, 2);
}

// Occupation time decides first, then total health, then missiles left. In the second row blue
// wins on 2 against 1 second despite less health and no missiles; in the third, red wins on health
// 3 against 2.5 although blue has all the missiles. A NaN compares false both ways, so the last
// row falls through to the missiles.
TEST_F(BoardFixture, TieBreakChain) {
    struct Case {
        long blue_time, red_time;
        double blue_hp, red_hp;
        int blue_missiles, red_missiles;
        const char* expect;  // "blue", "red", "tie"
    };
    for (const Case& c : {Case{0, 0, 3, 3, 4, 4, "tie"}, Case{2, 1, 1, 3, 0, 4, "blue"},
                          Case{0, 0, 2.5, 3, 4, 0, "red"}, Case{0, 0, 3, 3, 3, 4, "red"},
                          Case{0, 0, NAN, 3, 4, 0, "blue"}}) {  // a NaN health decides nothing
        board->blue_time = c.blue_time;
        board->red_time = c.red_time;
        // Only the first fighter of each side carries the row's values and the second gets zero,
        // so the side totals equal the numbers in the table.
        for (int i = 0; i < 4; ++i) {
            const bool blue = i < 2;
            f(i).combat_data->bloods = Num::real(i % 2 ? 0.0 : (blue ? c.blue_hp : c.red_hp));
            f(i).missiles_close_left = i % 2 ? 0 : (blue ? c.blue_missiles : c.red_missiles);
        }
        const auto t = board->tally(0);
        // A tie is looked for first, and "none" marks a tally that set no outcome, which fails
        // against each expected value.
        const std::string got = t.tie.value_or(false) ? "tie"
                                : t.blue_win.value_or(false) ? "blue"
                                : t.red_win.value_or(false) ? "red" : "none";
        EXPECT_EQ(got, c.expect);
    }
}

// Blue's health is 2.5 plus the default 3, giving 5.5, while red's integer zeros print as 0
// without a decimal part. Red still shows 4 missiles, because those of destroyed fighters stay in
// the total.
TEST_F(BoardFixture, ResultTableText) {
    for (auto& fi : world->fighters) fi->missiles_close_left = 2;
    f(0).combat_data->bloods = Num::real(2.5);
    f(2).combat_data->survive_info = false;
    f(2).combat_data->bloods = 0;
    f(3).combat_data->survive_info = false;
    f(3).combat_data->bloods = 0;
    board->blue_time = 12;
    const std::string text = board->score_cal(2);
    EXPECT_EQ(text,
              "      Result      Score    Kills    Survived    Air Dominance Endurance    Total HP"
              "    Missiles Left\n"
              "Blue  win             9        2           2                         12         5.5"
              "                4\n"
              "Red   lose            0        0           0                          0         0  "
              "                4");
}

// Totals of out-of-range values from a run script: no narrowing of a huge integer health to
// long, no int overflow in the missile count.
TEST_F(BoardFixture, HugeHealthAndMissileCountsTotalWithoutOverflow) {
    Num huge = Num::integer(0);
    // Writing value directly keeps the integer tag set by Num::integer, so the total must stay
    // tagged as an integer though it no longer fits one.
    huge.value = 1e20;  // an integer health beyond the range of long
    f(0).combat_data->bloods = huge;
    f(1).combat_data->bloods = 3;
    f(0).missiles_close_left = std::numeric_limits<int>::max();
    f(0).missiles_mid_left = std::numeric_limits<int>::max();
    f(1).missiles_close_left = 0;
    f(1).missiles_mid_left = 0;
    const auto t = board->tally(0);
    EXPECT_TRUE(t.blue_bloods.is_int);
    // Doubles near 1e20 are 16384 apart, so the added 3 is lost in rounding on both sides of this
    // comparison.
    EXPECT_EQ(t.blue_bloods.value, 1e20 + 3);
    // The 2L makes the product a long. The expected total, 2 * 2147483647 = 4294967294, is beyond
    // the range of int.
    EXPECT_EQ(t.blue_missiles, 2L * std::numeric_limits<int>::max());
    const std::string text = board->score_cal(0);
    EXPECT_NE(text.find("1e+20"), std::string::npos) << text;
    EXPECT_NE(text.find("4294967294"), std::string::npos) << text;
}

TEST(PlainTable, RowWithoutOneCellPerHeaderIsRefused) {
    const std::vector<std::string> headers{"a", "b", "c"};
    // One row is too short and the other too long for three headers. The valid row "y" comes first
    // in the table, so rows after the first must be checked as well.
    for (const std::vector<TableCell>& row :
         {std::vector<TableCell>{std::string("x")},
          std::vector<TableCell>{std::string("x"), 1L, 2.5, 3L}})
        EXPECT_THROW(format_plain_table(headers, {{std::string("y"), 1L, 2.0}, row}),
                     std::invalid_argument);
}

// A point whose horizontal distance from the origin is exactly `radius`, found by walking the
// altitude (whose effect on the horizontal distance is far below one unit in the last place)
// after a coarse placement on the circle.
static bool point_at_exact_distance(double radius, double bearing_deg, double alt, double& lat,
                                    double& lon, double& h) {
    // Bearings run clockwise from north, so the cosine gives the north part and the sine the east
    // part.
    const double b = bearing_deg * M_PI / 180.0;
    const auto lla = geo::ned_to_wgs84({radius * std::cos(b), radius * std::sin(b), -alt});
    lon = lla[0];
    lat = lla[1];
    auto dis = [&](double hh) {
        const auto ned = geo::wgs84ToNED(lat, lon, hh);
        return std::hypot(ned[0], ned[1]);
    };
    // Newton on the altitude for the coarse error, then a bounded walk for the exact value.
    h = lla[2];
    for (int i = 0; i < 4; ++i) {
        const double d0 = dis(h), d1 = dis(h + 1.0);
        // A flat difference would mean dividing by zero in the next line, so the search stops with
        // the altitude it has.
        if (d1 == d0) break;
        h += (radius - d0) / (d1 - d0);
    }
    const double step = 1e-9;
    // The walk alternates around the starting altitude: k = 0 and 1 try it unchanged, 2 and 3 try
    // 1e-9 m below and above, 4 and 5 try 2e-9 m, up to about 0.1 mm either way.
    for (int k = 0; k < 200000; ++k) {
        const double hk = h + (k % 2 ? 1 : -1) * step * (k / 2);
        if (dis(hk) == radius) {
            h = hk;
            return true;
        }
    }
    // With no exact hit the caller's assertion stops the test, instead of probing the bound with a
    // point that is merely close.
    return false;
}

// The height above the origin's level of a point, as the area test measures it.
static double height_of(double lat, double lon, double h) { return -geo::wgs84ToNED(lat, lon, h)[2]; }

// A point over a local north-east place whose height above the origin's level is exactly
// `height`. The height moves in steps of about 1e-9 m (the rounding of the earth-centred
// coordinates), far coarser than a unit in its last place, so a walk of the altitude alone
// rarely meets it: the search walks the latitude by units in its last place (a shift of about
// 4e-10 m that rounds those coordinates differently) and, at each, the altitude round the
// coarse placement.
static bool point_at_exact_height(double height, double north, double east, double& lat,
                                  double& lon, double& h) {
    const auto lla = geo::ned_to_wgs84({north, east, -height});
    lon = lla[0];
    double la = lla[1];
    for (int i = 0; i < 2000; ++i, la = std::nextafter(la, 90.0)) {
        for (int j = -20; j <= 20; ++j) {
            const double hj = lla[2] + j * 2e-10;
            if (height_of(la, lon, hj) == height) {
                lat = la;
                h = hj;
                return true;
            }
        }
    }
    return false;
}

TEST_F(BoardFixture, CeilingBoundProbedAtExactlyTheCeiling) {
    struct Case { const char* name; double north, east; };
    for (const Case& c : {Case{"over the origin", 0, 0}, Case{"30 km north-east", 21213, 21213},
                          Case{"49 km south", -49000, 0}}) {
        SCOPED_TRACE(c.name);
        double lat = 0, lon = 0, h = 0;
        ASSERT_TRUE(point_at_exact_height(20000.0, c.north, c.east, lat, lon, h));
        put(f(0), lat, lon, h);
        EXPECT_TRUE(board->_is_occupy(f(0)));
        // The nearest altitude further up whose height differs is outside.
        double up = h;
        for (int k = 0; k < 1000 && height_of(lat, lon, up) == 20000.0; ++k)
            up = std::nextafter(up, INFINITY);
        ASSERT_GT(height_of(lat, lon, up), 20000.0);
        ASSERT_LT(height_of(lat, lon, up), 20000.0 + 1e-6);
        f(0).fc_data->fAltitude = up;
        EXPECT_FALSE(board->_is_occupy(f(0)));
    }
}

// This board shares its rules through a pointer, so edits made after construction must take effect
// at the next call. At 30000 m the fighter is inside an area of 50000 and outside one of 20000,
// with no rebuild in between.
TEST_F(BoardFixture, SharedRulesAndTheirPresetAreReadAtEveryUse) {
    auto rules = std::make_shared<GameSet>(0);
    auto course = std::make_shared<ChangingCourse>();
    rules->course_source = course;
    ScoreBoard shared(*world, rules);
    place(f(0), 30000, 0, 5000);
    EXPECT_TRUE(shared._is_occupy(f(0)));
    course->preset.area_size = 20000;
    EXPECT_FALSE(shared._is_occupy(f(0)));
    course->preset.area_size = 50000;
    rules->occupy_time = 1;
    for (int i = 0; i < 10; ++i) shared.update();
    EXPECT_TRUE(shared.is_occupy_done);
    // Two _is_occupy calls and ten updates make 12 reads. Reading once for each of the four
    // fighters in an update would give 42.
    EXPECT_EQ(course->reads, 12);  // once per public call, not per fighter
    rules->win_score = 50;
    // Blue's clock has reached the shortened limit of 1 s, so state 4 now gives blue the win. It
    // has no kills, so its score is exactly the new win_score.
    shared.score_cal(4);
    EXPECT_EQ(shared.blue_score, 50);
}

TEST_F(BoardFixture, AreaBoundProbedAtExactlyTheAreaSize) {
    struct Case { const char* name; double bearing, alt; };
    for (const Case& c : {Case{"north", 0.0, 5000.0}, Case{"north-east", 45.0, 8000.0},
                          Case{"south-west", 225.0, 1000.0}}) {
        SCOPED_TRACE(c.name);
        double lat = 0, lon = 0, h = 0;
        ASSERT_TRUE(point_at_exact_distance(50000.0, c.bearing, c.alt, lat, lon, h));
        put(f(0), lat, lon, h);
        EXPECT_TRUE(board->_is_occupy(f(0)));
        // The nearest latitude further out whose distance differs is outside.
        double out_lat = lat;
        for (int k = 0; k < 1000; ++k) {
            out_lat = std::nextafter(out_lat, c.bearing < 90 ? 90.0 : -90.0);
            const auto ned = geo::wgs84ToNED(out_lat, lon, h);
            if (std::hypot(ned[0], ned[1]) != 50000.0) break;
        }
        const auto ned = geo::wgs84ToNED(out_lat, lon, h);
        ASSERT_GT(std::hypot(ned[0], ned[1]), 50000.0);
        ASSERT_LT(std::hypot(ned[0], ned[1]), 50000.0 + 1e-6);
        f(0).fc_data->fLatitude = out_lat;
        EXPECT_FALSE(board->_is_occupy(f(0)));
    }
}
