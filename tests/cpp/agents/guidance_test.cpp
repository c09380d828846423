// Missile guidance on hand-made missiles and fighters: the phase dispatch of both classes, the
// terminal and mid-course target choice, the one-time extrapolations, fully-combat aiming, and
// one engagement flown end to end through the stepping.
#include <cmath>
#include <functional>
#include <stdexcept>

#include "common/errors.h"
#include "scene.h"

using namespace agents_test;

namespace {

// Fighter 0 carries the missiles; fighters 2 and 3 are the enemies, 8 and 12 km north.
struct GuideScene : Scene {
    // Local points are north, east, down in metres, so -10000 is 10 km up. A missile put at {1000,
    // 0, -10000} is about 7071 m from fighter 2 and about 11023 m from fighter 3, so fighter 2 is
    // the nearer enemy unless a test moves one of them.
    explicit GuideScene(int course = 1, bool fully = false) : Scene(course, fully) {
        place(0, {0, 0, -10000});
        place(1, {0, 3000, -10000});
        place(2, {8000, 0, -9000});
        place(3, {12000, 500, -9500});
        // A missile on the rail copies this index. A missile in flight keeps its own, so tests
        // that need another target set it on the missile.
        f(0).target_index = 2;
    }
    MissileAgent& close(int k = 0) { return *f(0).missiles_close[k]; }
    MissileAgentMid& mid(int k = 0) { return *f(0).missiles_mid[k]; }
    // Runs guidance alone. The native object is not stepped, so dataout and ned_Pos stay as the
    // test left them until missile_update_single is called.
    void update(MissileAgent& m) { m.missile_update(f(0), fighters); }
    // A missile in flight at a local point, aiming at fighter `target`'s position.
    void in_flight(MissileAgent& m, geo::Vec3 at, int target) {
        // The 1.0 ends up in dataout.M_STATE, which the dispatch reads to tell flight from the
        // rail.
        put_missile(m, at, 1.0);
        m.target_index = target;
        put_aim(m, ned_of(target));
    }
};

// The guidance outputs of one missile, copied as plain values so that a later update cannot change
// them. Tests take one before or after an update and compare it with a fresh one.
struct Snapshot {
    std::optional<int> target;
    double lon, lat, alt;
    int guide;
    bool lock;
    explicit Snapshot(const MissileAgent& m)
        : target(m.target_index),
          lon(m.target_longitude),
          lat(m.target_latitude),
          alt(m.target_altitude),
          guide(m.seeker.guide_mode),
          lock(m.no_target_lock) {}
    // Compares the doubles exactly. A call that recomputed the aim point and landed a rounding
    // error away would count as a change.
    bool operator==(const Snapshot&) const = default;
};

// States 2 (hit) and 4 (lost) must end the guidance for both classes. The setup is primed so that
// treating the missile as flying would show: the seeker holds fighter 2 while the target is 3, and
// the extrapolation flag is already spent.
TEST(Dispatch, HitOrLostChangesNothing) {
    for (double state : {2.0, 4.0}) {
        for (bool medium : {false, true}) {
            SCOPED_TRACE(std::to_string(state) + (medium ? " medium" : " short"));
            GuideScene s;
            // Both classes are driven through the base reference, so the medium-range phases have
            // to be reached by the object's real type.
            MissileAgent& m = medium ? static_cast<MissileAgent&>(s.mid()) : s.close();
            s.in_flight(m, {1000, 0, -10000}, 3);
            m.dataout.M_STATE = state;
            m.seeker.guide_mode = 1;
            m.no_target_lock = false;
            m.seeker.target_list = {2};
            m.seeker.target_distance_list = {7000};
            const Snapshot before(m);
            s.update(m);
            EXPECT_TRUE(Snapshot(m) == before);
        }
    }
}

TEST(Dispatch, OnTheRailFollowsTheOwnersTarget) {
    // The owner's choice is copied without a check of sides, so even the owner itself or a
    // team-mate becomes the aim point.
    struct Case {
        const char* name;
        int owner_target;
        int expect_at;  // fighter whose position becomes the aim point
    } cases[] = {
        {"an enemy", 3, 3},
        {"the owner itself", 0, 0},
        {"a team-mate", 1, 1},
    };
    for (const Case& c : cases) {
        for (bool medium : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (medium ? " medium" : " short"));
            GuideScene s;
            s.f(0).target_index = c.owner_target;
            MissileAgent& m = medium ? static_cast<MissileAgent&>(s.mid()) : s.close();
            s.update(m);  // dataout reads 0 after a reset
            EXPECT_EQ(m.target_index, c.owner_target);
            const OutMsg& o = *s.f(c.expect_at).fc_data;
            // Exact equality holds because the aim point is taken from the fighter's own output
            // record, with no trip through local coordinates.
            EXPECT_EQ(double(m.target_longitude), o.fLongitude);
            EXPECT_EQ(double(m.target_latitude), o.fLatitude);
            EXPECT_EQ(double(m.target_altitude), o.fAltitude);
            EXPECT_EQ(m.seeker.guide_mode, 0);
        }
    }
}

