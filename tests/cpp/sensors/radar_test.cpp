// The radar's settings, round reset and contact search on hand-placed fighters: the inclusive
// window bounds, who is never listed, the live lists and the bad entries of a fighter list.
#include <cmath>
#include <ostream>
#include <functional>
#include <limits>
#include <string>

#include "common/errors.h"
#include "sensor_scene.h"

using namespace sensors_test;

namespace {

// The largest double smaller than v. A limit set to it leaves v outside by the smallest step a
// double can express.
double below(double v) { return std::nextafter(v, -std::numeric_limits<double>::infinity()); }

TEST(RadarSettings, CopiedOnceFromTheConfiguration) {
    struct Case {
        const char* name;
        int course;
        double range, beam;
    };
    // The courses differ in range and beam only; the visibility range and both alert ranges below
    // are expected to be the same in the two.
    for (const Case& c : {Case{"WVR", kWVR, 40000, 30}, Case{"BVR", kBVR, 120000, 60}}) {
        SCOPED_TRACE(c.name);
        Scene s(c.course);
        const Radar& r = s.radar(0);
        EXPECT_EQ(double(r.radar_range), c.range);
        EXPECT_EQ(double(r.radar_vertical_beam_width), c.beam);
        EXPECT_EQ(double(r.radar_horizontal_beam_width), c.beam);
        EXPECT_EQ(double(r.visibility_range), 5000);
        EXPECT_EQ(double(r.alert_range_missile_close), 10000);
        EXPECT_EQ(double(r.alert_range_missile_mid), 20000);

        // A later change of the configuration reaches new radars only.
        s.data->radar_range = 1;
        s.data->alert_range_missile_mid = 2;
        EXPECT_EQ(double(r.radar_range), c.range);
        EXPECT_EQ(double(r.alert_range_missile_mid), 20000);
        // Built from the same changed object, this radar reads 1 and 2 while r keeps its first
        // values, so the copy is taken at construction.
        const Radar fresh(*s.data);
        EXPECT_EQ(double(fresh.radar_range), 1);
        EXPECT_EQ(double(fresh.alert_range_missile_mid), 2);
    }
}

TEST(RadarReset, NewEmptyListsZeroCountsSettingsKept) {
    Scene s;
    Radar& r = s.radar(0);
    // Every list and count gets a non-default value first, so that an empty list or a zero further
    // down can only come from radar_reset.
    r.radar_list = {2};
    r.visibility_list = {3};
    r.AWACS_index = {1};
    r.AWACS_LLA = {Triple{1, 2, 3}};
    r.AWACS_vel = {Triple{4, 5, 6}};
    r.alert_radar = 1;
    r.alert_radar_pitch = {1.5};
    r.alert_radar_yaw = {2.5};
    r.alert_close_missile = 1;
    r.alert_close_pitch = {3.5};
    r.alert_close_yaw = {4.5};
    r.alert_mid_missile = 1;
    r.alert_mid_pitch = {5.5};
    r.alert_mid_yaw = {6.5};
    // This differs from the range of either course. Finding it after the reset shows that
    // radar_reset neither clears the settings nor reads them again from the configuration.
    r.radar_range = 12345;
    // These handles keep the old storage alive across the reset, one for each element type (int,
    // Triple, double), so that both its identity and its contents can be checked afterwards.
    const auto held_radar = r.radar_list.shared();
    const auto held_lla = r.AWACS_LLA.shared();
    const auto held_yaw = r.alert_mid_yaw.shared();

    r.radar_reset();

    EXPECT_TRUE(r.radar_list.empty());
    EXPECT_TRUE(r.visibility_list.empty());
    EXPECT_TRUE(r.AWACS_index.empty());
    EXPECT_TRUE(r.AWACS_LLA.empty());
    EXPECT_TRUE(r.AWACS_vel.empty());
    EXPECT_TRUE(r.alert_radar_pitch.empty());
    EXPECT_TRUE(r.alert_close_yaw.empty());
    EXPECT_TRUE(r.alert_mid_yaw.empty());
    EXPECT_EQ(r.alert_radar, 0);
    EXPECT_EQ(r.alert_close_missile, 0);
    EXPECT_EQ(r.alert_mid_missile, 0);
    EXPECT_EQ(double(r.radar_range), 12345);
    // New storage; whoever held the old keeps its contents.
    EXPECT_NE(r.radar_list.shared(), held_radar);
    EXPECT_EQ(*held_radar, Ints{2});
    EXPECT_EQ(held_lla->size(), 1u);
    EXPECT_EQ(*held_yaw, std::vector<double>{6.5});
    expect_consistent(r);
}

// Fighter 0 looks north; enemy 2 is placed at an offset, both lists are checked.
TEST(ContactSearch, PlacementsAgainstTheWindows) {
    struct Case {
        const char* name;
        int course;
        // North, east, down: a positive third component puts the enemy lower than the observer.
        geo::Vec3 offset;  // enemy 2 from fighter 0, local NED
        double yaw;        // fighter 0's heading
        Ints radar, visual;
    };
    // The two lists have separate conditions: the enemy astern at 3000 m is within the 5000
    // visibility range but outside the beam. An offset of {10000, 10000, 0} is about 14142 m away
    // at 45 degrees, within both courses' ranges, so the beam decides: inside 60, outside 30. At
    // 60000 m dead ahead the range decides: inside 120000, beyond 40000.
    const Case cases[] = {
        {"3000 m dead astern: visual only", kWVR, {-3000, 0, 0}, 0, {}, {2}},
        {"20000 m on the nose (WVR): radar only", kWVR, {20000, 0, 0}, 0, {2}, {}},
        {"on the nose when heading east", kWVR, {0, 20000, 0}, 90, {2}, {}},
        {"abeam when heading north", kWVR, {0, 20000, 0}, 0, {}, {}},
        {"beyond the WVR range, inside BVR", kBVR, {60000, 0, 0}, 0, {2}, {}},
        {"beyond the WVR range", kWVR, {60000, 0, 0}, 0, {}, {}},
        {"45 deg off the nose: BVR beam only", kBVR, {10000, 10000, 0}, 0, {2}, {}},
        {"45 deg off the nose: outside the WVR beam", kWVR, {10000, 10000, 0}, 0, {}, {}},
        {"at the observer's position: both", kWVR, {0, 0, 0}, 0, {2}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.course);
        s.place(0, {0, 0, -10000}, c.yaw);
        s.place(2, {c.offset[0], c.offset[1], -10000 + c.offset[2]});
        // The whole list is compared, so the cases also rely on enemy 3, left where Scene puts it,
        // being outside both windows.
        s.radar(0).explore_function(s.f(0), s.all());
        EXPECT_EQ(s.radar(0).radar_list.items(), c.radar);
        EXPECT_EQ(s.radar(0).visibility_list.items(), c.visual);
    }
}

// Two aircraft at one position: distance 0, elevation 0 and azimuth +0.0 at every attitude of
// the observer (the rotated zero offset has no negative zero, which would turn the azimuth to
// 180). The second attitude is fighter 0's start in the first course.
struct AttitudeCase {
    // Also used as the test name's suffix, so it must be unique within the suite and hold only
    // characters that gtest accepts in a name, which excludes spaces.
    const char* name;
    double yaw, pitch, roll;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const AttitudeCase& c, std::ostream* os) { *os << c.name; }

class OwnPositionBearing : public ::testing::TestWithParam<AttitudeCase> {};

TEST_P(OwnPositionBearing, IsZero) {
    const AttitudeCase& a = GetParam();
    Scene s;
    s.place(0, {1000, 2000, -8000}, a.yaw, a.pitch, a.roll);
    s.place(2, {1000, 2000, -8000});
    // The pair goes through the thread's contact cache as well as Scene's bearing, and both
    // results have to pass the same checks.
    const Contact cached = ContactCache::thread_cache().contact(*s.f(0).fc_data, *s.f(2).fc_data);
    for (const Contact& c : {s.bearing(0, 2), cached}) {
        EXPECT_EQ(c.dis, 0.0);
        EXPECT_EQ(c.ele, 0.0);
        EXPECT_EQ(c.azi, 0.0);
        // -0.0 compares equal to 0.0, so the check above would accept a negative zero; only the
        // sign bit tells them apart.
        EXPECT_FALSE(std::signbit(c.azi));
    }
}

// The last argument turns each case into a readable name, such as
// ContactSearch/OwnPositionBearing.IsZero/Tilted.
INSTANTIATE_TEST_SUITE_P(
    ContactSearch, OwnPositionBearing,
    ::testing::Values(AttitudeCase{"Tilted", 35, 10, -20},
                      AttitudeCase{"FirstCourseStart", -177.61267585362157, 5.225444679683543, 0},
                      AttitudeCase{"Level", 0, 0, 0}, AttitudeCase{"Reversed", 180, 0, 180},
                      AttitudeCase{"ClimbingWest", -90, 60, 45}),
    [](const ::testing::TestParamInfo<AttitudeCase>& info) { return info.param.name; });

// Each bound at the bearing's own value is inside; the next double below it is outside.
TEST(ContactSearch, EveryBoundInclusive) {
    using Set = std::function<void(Radar&, const Contact&, bool)>;
    struct Case {
        const char* name;
        // Changes a single limit, using the bearing measured in the same scene: exactly that value
        // when the flag is true, one double less when it is false. The other limits keep their
        // defaults, so only the changed one can drop the enemy.
        Set set;
        bool radar;  // which list the bound governs: radar_list or visibility_list
    };
    const Case cases[] = {
        {"range", [](Radar& r, const Contact& c, bool at) { r.radar_range = at ? c.dis : below(c.dis); }, true},
        {"elevation",
         [](Radar& r, const Contact& c, bool at) {
             // The width is a half-angle to either side of the nose, so it is compared with the
             // size of the angle and not with its sign.
             r.radar_vertical_beam_width = at ? std::fabs(c.ele) : below(std::fabs(c.ele));
         },
         true},
        {"azimuth",
         [](Radar& r, const Contact& c, bool at) {
             r.radar_horizontal_beam_width = at ? std::fabs(c.azi) : below(std::fabs(c.azi));
         },
         true},
        {"visibility",
         [](Radar& r, const Contact& c, bool at) { r.visibility_range = at ? c.dis : below(c.dis); },
         false},
    };
    for (const Case& c : cases) {
        for (bool at : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (at ? " at the bound" : " just beyond"));
            Scene s;
            s.place(0, {0, 0, -10000}, 10, 5, 15);
            // The offset from the observer is {2500, 1500, -1000}, about 3082 m, which is below
            // the 5000 visibility range. Both lists therefore hold enemy 2 until a limit is
            // tightened.
            s.place(2, {2500, 1500, -11000});  // right, above: inside every default bound
            const Contact b = s.bearing(0, 2);
            // The case covers the positive side of the window, so both angles must be above zero.
            // If the placement no longer gives that, ASSERT ends the test before a limit is
            // derived from a wrong bearing.
            ASSERT_GT(b.ele, 0);
            ASSERT_GT(b.azi, 0);
            c.set(s.radar(0), b, at);
            s.radar(0).explore_function(s.f(0), s.all());
            const auto& list = c.radar ? s.radar(0).radar_list : s.radar(0).visibility_list;
            // Tightening a radar limit must leave the visual contact in place, and tightening the
            // visibility range must leave the radar contact.
            const auto& other = c.radar ? s.radar(0).visibility_list : s.radar(0).radar_list;
            EXPECT_EQ(list.items(), at ? Ints{2} : Ints{});
            EXPECT_EQ(other.items(), Ints{2}) << "the other list is independent";
        }
    }
}

