// Threat warnings (lock-on and missile approach), the AWACS picture, and one sensor pass in the
// world's order: the first pass of a round, and no allocation once the lists have their size.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "alloc_counter.h"
#include "common/errors.h"
#include "sensor_scene.h"

using namespace sensors_test;

namespace {

// Observer 0 (blue) at the origin heading north; enemy 2 holds it in its radar and targets it.
struct AlertScene : Scene {
    explicit AlertScene(int course = kBVR) : Scene(course) {
        place(0, {0, 0, -10000});
        place(2, {8000, 3000, -11000}, 180);
        radar(2).radar_list = {0};
        f(2).target_index = 0;
    }
    void alert(int i = 0) { radar(i).alert_function(f(i), all()); }
};

TEST(LockOnWarning, ConditionsInOrder) {
    struct Case {
        const char* name;
        std::function<void(AlertScene&)> setup;
        int expected;
    };
    const Case cases[] = {
        {"held in the radar and targeted", [](AlertScene&) {}, 1},
        {"held, but the team-mate is the target", [](AlertScene& s) { s.f(2).target_index = 1; }, 0},
        {"targeted, held only visually",
         [](AlertScene& s) {
             s.radar(2).radar_list.clear();
             s.radar(2).visibility_list = {0};
         },
         0},
        {"no target chosen", [](AlertScene& s) { s.f(2).target_index.reset(); }, 0},
        {"dead enemy", [](AlertScene& s) { s.kill(2); }, 0},
        {"team-mate holding and targeting", [](AlertScene& s) {
             s.radar(1).radar_list = {0};
             s.f(1).target_index = 0;
             s.f(2).target_index = 1;
         }, 0},
        {"no range limit: 500 km away",
         [](AlertScene& s) { s.place(2, {500000, 0, -10000}); }, 1},
        {"dead observer", [](AlertScene& s) { s.kill(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertScene s;
        c.setup(s);
        s.alert();
        EXPECT_EQ(s.radar(0).alert_radar, c.expected);
        expect_consistent(s.radar(0));
        // The entries only where the count and the lists say they are there: a wrong count
        // fails above, never reads past a list.
        if (c.expected == 1 && s.radar(0).alert_radar == 1 && s.radar(0).alert_radar_pitch.size() == 1 &&
            s.radar(0).alert_radar_yaw.size() == 1) {
            const Contact b = s.bearing(0, 2);
            EXPECT_EQ(s.radar(0).alert_radar_pitch[0], b.ele);
            EXPECT_EQ(s.radar(0).alert_radar_yaw[0], b.azi);
        }
    }
}

// A fighter built under fully_combat has no radar. Only the third lock-on test reads it, so
// only a live enemy of the other side raises; a team-mate or a dead enemy raises nothing, and
// a dead enemy's missiles are still warned.
TEST(LockOnWarning, EnemyWithoutRadar) {
    struct Case {
        const char* name;
        int without;  // the fighter with no radar
        std::function<void(AlertScene&)> setup;
        bool raises;
        int lock_on;  // from enemy 2, when nothing is raised
    };
    const Case cases[] = {
        {"live enemy", 2, [](AlertScene&) {}, true, 0},
        {"team-mate", 1, [](AlertScene&) {}, false, 1},
        {"dead enemy with a missile in flight", 2, [](AlertScene& s) { s.kill(2); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertScene s;
        c.setup(s);
        s.f(c.without).radar.reset();
        put_missile(*s.f(3).missiles_close[0], {3000, 0, -10000}, 1.0);
        put_missile(*s.f(2).missiles_close[1], {0, 3000, -10000}, 1.0);
        if (c.raises) {
            try {
                s.alert();
                FAIL() << "no error";
            } catch (const AttributeError& e) {
                EXPECT_STREQ(e.what(), "'FighterAgent' object has no attribute 'radar'");
            }
        } else {
            s.alert();
            EXPECT_EQ(s.radar(0).alert_radar, c.lock_on);
            // Enemy 2's missile, and enemy 3's.
            EXPECT_EQ(s.radar(0).alert_close_missile, 2);
        }
        expect_consistent(s.radar(0));
    }
}

TEST(LockOnWarning, DeadEnemyStillHasItsMissileWarned) {
    AlertScene s;
    s.kill(2);
    put_missile(*s.f(2).missiles_close[0], {3000, 0, -10000}, 1.0);
    s.alert();
    EXPECT_EQ(s.radar(0).alert_radar, 0);
    EXPECT_EQ(s.radar(0).alert_close_missile, 1);
    EXPECT_EQ(s.radar(0).alert_mid_missile, 0);
    expect_consistent(s.radar(0));
}

TEST(LockOnWarning, NanBearingStillWarned) {
    AlertScene s;
    s.f(2).fc_data->fLongitude = std::numeric_limits<double>::quiet_NaN();
    s.alert();
    ASSERT_EQ(s.radar(0).alert_radar, 1);
    ASSERT_EQ(s.radar(0).alert_radar_pitch.size(), 1u);
    ASSERT_EQ(s.radar(0).alert_radar_yaw.size(), 1u);
    EXPECT_TRUE(std::isnan(s.radar(0).alert_radar_pitch[0]));
    EXPECT_TRUE(std::isnan(s.radar(0).alert_radar_yaw[0]));
}

// Enemy 2's missiles against observer 0: one short-range or medium-range missile placed north
// of the observer, in a state. For the exact bounds the warning range is set to the missile's
// own computed distance, or to the double just below it.
TEST(MissileWarning, RangeStateAndOwner) {
    enum Bound { kDefault, kAt, kJustShort };
    struct Case {
        const char* name;
        int owner;
        bool mid;
        double state;
        double north;  // metres from the observer
        Bound bound;
        int expected;
    };
    const Case cases[] = {
        {"short range in flight at 10000 m", 2, false, 1.0, 10000, kAt, 1},
        {"short range in flight just beyond its range", 2, false, 1.0, 10000, kJustShort, 0},
        {"short range at 12 km (default ranges)", 2, false, 1.0, 12000, kDefault, 0},
        {"medium range in flight at 20000 m", 2, true, 1.0, 20000, kAt, 1},
        {"medium range just beyond its range", 2, true, 1.0, 20000, kJustShort, 0},
        {"medium range at 15 km: beyond the short range only", 2, true, 1.0, 15000, kDefault, 1},
        {"on the rail", 2, false, 0.0, 3000, kDefault, 0},
        {"hit", 2, false, 2.0, 3000, kDefault, 0},
        {"lost", 2, false, 4.0, 3000, kDefault, 0},
        {"the team-mate's", 1, false, 1.0, 3000, kDefault, 0},
        {"the observer's own", 0, false, 1.0, 3000, kDefault, 0},
        {"the observer's own medium range", 0, true, 1.0, 3000, kDefault, 0},
        {"the other enemy's", 3, false, 1.0, 3000, kDefault, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertScene s;
        s.radar(2).radar_list.clear();  // no lock-on here
        MissileAgent& m = c.mid ? static_cast<MissileAgent&>(*s.f(c.owner).missiles_mid[0])
                                : *s.f(c.owner).missiles_close[0];
        put_missile(m, {c.north, 0, -10000}, c.state);
        const double dis =
            _solve_ele_azi_dis(Observer::of(*s.f(0).fc_data), GeoPoint::of(m.dataout)).dis;
        Num& range = c.mid ? s.radar(0).alert_range_missile_mid : s.radar(0).alert_range_missile_close;
        if (c.bound == kAt) range = dis;
        if (c.bound == kJustShort) range = std::nextafter(dis, 0.0);
        s.alert();
        const Radar& r = s.radar(0);
        EXPECT_EQ(c.mid ? r.alert_mid_missile : r.alert_close_missile, c.expected);
        EXPECT_EQ(c.mid ? r.alert_close_missile : r.alert_mid_missile, 0);
        expect_consistent(r);
        const auto& pitch = c.mid ? r.alert_mid_pitch : r.alert_close_pitch;
        const auto& yaw = c.mid ? r.alert_mid_yaw : r.alert_close_yaw;
        if (c.expected == 1 && pitch.size() == 1 && yaw.size() == 1) {  // a wrong count fails above
            const Contact b = _solve_ele_azi_dis(Observer::of(*s.f(0).fc_data), GeoPoint::of(m.dataout));
            EXPECT_EQ(c.mid ? r.alert_mid_pitch[0] : r.alert_close_pitch[0], b.ele);
            EXPECT_EQ(c.mid ? r.alert_mid_yaw[0] : r.alert_close_yaw[0], b.azi);
        }
    }
}

TEST(MissileWarning, EntriesEnemyByEnemyThenSlot) {
    AlertScene s;
    s.radar(2).radar_list.clear();
    // Listed as enemy 2 slot 0, enemy 2 slot 1, enemy 3 slot 0; the azimuths tell them apart.
    put_missile(*s.f(3).missiles_close[0], {3000, 300, -10000}, 1.0);
    put_missile(*s.f(2).missiles_close[1], {3000, 200, -10000}, 1.0);
    put_missile(*s.f(2).missiles_close[0], {3000, 100, -10000}, 1.0);
    put_missile(*s.f(2).missiles_mid[0], {3000, -100, -10000}, 1.0);
    s.alert();
    const Radar& r = s.radar(0);
    ASSERT_EQ(r.alert_close_missile, 3);
    ASSERT_EQ(r.alert_close_yaw.size(), 3u);
    EXPECT_LT(r.alert_close_yaw[0], r.alert_close_yaw[1]);
    EXPECT_LT(r.alert_close_yaw[1], r.alert_close_yaw[2]);
    ASSERT_EQ(r.alert_mid_missile, 1);
    ASSERT_EQ(r.alert_mid_yaw.size(), 1u);
    EXPECT_LT(r.alert_mid_yaw[0], 0);
    expect_consistent(r);
}

TEST(MissileWarning, ZeroOffsetAndNan) {
    AlertScene s;
    s.radar(2).radar_list.clear();
    put_missile(*s.f(2).missiles_close[0], {0, 0, -10000}, 1.0);
    s.f(0).fc_data->fLatitude = s.f(2).missiles_close[0]->dataout.M_LATITUDE;
    s.f(0).fc_data->fLongitude = s.f(2).missiles_close[0]->dataout.M_LONGITUDE;
    s.f(0).fc_data->fAltitude = s.f(2).missiles_close[0]->dataout.M_ALTITUDE;
    put_missile(*s.f(3).missiles_close[0], {1000, 0, -10000}, 1.0);
    s.f(3).missiles_close[0]->dataout.M_LATITUDE = std::numeric_limits<double>::quiet_NaN();
    s.alert();
    const Radar& r = s.radar(0);
    ASSERT_EQ(r.alert_close_missile, 1);  // the NaN one is not warned
    ASSERT_EQ(r.alert_close_pitch.size(), 1u);
    ASSERT_EQ(r.alert_close_yaw.size(), 1u);
    EXPECT_EQ(r.alert_close_pitch[0], 0.0);
    EXPECT_EQ(r.alert_close_yaw[0], 0.0);
}

TEST(Warnings, RefilledInPlaceDeadObserverClears) {
    AlertScene s;
    put_missile(*s.f(2).missiles_close[0], {3000, 0, -10000}, 1.0);
    const auto held_pitch = s.radar(0).alert_close_pitch.shared();
    const auto held_lock = s.radar(0).alert_radar_yaw.shared();
    s.alert();
    EXPECT_EQ(held_pitch->size(), 1u);
    EXPECT_EQ(held_lock->size(), 1u);
    put_missile(*s.f(2).missiles_close[1], {2000, 0, -10000}, 1.0);
    s.alert();
    EXPECT_EQ(held_pitch->size(), 2u);
    s.kill(0);
    s.alert();
    const Radar& r = s.radar(0);
    EXPECT_EQ(r.alert_radar + r.alert_close_missile + r.alert_mid_missile, 0);
    EXPECT_TRUE(held_pitch->empty());
    EXPECT_TRUE(held_lock->empty());
    EXPECT_EQ(r.alert_close_pitch.shared(), held_pitch);
    expect_consistent(r);
}

TEST(Warnings, EntryThatIsNoAircraft) {
    AlertScene s;
    std::vector<FighterAgent*> entries{&s.f(0), &s.f(2), nullptr};
    const std::vector<std::string> names{"", "", "float"};
    try {
        s.radar(0).alert_function(s.f(0), FighterList(entries, &names));
        FAIL() << "no error";
    } catch (const AttributeError& e) {
        EXPECT_STREQ(e.what(), "'float' object has no attribute 'side'");
    }
    EXPECT_EQ(s.radar(0).alert_radar, 1);  // enemy 2's warning, before the bad entry
    expect_consistent(s.radar(0));
}

// ---------------------------------------------------------------------------------------------
// AWACS picture

struct AwacsScene : Scene {
    AwacsScene() {
        for (int i = 0; i < 4; ++i) {
            place(i, {1000.0 * i, 500.0 * i, -10000 + 100.0 * i});
            OutMsg& o = *f(i).fc_data;
            o.fNorthVelocity = 200 + i;
            o.fEastVelocity = 10 + i;
            o.fVerticalVelocity = -1.0 - i;
        }
    }
    void awacs(int i, long long t) { radar(i).AWACS_function(f(i), all(), t); }
};

TEST(AwacsPicture, EveryOtherLiveAircraftLongitudeFirst) {
    AwacsScene s;
    s.awacs(0, 0);
    const Radar& r = s.radar(0);
    ASSERT_EQ(r.AWACS_index.items(), (Ints{1, 2, 3}));
    for (std::size_t k = 0; k < 3; ++k) {
        const OutMsg& o = *s.f(int(k) + 1).fc_data;
        EXPECT_EQ(r.AWACS_LLA[k], (Triple{o.fLongitude, o.fLatitude, o.fAltitude}));
        EXPECT_EQ(r.AWACS_vel[k], (Triple{o.fNorthVelocity, o.fEastVelocity, o.fVerticalVelocity}));
    }
    s.awacs(2, 0);
    EXPECT_EQ(s.radar(2).AWACS_index.items(), (Ints{0, 1, 3}));
}

TEST(AwacsPicture, RefreshedEvery500Ticks) {
    struct Case {
        long long t;
        bool refresh;
    };
    const Case cases[] = {{0, true},    {10, false},  {490, false}, {500, true},  {510, false},
                          {1000, true}, {1500, true}, {-500, true}, {-510, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        AwacsScene s;
        Radar& r = s.radar(0);
        r.AWACS_index = {3};
        r.AWACS_LLA = {Triple{1, 2, 3}};
        r.AWACS_vel = {Triple{4, 5, 6}};
        const auto held = r.AWACS_LLA.shared();
        s.awacs(0, c.t);
        EXPECT_EQ(r.AWACS_index.items(), c.refresh ? (Ints{1, 2, 3}) : (Ints{3}));
        EXPECT_EQ(r.AWACS_LLA.shared(), held);
        if (!c.refresh && r.AWACS_LLA.size() == 1) {  // a wrong list fails above and in the check below
            EXPECT_EQ(r.AWACS_LLA[0], (Triple{1, 2, 3}));
        }
        expect_consistent(r);
    }
}

// A fighter destroyed at tick 600 stays in the picture with its tick-500 values until the
// refresh at tick 1000; a destroyed observer is still refreshed.
TEST(AwacsPicture, DestroyedAircraftAndObserver) {
    AwacsScene s;
    for (long long t = 0; t <= 500; t += 10) s.awacs(0, t);
    const Triple at500 = s.radar(0).AWACS_LLA[2];
    s.kill(3);
    s.place(3, {9000, 9000, -9000});
    for (long long t = 600; t < 1000; t += 10) s.awacs(0, t);
    EXPECT_EQ(s.radar(0).AWACS_index.items(), (Ints{1, 2, 3}));
    EXPECT_EQ(s.radar(0).AWACS_LLA[2], at500);
    s.awacs(0, 1000);
    EXPECT_EQ(s.radar(0).AWACS_index.items(), (Ints{1, 2}));

    s.kill(0);
    s.awacs(3, 1000);
    EXPECT_EQ(s.radar(3).AWACS_index.items(), (Ints{1, 2})) << "dead observer 3, dead 0 left out";
    s.kill(1);
    s.kill(2);
    s.awacs(3, 1500);
    EXPECT_TRUE(s.radar(3).AWACS_index.empty());
    expect_consistent(s.radar(3));
}

TEST(AwacsPicture, EntryThatIsNoAircraft) {
    AwacsScene s;
    std::vector<FighterAgent*> entries{&s.f(1), nullptr, &s.f(2)};
    const std::vector<std::string> names{"", "NoneType", ""};
    try {
        s.radar(0).AWACS_function(s.f(0), FighterList(entries, &names), 0);
        FAIL() << "no error";
    } catch (const AttributeError& e) {
        EXPECT_STREQ(e.what(), "'NoneType' object has no attribute 'combat_data'");
    }
    EXPECT_EQ(s.radar(0).AWACS_index.items(), Ints{1});
    expect_consistent(s.radar(0));
    // Off the refresh ticks nothing is read at all.
    EXPECT_NO_THROW(s.radar(0).AWACS_function(s.f(0), FighterList(entries, &names), 10));
}

// ---------------------------------------------------------------------------------------------
// One pass in the world's order

// Blue 0 and red 2 face each other 10 km apart, each targeting the other. In the first pass
// after a round reset, blue's turn comes before red has searched: no lock-on for blue; red
// sees blue's fresh list. From the second pass both are warned.
TEST(SensorPass, FirstPassOfARound) {
    Scene s;
    s.place(0, {0, 0, -10000}, 0);
    s.place(2, {10000, 0, -10000}, 180);
    s.f(0).target_index = 2;
    s.f(2).target_index = 0;
    for (auto& f : s.fighters) f->radar->radar_reset();
    s.pass(0);
    EXPECT_EQ(s.radar(0).alert_radar, 0);
    EXPECT_EQ(s.radar(2).alert_radar, 1);
    EXPECT_EQ(s.radar(0).radar_list.items(), Ints{2});
    s.pass(10);
    EXPECT_EQ(s.radar(0).alert_radar, 1);
    EXPECT_EQ(s.radar(2).alert_radar, 1);
    for (int i = 0; i < 4; ++i) expect_consistent(s.radar(i));
}

// Once the lists have reached their size a pass allocates nothing: BVR racks, missiles on the
// rail and in flight, every list filled, the AWACS picture refreshed.
TEST(SensorPass, NoAllocationOnceTheListsHaveTheirSize) {
    Scene s(kBVR);
    s.place(0, {0, 500, -10000}, 0);
    s.place(1, {0, -500, -10000}, 0);
    s.place(2, {4000, 500, -10000}, 180);
    s.place(3, {4000, -500, -10000}, 180);
    for (int i = 0; i < 4; ++i) s.f(i).target_index = i < 2 ? 2 : 0;
    for (int i = 0; i < 4; ++i) {
        const geo::Vec3 at = i < 2 ? geo::Vec3{1000, 0, -10000} : geo::Vec3{3000, 0, -10000};
        put_missile(*s.f(i).missiles_close[0], at, 1.0, i < 2 ? 0 : -3.14159);
        for (auto& m : s.f(i).missiles_mid) put_missile(*m, at, 0.0, i < 2 ? 0 : -3.14159);
    }
    s.pass(0);
    s.pass(0);
    EXPECT_EQ(s.radar(2).alert_close_missile, 2);
    EXPECT_EQ(s.radar(2).AWACS_index.size(), 3u);
    EXPECT_FALSE(s.f(0).missiles_close[0]->seeker.target_list.empty());
    EXPECT_EQ(allocations_of([&] {
                  s.pass(0);
                  s.pass(10);
              }),
              0);
    // The counter does see allocations: a round reset makes new lists.
    EXPECT_GT(allocations_of([&] { s.radar(0).radar_reset(); }), 0);
}

}  // namespace