TEST(Dispatch, FullyCombatLeavesThePhaseAlone) {
    for (bool medium : {false, true}) {
        SCOPED_TRACE(medium ? "medium" : "short");
        GuideScene s(1, true);
        MissileAgent& m = medium ? static_cast<MissileAgent&>(s.mid()) : s.close();
        s.in_flight(m, {1000, 0, -10000}, 2);
        // A contact at 100 m would win any ordinary terminal choice over the unlisted target 2, so
        // a seeker that still had a say would show up here.
        m.seeker.target_list = {3};
        m.seeker.target_distance_list = {100};
        // One call would not be enough: in the ordinary mode the medium range enters mid-course on
        // the first tick and can go terminal on the second.
        for (int k = 0; k < 3; ++k) s.update(m);
        EXPECT_EQ(m.seeker.guide_mode, 0);
        EXPECT_EQ(m.target_index, 2);  // the seeker plays no part
        expect_near3(aim_ned(m), s.ned_of(2));
    }
}

// ---------------------------------------------------------------------------------------------
// Terminal selection

TEST(Terminal, TargetChoice) {
    struct Case {
        const char* name;
        int current;
        std::vector<int> listed;
        // Distances pair with the listed contacts by position, and the choice trusts them rather
        // than the scene. In the second case 9000 and 4000 pick fighter 3, although fighter 2 is
        // placed nearer to the missile.
        std::vector<double> distances;
        int expect;
    } cases[] = {
        {"listed current target kept over a nearer one", 3, {2, 3}, {1000, 5000}, 3},
        {"not listed: the nearest", 1, {2, 3}, {9000, 4000}, 3},
        {"not listed: equal distances, first listed", 1, {2, 3}, {4000, 4000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideScene s;
        MissileAgent& m = s.close();
        s.in_flight(m, {1000, 0, -10000}, c.current);
        // Starts as if an extrapolation had been spent, so that the re-arming below is visible.
        m.no_target_lock = false;
        m.seeker.target_list = c.listed;
        m.seeker.target_distance_list = c.distances;
        s.update(m);
        // The short range has no mid-course phase: the first update in flight already gives mode
        // 2.
        EXPECT_EQ(m.seeker.guide_mode, 2);
        EXPECT_EQ(m.target_index, c.expect);
        EXPECT_TRUE(m.no_target_lock);  // a contact re-arms the extrapolation
        const OutMsg& o = *s.f(c.expect).fc_data;
        EXPECT_EQ(double(m.target_longitude), o.fLongitude);
        EXPECT_EQ(double(m.target_latitude), o.fLatitude);
        EXPECT_EQ(double(m.target_altitude), o.fAltitude);
    }
}

// With an empty seeker the aim point moves along the line from missile to aim by 100 times the
// horizontal offset. Here 8000 - 8010 = -10 m north, so the point shifts by -1000 m to 7000, while
// east and altitude stay.
TEST(Terminal, LostContactExtrapolatesOnce) {
    // The missile is 1000 m above the aim point, then 6000 m below it. The same result for both
    // shows that the height difference plays no part.
    for (double height : {-10000.0, -3000.0}) {
        SCOPED_TRACE(height);
        GuideScene s;
        MissileAgent& m = s.close();
        const geo::Vec3 aim{8000, 200, -9000};
        put_missile(m, {8010, 200, height}, 1.0);  // 10 m north of the aim point
        put_aim(m, aim);
        m.target_index = 2;
        s.update(m);
        // False marks the one extrapolation as used. It stays so until a contact sets it again.
        EXPECT_FALSE(m.no_target_lock);
        EXPECT_EQ(m.target_index, 2);
        expect_near3(aim_ned(m), {aim[0] - 1000, aim[1], aim[2]});
        // Later calls without contact leave it, also when the missile has moved on.
        const Snapshot moved(m);
        // From here a second extrapolation would be obvious: the aim point lies 700 m west of the
        // missile, which times 100 would move it 70 km.
        put_missile(m, {7000, 900, -9500}, 1.0);
        s.update(m);
        s.update(m);
        EXPECT_TRUE(Snapshot(m) == moved);
    }
}

TEST(Terminal, HandMadeFaults) {
    struct Case {
        const char* name;
        std::function<void(MissileAgent&)> setup;
        // Tells which exception the switch below expects: TypeError, std::out_of_range or
        // std::invalid_argument.
        enum { Type, Index, Value } expect;
    } cases[] = {
        {"extrapolation without ned_Pos", [](MissileAgent& m) { m.ned_Pos.reset(); }, Case::Type},
        {"contacts without distances",
         [](MissileAgent& m) {
             // Two contacts but no distance leaves no minimum to take, which is a value fault and
             // not an index fault.
             m.seeker.target_list = {2, 3};
             m.seeker.target_distance_list = {};
         },
         Case::Value},
        {"nearest distance past the contact list",
         [](MissileAgent& m) {
             // The smallest distance, 10, sits at position 1, while the contact list ends at
             // position 0.
             m.seeker.target_list = {2};
             m.seeker.target_distance_list = {9000, 10};
         },
         Case::Index},
        {"contact outside the fighter list",
         [](MissileAgent& m) {
             // The choice itself succeeds with index 7. The fault comes when that fighter is
             // looked up in a list of four.
             m.seeker.target_list = {7};
             m.seeker.target_distance_list = {10};
         },
         Case::Index},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideScene s;
        MissileAgent& m = s.close();
        // Target 1 is in none of the contact lists, so the cases with contacts must go through the
        // nearest-contact search, where the faults lie.
        s.in_flight(m, {1000, 0, -10000}, 1);
        c.setup(m);
        switch (c.expect) {
            case Case::Type: EXPECT_THROW(s.update(m), TypeError); break;
            case Case::Index: EXPECT_THROW(s.update(m), std::out_of_range); break;
            case Case::Value: EXPECT_THROW(s.update(m), std::invalid_argument); break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Medium range: phases and mid-course selection

TEST(MidCourse, PhaseSteps) {
    // Follows one missile through the phases over three calls without stepping it, so its position
    // stays fixed and the changes come from the lists alone.
    GuideScene s;
    MissileAgentMid& m = s.mid();
    s.in_flight(m, {1000, 0, -10000}, 2);
    s.f(0).radar->radar_list = {3};
    m.seeker.target_list = {2};
    m.seeker.target_distance_list = {7000};
    // First tick in flight: mid-course, although the seeker lists a contact (the launcher's
    // picture takes fighter 3, the nearest unheld candidate).
    s.update(m);
    EXPECT_EQ(m.seeker.guide_mode, 1);
    EXPECT_EQ(m.target_index, 3);
    // Next tick with a contact: terminal in the same call (the seeker's contact 2).
    s.update(m);
    EXPECT_EQ(m.seeker.guide_mode, 2);
    EXPECT_EQ(m.target_index, 2);
    // Seeker empty: stays terminal and extrapolates with the terminal factor.
    m.seeker.target_list.clear();
    // The two lists are separate and are read by position, so they must be emptied together.
    m.seeker.target_distance_list.clear();
    // Read back before the update because the expected point is built from it. The missile is
    // about 7000 m south of the aim point, so the factor 100 throws the point about 700 km further
    // north.
    const geo::Vec3 aim = aim_ned(m);
    const geo::Vec3 at = *m.ned_Pos;
    s.update(m);
    // Losing the contact does not lead back to mode 1, although the launcher's radar still lists
    // fighter 3.
    EXPECT_EQ(m.seeker.guide_mode, 2);
    expect_near3(aim_ned(m), {aim[0] + 100 * (aim[0] - at[0]), aim[1] + 100 * (aim[1] - at[1]), aim[2]});
}

TEST(MidCourse, Selection) {
    struct Case {
        const char* name;
        int current;
        std::vector<int> radar, visual;
        std::function<void(GuideScene&)> move;
        int expect;
    } cases[] = {
        {"radar empty, visual contact: retargets", 1, {}, {3}, nullptr, 3},
        {"target only in the visual list: kept", 3, {2}, {3}, nullptr, 3},
        {"equal distances: the radar contact wins", 1, {3}, {2},
         [](GuideScene& s) {
             s.place(2, {8000, 3000, -10000});
             s.place(3, {8000, 3000, -10000});  // the very same point: equal to the last bit
         },
         3},
        {"nearest of the radar contacts", 1, {2, 3}, {}, nullptr, 2},
        {"every candidate 1000000 m or more: old target kept", 1, {2, 3}, {},
         [](GuideScene& s) {
             s.place(2, {1002000, 0, -10000});
             s.place(3, {0, 1000000, -10000});
         },
         1},
        {"one candidate 990 km away: chosen", 1, {2}, {},
         [](GuideScene& s) { s.place(2, {991000, 0, -10000}); },  // the missile is 1 km north
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideScene s;
        if (c.move) c.move(s);
        MissileAgentMid& m = s.mid();
        s.in_flight(m, {1000, 0, -10000}, c.current);
        m.seeker.guide_mode = 1;
        m.no_target_lock = false;
        s.f(0).radar->radar_list = c.radar;
        s.f(0).radar->visibility_list = c.visual;
        s.update(m);
        EXPECT_EQ(m.seeker.guide_mode, 1);
        EXPECT_TRUE(m.no_target_lock);  // launcher contacts: no extrapolation, re-armed
        EXPECT_EQ(m.target_index, c.expect);
        const OutMsg& o = *s.f(c.expect).fc_data;
        EXPECT_EQ(double(m.target_longitude), o.fLongitude);
        EXPECT_EQ(double(m.target_latitude), o.fLatitude);
        EXPECT_EQ(double(m.target_altitude), o.fAltitude);
    }
}

// The mid-course factor is 10000, a hundred times the terminal one. An offset of -1 m north
// therefore moves the aim point 10 km south, again without touching the altitude.
TEST(MidCourse, NoContactsExtrapolatesOnce) {
    GuideScene s;
    MissileAgentMid& m = s.mid();
    const geo::Vec3 aim{8000, 200, -9000};
    put_missile(m, {8001, 200, -2000}, 1.0);  // 1 m north of the aim point
    put_aim(m, aim);
    m.target_index = 2;
    m.seeker.guide_mode = 1;
    // The expected point uses the values read back, not the literals, because any rounding in
    // placing them would be multiplied by 10000 as well.
    const geo::Vec3 t = aim_ned(m), at = *m.ned_Pos;
    s.update(m);
    EXPECT_EQ(m.seeker.guide_mode, 1);
    EXPECT_FALSE(m.no_target_lock);
    EXPECT_EQ(m.target_index, 2);
    expect_near3(aim_ned(m), {t[0] + 10000 * (t[0] - at[0]), t[1] + 10000 * (t[1] - at[1]), t[2]});
    expect_near3(aim_ned(m), {aim[0] - 10000, aim[1], aim[2]}, 1e-4);  // the fixture's rounding x 10000
    const Snapshot once(m);
    put_missile(m, {7000, 0, -9000}, 1.0);
    s.update(m);
    EXPECT_TRUE(Snapshot(m) == once);
}

TEST(MidCourse, LauncherFaults) {
    {
        SCOPED_TRACE("launcher without radar");
        // A fully-combat fighter carries no radar. The mid-course method is called directly below
        // because missile_update does not enter that phase in this mode.
        GuideScene s(1, true);
        MissileAgentMid& m = s.mid();
        s.in_flight(m, {1000, 0, -10000}, 2);
        EXPECT_THROW(m.missile_update_midcourse_guidance(s.f(0), s.fighters), AttributeError);
    }
    struct Case {
        const char* name;
        std::optional<int> target;
        std::vector<int> radar;
        bool type_error;
    } cases[] = {
        {"no target and nothing nearer", std::nullopt, {2}, true},
        {"contact outside the fighter list", 1, {9}, false},
        {"held target outside the fighter list", 6, {6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideScene s;
        // Puts fighter 2 beyond the 1000000 m limit. In the first case the search then finds no
        // candidate, and a missile without a target has nothing to fall back on.
        s.place(2, {2000000, 0, -10000});
        MissileAgentMid& m = s.mid();
        s.in_flight(m, {1000, 0, -10000}, 1);
        // Set after in_flight, which needs an existing fighter to aim at. Target 6 counts as held
        // because the radar lists it, so it skips the search and fails at the lookup.
        m.target_index = c.target;
        s.f(0).radar->radar_list = c.radar;
        if (c.type_error)
            EXPECT_THROW(m.missile_update_midcourse_guidance(s.f(0), s.fighters), TypeError);
        else
            EXPECT_THROW(m.missile_update_midcourse_guidance(s.f(0), s.fighters), std::out_of_range);
    }
}

// ---------------------------------------------------------------------------------------------
// Fully combat

TEST(FullyCombat, LiveTargetIsFollowed) {
    GuideScene s(1, true);
    MissileAgent& m = s.close();
    s.in_flight(m, {1000, 0, -10000}, 2);
    // Stays false through the loop: following a live target does not re-arm the flag here, unlike
    // a seeker contact in the ordinary terminal phase.
    m.no_target_lock = false;
    for (int k = 0; k < 3; ++k) {
        // The target moves 100 m north and 50 m east per call, so an aim point taken once and kept
        // would fail from the second call on.
        s.place(2, {8000.0 + 100 * k, 50.0 * k, -9000});
        s.update(m);
        const OutMsg& o = *s.f(2).fc_data;
        EXPECT_EQ(double(m.target_longitude), o.fLongitude);
        EXPECT_EQ(double(m.target_latitude), o.fLatitude);
        EXPECT_EQ(double(m.target_altitude), o.fAltitude);
        EXPECT_FALSE(m.no_target_lock);
    }
}

TEST(FullyCombat, DeadTargetMovesTheAimPointOnce) {
    struct Case {
        const char* name;
        double north, east;      // missile-to-aim components
        // The factor is chosen for each axis by the size of its offset: 1000 up to and including
        // 100 m, otherwise 100. So 50 m north gives 50000 m and 500 m east also gives 50000 m,
        // while -100.5 m gives -10050 m.
        double k_north, k_east;  // expected factors
    } cases[] = {
        {"50 m north, 500 m east", 50, 500, 1000, 100},
        {"exactly 100 m takes 1000", 100, -100, 1000, 1000},
        {"just over 100 m takes 100", -100.5, 3, 100, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideScene s(1, true);
        MissileAgent& m = s.close();
        put_missile(m, {0, 0, -10000}, 1.0);
        put_aim(m, {5000, 5000, -9000});
        m.target_index = 2;
        s.f(2).combat_data->survive_info = false;
        // The missile placed so that the components are exact in the aim point's frame.
        const geo::Vec3 t = aim_ned(m);
        // ned_Pos is written directly because the boundary case depends on it: an offset rounded
        // to just above 100 m would take the factor 100 instead of 1000.
        m.ned_Pos = geo::Vec3{t[0] - c.north, t[1] - c.east, -10000};
        s.update(m);
        EXPECT_FALSE(m.no_target_lock);
        expect_near3(aim_ned(m), {t[0] + c.k_north * c.north, t[1] + c.k_east * c.east, t[2]}, 1e-6);
        const Snapshot once(m);
        // A new position would give a different offset, so an unchanged snapshot proves that the
        // spent flag stops the second move.
        m.ned_Pos = geo::Vec3{0, 0, -10000};
        s.update(m);
        EXPECT_TRUE(Snapshot(m) == once);
    }
}

// ---------------------------------------------------------------------------------------------
// Round boundary

TEST(RoundBoundary, RecordStillInFlightPassesOnce) {
    // missile_reset leaves dataout alone, so the first guidance call of a new round still sees
    // state 1 and handles the missile as flying. The step after it refreshes the record, and the
    // next call finds the missile on the rail.
    for (bool medium : {false, true}) {
        SCOPED_TRACE(medium ? "medium" : "short");
        GuideScene s;
        MissileAgent& m = medium ? static_cast<MissileAgent&>(s.mid()) : s.close();
        s.in_flight(m, {1000, 0, -10000}, 2);
        m.missile_reset();  // the new round: dataout still reads 1
        ASSERT_EQ(m.dataout.M_STATE, 1.0);
        s.update(m);
        m.missile_update_single(s.f(0));
        EXPECT_EQ(double(m.state), 0.0);  // the native object is back on the rail
        // The phase that a single in-flight pass sets: terminal for the short range, mid-course
        // for the medium range.
        const int phase = medium ? 1 : 2;
        EXPECT_EQ(m.seeker.guide_mode, phase);
        s.update(m);  // on the rail now
        m.missile_update_single(s.f(0));
        // Rail handling rewrites target and aim point but not guide_mode, so the phase from the
        // stray pass remains until the next reset.
        EXPECT_EQ(m.seeker.guide_mode, phase);
        EXPECT_EQ(m.target_index, 2);
        expect_near3(aim_ned(m), s.ned_of(2));
    }
}

// ---------------------------------------------------------------------------------------------
// End to end

TEST(EndToEnd, ShortRangeReachesATargetAhead) {
    Scene s(0);
    FighterAgent& shooter = s.f(0);
    shooter.target_index = 2;
    shooter.radar->radar_list = {2};
    for (auto& m : shooter.missiles_close) {
        // Nothing in the loop refreshes the seekers, so the contact is listed by hand and stays
        // for the whole flight.
        m->seeker.target_list = {2};
        m->seeker.target_distance_list = {5000};
    }
    shooter.action->fire_missile = 1;
    MissileAgent& m = *shooter.missiles_close[0];
    double best = 1e12;
    // At 0.01 s per step, 3000 ticks allow up to 30 s of flight.
    for (int tick = 0; tick < 3000; ++tick) {
        // 2.5 m per tick of 0.01 s is the 250 m/s written to the records below. Both fighters move
        // alike, so the target stays 5000 m ahead of the shooter.
        const double north = 2.5 * tick;
        s.place(0, {north, 0, -10000});
        s.place(2, {5000 + north, 0, -10000});
        for (int i : {0, 2}) s.f(i).fc_data->fNorthVelocity = 250;
        // The order matters. The launch rules raise the count that the launch test in
        // missile_update_single needs, and missile_update sets the aim point that the same step
        // packs for the native object.
        shooter.missiles_launch_update(s.fighters);
        for (auto& mm : shooter.missiles_close) {
            mm->missile_update(shooter, s.fighters);
            mm->missile_update_single(shooter);
        }
        if (double(m.state) == 1.0) {
            const geo::Vec3 a = aim_ned(m), p = *m.ned_Pos;
            // Keeps the closest approach to the aim point. The target stays listed, so that point
            // is fighter 2's position in the same tick.
            best = std::min(best, std::hypot(a[0] - p[0], a[1] - p[1], a[2] - p[2]));
        }
        if (double(m.state) != 0.0 && double(m.state) != 1.0) break;
    }
    // The launching step sets the command back to 0, so the end of the cool-down does not bring a
    // second launch.
    EXPECT_EQ(shooter.missiles_close_count, 1);
    EXPECT_EQ(shooter.missiles_close[1]->launch_num, 0);
    EXPECT_LT(best, 20.0);
}

}  // namespace