TEST(ContactSearch, NegativeAnglesAtTheHalfWidth) {
    Scene s;
    s.place(0, {0, 0, -10000});
    s.place(2, {3000, -1000, -9000});  // left, below
    const Contact b = s.bearing(0, 2);
    ASSERT_LT(b.ele, 0);
    ASSERT_LT(b.azi, 0);
    // Negating a negative angle gives its exact size, so the enemy lies precisely on the lower
    // edge of both half-widths. A search with a strict comparison on that side would drop it.
    s.radar(0).radar_vertical_beam_width = -b.ele;
    s.radar(0).radar_horizontal_beam_width = -b.azi;
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_EQ(s.radar(0).radar_list.items(), Ints{2});
}

TEST(ContactSearch, NeverListedWhateverThePosition) {
    // Everybody on top of fighter 0: only the live enemies may be listed.
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;
        Ints expected;
    };
    // Sides are read at the time of the search. With fighter 0 on side 1, fighters 2 and 3 become
    // team-mates and fighter 1 is the only enemy; with fighter 2 on side 0, only 3 is left.
    // Fighter 0 itself is in the list passed in but is not expected in any case.
    const Case cases[] = {
        {"both enemies alive", [](Scene&) {}, {2, 3}},
        {"dead enemy", [](Scene& s) { s.kill(3); }, {2}},
        {"both enemies dead", [](Scene& s) { s.kill(2), s.kill(3); }, {}},
        {"observer on the red side", [](Scene& s) { s.f(0).side = 1; }, {1}},
        {"enemy turned team-mate", [](Scene& s) { s.f(2).side = 0; }, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // Fighters 1 to 3 stand 100, 200 and 300 m ahead of fighter 0, within both windows, so
        // only side and life can keep one off the lists.
        for (int i = 0; i < 4; ++i) s.place(i, {100.0 * i, 0, -10000});
        c.setup(s);
        s.radar(0).explore_function(s.f(0), s.all());
        EXPECT_EQ(s.radar(0).radar_list.items(), c.expected);
        EXPECT_EQ(s.radar(0).visibility_list.items(), c.expected);
    }
}

