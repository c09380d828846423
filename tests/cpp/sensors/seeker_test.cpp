// The missile seeker: settings by mode, the states that search, who is listed, the inclusive
// window, the missile's attitude against the fighter's, and the seeker without settings.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "common/errors.h"
#include "sensor_scene.h"

using namespace sensors_test;

namespace {

// One representable step under v, for limits that must just exclude v.
double below(double v) { return std::nextafter(v, -std::numeric_limits<double>::infinity()); }

TEST(SeekerSettings, ChosenByMode) {
    Scene s;
    // Six different values, so that a seeker reading the wrong mode's field, or swapping vertical
    // and horizontal, fails the comparison.
    s.data->missile_close_seeker_range = 11000;
    s.data->missile_close_seeker_vertical = 31;
    s.data->missile_close_seeker_horizontal = 32;
    s.data->missile_mid_seeker_range = 21000;
    s.data->missile_mid_seeker_vertical = 41;
    s.data->missile_mid_seeker_horizontal = 42;
    struct Case {
        int mode;
        double range, vertical, horizontal;
    };
    for (const Case& c : {Case{1, 11000, 31, 32}, Case{2, 21000, 41, 42}}) {
        SCOPED_TRACE(c.mode);
        const Seeker k(*s.data, c.mode);
        // guide_mode starts at 0 for either mode; it does not repeat the mode given to the
        // constructor.
        EXPECT_EQ(k.guide_mode, 0);
        EXPECT_EQ(double(*k.seeker_range), c.range);
        EXPECT_EQ(double(*k.seeker_vertical_beam_width), c.vertical);
        EXPECT_EQ(double(*k.seeker_horizontal_beam_width), c.horizontal);
        EXPECT_TRUE(k.target_list.empty());
    }
    for (int mode : {0, 3, -1}) {
        const Seeker k(*s.data, mode);
        // The three settings can be unset, and for any of these modes none may be set; a single
        // one with a value makes the whole expression true and fails the check.
        EXPECT_FALSE(k.seeker_range || k.seeker_vertical_beam_width || k.seeker_horizontal_beam_width);
    }
}

// Fighter 0's first short-range missile, 10 km up at the origin, nose north; enemies ahead.
struct SeekerScene : Scene {
    // Seen from the missile, enemy 2 is about 3041 m away and 9.5 degrees to the right, enemy 3
    // about 5025 m away and 5.7 degrees to the left. Both are within the default window, so an
    // unchanged scene gives {2, 3}.
    SeekerScene() {
        place(0, {0, 0, -10000});
        place(1, {2000, 0, -10000});   // team-mate ahead
        place(2, {3000, 500, -10000});  // enemy ahead
        place(3, {5000, -500, -10000}); // enemy ahead
        // The missile starts at the launcher's own position, in state 1.0, which is in flight.
        put_missile(missile(), {0, 0, -10000}, 1.0);
    }
    MissileAgent& missile() { return *f(0).missiles_close[0]; }
    Seeker& seeker() { return missile().seeker; }
    // Fighter 0 goes in as the launcher: its side decides who is an enemy, while the view is taken
    // from the missile.
    void search() { seeker().explore_function(missile(), f(0), all()); }
};

TEST(SeekerSearch, StatesThatSearch) {
    struct Case {
        const char* name;
        double state;
        Ints expected;
    };
    // States 0 and 1 search; 2 and 4 leave the lists empty even with both enemies in view.
    const Case cases[] = {
        {"on the rail", 0.0, {2, 3}},
        {"in flight", 1.0, {2, 3}},
        {"hit", 2.0, {}},
        {"lost", 4.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeekerScene s;
        s.missile().state = Num(c.state);
        // One old entry in each of the four lists, so they start with equal lengths. A state that
        // does not search must clear all four, or they would no longer match index by index.
        s.seeker().target_list = {1};
        s.seeker().target_pitch_list = {1.0};
        s.seeker().target_yaw_list = {1.0};
        s.seeker().target_distance_list = {1.0};
        const auto held = s.seeker().target_list.shared();
        s.search();
        EXPECT_EQ(s.seeker().target_list.items(), c.expected);
        // The search refills the same storage in every state, so a handle taken earlier stays
        // current.
        EXPECT_EQ(s.seeker().target_list.shared(), held);
        expect_consistent(s.seeker());
    }
}

// On the rail the seeker looks from its dataout record, not from the launcher.
TEST(SeekerSearch, OnTheRailFromItsOwnRecord) {
    SeekerScene s;
    s.missile().state = Num(0);
    // The launcher and the missile are set far apart so that the two possible viewpoints give
    // different distances to enemy 2, 25000 m and 5000 m.
    put_missile(s.missile(), {20000, 0, -10000}, 0.0);  // 20 km north of the launcher
    s.place(2, {25000, 0, -10000});
    s.search();
    // Enemy 3 stays at 5000 m north, now about 15 km behind the missile, so it drops out although
    // it is ahead of the launcher.
    ASSERT_EQ(s.seeker().target_list.items(), Ints{2});  // 5 km from the missile, 25 from fighter 0
    ASSERT_EQ(s.seeker().target_distance_list.size(), 1u);
    // A tolerance is needed because the local metres pass through latitude and longitude before
    // the distance is computed.
    EXPECT_NEAR(s.seeker().target_distance_list[0], 5000, 1e-3);
}

TEST(SeekerSearch, WhoIsNeverListed) {
    struct Case {
        const char* name;
        std::function<void(SeekerScene&)> setup;
        Ints expected;
    };
    // A dead launcher does not stop its missile: enemies 2 and 3 are still listed, whereas a radar
    // whose observer is dead lists nobody. The launcher is left out even when it flies 1000 m
    // ahead of the missile, and fighter 1 appears only once the launcher's side changes.
    const Case cases[] = {
        {"two enemies ahead, ascending", [](SeekerScene&) {}, {2, 3}},
        {"the launcher itself ahead", [](SeekerScene& s) { s.place(0, {1000, 0, -10000}); }, {2, 3}},
        {"dead enemy", [](SeekerScene& s) { s.kill(2); }, {3}},
        {"enemy dead astern", [](SeekerScene& s) { s.place(3, {-2000, 0, -10000}); }, {2}},
        {"dead launcher: live enemies still listed", [](SeekerScene& s) { s.kill(0); }, {2, 3}},
        {"launcher turned red: the old team-mate is the enemy",
         [](SeekerScene& s) { s.f(0).side = 1; }, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeekerScene s;
        c.setup(s);
        s.search();
        EXPECT_EQ(s.seeker().target_list.items(), c.expected);
        expect_consistent(s.seeker());
    }
}

TEST(SeekerSearch, EntriesDescribeTheirEnemy) {
    SeekerScene s;
    s.search();
    ASSERT_EQ(s.seeker().target_list.items(), (Ints{2, 3}));
    // The expected values come from the missile's own record through the same bearing function,
    // which is why exact equality can be asked for below.
    const Observer eye = Observer::of(s.missile().dataout);
    for (std::size_t k = 0; k < 2; ++k) {
        // Position k in the pitch, yaw and distance lists belongs to the enemy at position k of
        // target_list: 0 is enemy 2 and 1 is enemy 3.
        const Contact c = _solve_ele_azi_dis(eye, GeoPoint::of(*s.f(2 + int(k)).fc_data));
        EXPECT_EQ(s.seeker().target_pitch_list[k], c.ele);
        EXPECT_EQ(s.seeker().target_yaw_list[k], c.azi);
        EXPECT_EQ(s.seeker().target_distance_list[k], c.dis);
    }
}

TEST(SeekerSearch, EveryBoundInclusive) {
    using Set = std::function<void(Seeker&, const Contact&, bool)>;
    struct Case {
        const char* name;
        // Sets one limit to the measured value, or one double below it, and leaves the other two
        // at their defaults.
        Set set;
    };
    const Case cases[] = {
        {"range", [](Seeker& k, const Contact& c, bool at) { k.seeker_range = at ? c.dis : below(c.dis); }},
        {"elevation",
         [](Seeker& k, const Contact& c, bool at) {
             k.seeker_vertical_beam_width = at ? std::fabs(c.ele) : below(std::fabs(c.ele));
         }},
        {"azimuth",
         [](Seeker& k, const Contact& c, bool at) {
             k.seeker_horizontal_beam_width = at ? std::fabs(c.azi) : below(std::fabs(c.azi));
         }},
    };
    for (const Case& c : cases) {
        for (bool at : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (at ? " at the bound" : " just beyond"));
            SeekerScene s;
            // With enemy 3 dead the result can only be {2} or empty, so it depends on the limit
            // under test alone.
            s.kill(3);
            put_missile(s.missile(), {0, 0, -10000}, 1.0, -0.3, 0.1, 0.2);
            // The limit has to equal, to the last bit, the value the search computes, so the
            // bearing is taken from the same two records after the missile has its final attitude.
            const Contact b =
                _solve_ele_azi_dis(Observer::of(s.missile().dataout), GeoPoint::of(*s.f(2).fc_data));
            c.set(s.seeker(), b, at);
            s.search();
            EXPECT_EQ(s.seeker().target_list.items(), at ? Ints{2} : Ints{});
        }
    }
}

// A missile with the fighter's position, roll and pitch in radians and minus its yaw in
// radians sees every target where the fighter's radar does.
TEST(SeekerSearch, MissileAttitudeMatchesTheFighters) {
    SeekerScene s;
    // Degrees, as the fighter's record uses. The missile's record takes radians and the opposite
    // yaw sign, so 37 becomes about -0.646, while pitch 12 becomes about 0.209 and roll -25 about
    // -0.436.
    const double yaw = 37, pitch = 12, roll = -25;
    s.place(0, {0, 0, -10000}, yaw, pitch, roll);
    s.place(2, {3000, 2500, -10500});
    s.place(3, {4000, 1000, -9000});
    const OutMsg& o = *s.f(0).fc_data;
    MissileDataOut& d = s.missile().dataout;
    // The position is copied from the fighter's record instead of being placed again, so both
    // observers stand at identical coordinates and the distances below can be compared exactly.
    d.M_LATITUDE = o.fLatitude;
    d.M_LONGITUDE = o.fLongitude;
    d.M_ALTITUDE = o.fAltitude;
    d.M_YAW = -yaw * kDegToRad;
    d.M_PITCH = pitch * kDegToRad;
    d.M_ROLL = roll * kDegToRad;
    // The radar's window made the seeker's: both list the same enemies.
    Radar& r = s.radar(0);
    r.radar_range = *s.seeker().seeker_range;
    r.radar_vertical_beam_width = *s.seeker().seeker_vertical_beam_width;
    r.radar_horizontal_beam_width = *s.seeker().seeker_horizontal_beam_width;
    s.search();
    r.explore_function(s.f(0), s.all());
    ASSERT_EQ(s.seeker().target_list.items(), (Ints{2, 3}));
    EXPECT_EQ(s.radar(0).radar_list.items(), (Ints{2, 3}));
    for (std::size_t k = 0; k < 2; ++k) {
        const Contact c = s.bearing(0, 2 + int(k));
        // The angles get a small tolerance because the missile's attitude went through a
        // conversion to radians, which rounds.
        EXPECT_NEAR(s.seeker().target_pitch_list[k], c.ele, 1e-9);
        EXPECT_NEAR(s.seeker().target_yaw_list[k], c.azi, 1e-9);
        EXPECT_EQ(s.seeker().target_distance_list[k], c.dis);
    }
}

TEST(SeekerSearch, NanBearingIsNotListed) {
    SeekerScene s;
    // The altitude is enough to spoil the bearing. Enemy 3 comes later in the list and must still
    // be found.
    s.f(2).fc_data->fAltitude = std::numeric_limits<double>::quiet_NaN();
    s.search();
    EXPECT_EQ(s.seeker().target_list.items(), Ints{3});
}

// Built with a mode other than 1 or 2 the seeker has no settings: its search fails at its
// first candidate with its lists empty, and does not fail while there is none.
TEST(SeekerSearch, NoSettingsFailAtTheFirstCandidate) {
    struct Case {
        const char* name;
        std::function<void(SeekerScene&)> setup;
        bool raises;
    };
    // A living team-mate is enough to raise the error, so the settings are needed before the side
    // is considered. The launcher and the dead do not count as candidates, and a missile that has
    // hit returns without looking at anyone.
    const Case cases[] = {
        {"live candidates, in flight", [](SeekerScene&) {}, true},
        {"live candidates, on the rail", [](SeekerScene& s) { s.missile().state = Num(0); }, true},
        {"only a team-mate alive", [](SeekerScene& s) { s.kill(2), s.kill(3); }, true},
        {"nobody but the launcher alive", [](SeekerScene& s) { s.kill(1), s.kill(2), s.kill(3); }, false},
        {"missile hit", [](SeekerScene& s) { s.missile().state = Num(2.0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeekerScene s;
        c.setup(s);
        s.seeker() = Seeker(*s.data, 3);
        // Planted after the seeker is replaced, since the assignment above would overwrite it. The
        // list must end up empty in every case, so the clearing has to happen before the settings
        // are read.
        s.seeker().target_list = {3};
        if (c.raises) {
            try {
                s.search();
                FAIL() << "no error";
            } catch (const AttributeError& e) {
                EXPECT_STREQ(e.what(), "'Seeker' object has no attribute 'seeker_range'");
            }
        } else {
            EXPECT_NO_THROW(s.search());
        }
        EXPECT_TRUE(s.seeker().target_list.empty());
        expect_consistent(s.seeker());
    }
}

TEST(SeekerSearch, EntryThatIsNoAircraft) {
    SeekerScene s;
    // The launcher is passed over, enemy 2 is listed, and the null entry raises before enemy 3 is
    // reached, which leaves {2}.
    std::vector<FighterAgent*> entries{&s.f(0), &s.f(2), nullptr, &s.f(3)};
    const std::vector<std::string> names{"", "", "str", ""};
    try {
        s.seeker().explore_function(s.missile(), s.f(0), FighterList(entries, &names));
        FAIL() << "no error";
    } catch (const AttributeError& e) {
        // The missing attribute is `index`, where the radar's search reports `combat_data` for the
        // same kind of entry.
        EXPECT_STREQ(e.what(), "'str' object has no attribute 'index'");
    }
    EXPECT_EQ(s.seeker().target_list.items(), Ints{2});
    // The entry for enemy 2 has to be complete in all the lists, even though the search ended with
    // an error.
    expect_consistent(s.seeker());
}

}  // namespace