TEST(ContactSearch, DeadObserverEmptiesTheSameLists) {
    Scene s;
    s.place(2, {1000, 0, -10000});
    // Old contacts are planted so that the empty lists below must be the work of the search.
    s.radar(0).radar_list = {3};
    s.radar(0).visibility_list = {2, 3};
    // Taken before the search and compared after it: a dead observer's lists are cleared in place,
    // so whoever holds them sees them become empty. radar_reset, by contrast, switches to new
    // storage.
    const auto held_radar = s.radar(0).radar_list.shared();
    const auto held_visual = s.radar(0).visibility_list.shared();
    s.kill(0);
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_TRUE(held_radar->empty());
    EXPECT_TRUE(held_visual->empty());
    EXPECT_EQ(s.radar(0).radar_list.shared(), held_radar);
    EXPECT_EQ(s.radar(0).visibility_list.shared(), held_visual);
}

TEST(ContactSearch, HeldListSeesEverySearchUntilTheReset) {
    Scene s;
    s.place(0, {0, 0, -10000});
    s.place(2, {1000, 0, -10000});
    const auto held = s.radar(0).radar_list.shared();
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_EQ(*held, Ints{2});
    // The second search must give {2, 3} and not {2, 2, 3}: the list is emptied before it is
    // filled again, within the storage that `held` points to.
    s.place(3, {2000, 0, -10000});
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_EQ(*held, (Ints{2, 3}));

    // From here `held` is detached, because the reset gave the radar new storage and later
    // searches fill that.
    s.radar(0).radar_reset();
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_EQ(*held, (Ints{2, 3}));  // the old list keeps its contents
    EXPECT_EQ(s.radar(0).radar_list.items(), (Ints{2, 3}));
    // Until now the old and new lists have equal contents. Removing enemy 2 makes them differ, {2,
    // 3} against {3}, which shows that the search no longer writes to the old one.
    s.kill(2);
    s.radar(0).explore_function(s.f(0), s.all());
    EXPECT_EQ(*held, (Ints{2, 3}));
    EXPECT_EQ(s.radar(0).radar_list.items(), Ints{3});
}

TEST(ContactSearch, NanBearingListsNothing) {
    Scene s;
    s.place(0, {0, 0, -10000});
    s.place(2, {1000, 0, -10000});
    s.place(3, {1500, 0, -10000});
    // Every ordered comparison with NaN is false. A search that keeps a contact when its distance
    // is <= the range leaves this enemy out, while one that skips it when the distance is > the
    // range would let it in.
    s.f(2).fc_data->fLatitude = std::numeric_limits<double>::quiet_NaN();
    s.radar(0).explore_function(s.f(0), s.all());
    // Enemy 3 comes after the NaN entry and is still listed, so one bad bearing does not end the
    // search.
    EXPECT_EQ(s.radar(0).radar_list.items(), Ints{3});
    EXPECT_EQ(s.radar(0).visibility_list.items(), Ints{3});
}

// The search reads the radar it fills from the observer: a fighter built without one is told
// so; an entry of the list that is no aircraft ends the search with the contacts before it.
TEST(ContactSearch, BadArgumentsRaiseAttributeError) {
    Scene s;
    s.place(0, {0, 0, -10000});
    s.place(2, {1000, 0, -10000});
    s.place(3, {1500, 0, -10000});
    std::vector<FighterAgent*> entries{&s.f(2), nullptr, &s.f(3)};
    // Runs parallel to `entries`: the name at the null entry's position is the type that the error
    // message reports.
    const std::vector<std::string> names{"", "int", ""};
    const FighterList with_int(entries, &names);
    Radar& r = s.radar(0);
    // The planted 1 is gone after the failed search, which leaves {2}: the list was cleared first,
    // enemy 2 was added before the throw, and enemy 3 was not reached.
    r.radar_list = {1};
    try {
        r.explore_function(s.f(0), with_int);
        FAIL() << "no error";
    } catch (const AttributeError& e) {
        EXPECT_STREQ(e.what(), "'int' object has no attribute 'combat_data'");
    }
    EXPECT_EQ(r.radar_list.items(), Ints{2});
    EXPECT_EQ(r.visibility_list.items(), Ints{2});

    s.f(1).radar.reset();  // as built under fully_combat
    // Fighter 1 no longer has a radar to call, so another one receives the call. The error still
    // names the observer's missing radar, although `spare` itself is complete.
    Radar spare(*s.data);
    try {
        spare.explore_function(s.f(1), s.all());
        FAIL() << "no error";
    } catch (const AttributeError& e) {
        EXPECT_STREQ(e.what(), "'FighterAgent' object has no attribute 'radar'");
    }
}

}  // namespace
