// Fighter and missile agents: construction, round reset, launch rules and cool-downs, and the
// stepping of the native missile objects (real missile_shim / missile_core).
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "scene.h"

using namespace agents_test;

namespace {

// The fighters' output records hold degrees while the missile input record holds radians.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// ---------------------------------------------------------------------------------------------
// Construction and reset

TEST(Construction, MissileAgentsOfBothKinds) {
    Scene s;
    const MissileAgent& m = *s.f(0).missiles_close[0];
    EXPECT_EQ(m.type, "AIM-9X");
    EXPECT_EQ(m.mode, 1);
    // The number remembers whether it is an integer or a real. The state starts as integer 0 and
    // turns into a real with the first step of the native object.
    EXPECT_TRUE(m.state.is_int);
    EXPECT_EQ(double(m.state), 0);
    EXPECT_EQ(m.attack, 1);
    EXPECT_EQ(m.launch_num, 0);
    EXPECT_FALSE(m.target_index.has_value());
    EXPECT_TRUE(m.no_target_lock);
    EXPECT_EQ(m.seeker.guide_mode, 0);
    EXPECT_EQ(double(*m.seeker.seeker_range), 10000);
    EXPECT_EQ(double(*m.seeker.seeker_vertical_beam_width), 60);
    EXPECT_EQ(double(*m.seeker.seeker_horizontal_beam_width), 60);

    // Built outside a scene, so nothing has placed or stepped these missiles yet.
    auto data = std::make_shared<InitialData>();
    MissileAgent fresh(0, data);
    // The local position is empty until it is placed or a step fills it. Extrapolating without it
    // is a TypeError, so guidance depends on one of these having happened.
    EXPECT_FALSE(fresh.ned_Pos.has_value());
    MissileAgentMid mid(1, data);
    EXPECT_EQ(mid.type, "AIM-120C");
    EXPECT_EQ(mid.mode, 2);
    EXPECT_EQ(mid.index, 1);
    EXPECT_EQ(double(*mid.seeker.seeker_range), 20000);
}

TEST(Construction, FighterRacksAndHandles) {
    // Course 0 gives four short-range missiles and no medium-range rack, while course 1 gives two
    // and four.
    Scene wvr(0);
    const FighterAgent& f0 = wvr.f(0);
    EXPECT_EQ(f0.obj_index, 1);
    EXPECT_EQ(f0.type, "F-16");
    EXPECT_FALSE(f0.control_mode.has_value());
    EXPECT_FALSE(f0.target_index.has_value());
    ASSERT_EQ(f0.missiles_close.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f0.missiles_close[k]->index, k);
    EXPECT_TRUE(f0.missiles_mid.empty());
    EXPECT_EQ(f0.missiles_close_left, 4);
    EXPECT_EQ(f0.missiles_mid_left, 0);
    ASSERT_NE(f0.radar, nullptr);

    FighterAgent fresh(0, std::make_shared<InitialData>());
    EXPECT_EQ(fresh.side, 1);

    Scene bvr(1);
    // A set drops duplicates, so a size of six for the two short and four medium missiles proves
    // that no two share a native object. Shared handles would let one missile's step overwrite
    // another's flight.
    std::set<void*> handles;
    for (const auto& m : bvr.f(0).missiles_close) handles.insert(m->ptr);
    for (const auto& m : bvr.f(0).missiles_mid) handles.insert(m->ptr);
    EXPECT_EQ(handles.size(), 6u);
    EXPECT_EQ(handles.count(nullptr), 0u);
    for (void* h : handles) EXPECT_TRUE(missile_handle_known(h));
    EXPECT_FALSE(missile_handle_known(nullptr));

    Scene fully(0, true);
    // In this mode the radar pointer is null, so code has to go through radar_ref, which throws,
    // or test the pointer first as LaunchScene::arm does.
    EXPECT_EQ(fully.f(0).radar, nullptr);
    EXPECT_THROW(fully.f(0).radar_ref(), AttributeError);
}

TEST(Reset, InitialRecordsOfBothKinds) {
    Scene s(1);
    const MissileInitial& a = s.f(0).missiles_close[1]->datainitial;
    EXPECT_EQ(a.step_length, 0.01);
    EXPECT_EQ(a.k_pn, 3);
    EXPECT_EQ(a.missile_mode, 1);
    EXPECT_EQ(a.index, 0);  // the short range leaves it as constructed
    const MissileInitial& b = s.f(0).missiles_mid[2]->datainitial;
    EXPECT_EQ(b.step_length, 0.01);
    EXPECT_EQ(b.k_pn, 3);
    EXPECT_EQ(b.missile_mode, 2);
    // Unlike the short range, the medium range writes its own rack index into the record.
    EXPECT_EQ(b.index, 2);
}

TEST(Reset, AfterAHitKeepsAimPointAndRecord) {
    Scene s;
    MissileAgent& m = *s.f(0).missiles_close[0];
    // A real 2.0 on purpose: the reset has to restore the integer 0, not just a zero value.
    m.state = Num(2.0);
    m.attack = 0;
    m.launch_num = 1;
    m.seeker.guide_mode = 2;
    m.no_target_lock = false;
    m.target_longitude = 160.5;
    m.target_latitude = 25.5;
    m.target_altitude = 1234.0;
    m.target_index = 3;
    // The dataout values and the aim point are set to recognisable numbers, so that any clearing
    // by the reset would show.
    m.dataout.M_LATITUDE = 25.25;
    m.dataout.M_STATE = 2.0;
    m.missile_reset();
    EXPECT_TRUE(m.state.is_int);
    EXPECT_EQ(double(m.state), 0);
    EXPECT_EQ(m.attack, 1);
    EXPECT_EQ(m.launch_num, 0);
    EXPECT_EQ(m.seeker.guide_mode, 0);
    EXPECT_TRUE(m.no_target_lock);
    EXPECT_EQ(double(m.target_longitude), 160.5);
    EXPECT_EQ(double(m.target_latitude), 25.5);
    EXPECT_EQ(double(m.target_altitude), 1234.0);
    EXPECT_EQ(m.target_index, 3);
    EXPECT_EQ(m.dataout.M_LATITUDE, 25.25);
    // The old state survives in the record although m.state is 0 again. Guidance reads the record,
    // so a caller must step the missile before its rail handling takes over.
    EXPECT_EQ(m.dataout.M_STATE, 2.0);
}

// ---------------------------------------------------------------------------------------------
// Launch rules

// Fighter 0 aiming at fighter 2, which its radar and its next short-range seeker hold.
struct LaunchScene : Scene {
    // Arms after the base scene is complete, because arm needs the finished fighters and racks.
    // The template constructor hands its tweak to the base, so it takes effect before the racks
    // are built.
    explicit LaunchScene(int course = 0, bool fully = false) : Scene(course, fully) { arm(); }
    template <typename Tweak>
    LaunchScene(int course, bool fully, Tweak t) : Scene(course, fully, t) { arm(); }
    void arm() {
        f(0).target_index = 2;
        // A fully-combat scene has no radar, and its launches need no radar contact.
        if (f(0).radar) f(0).radar->radar_list = {2};
        // The seeker lists get no distances because a launch asks only whether the target is
        // listed.
        for (auto& m : f(0).missiles_close) m->seeker.target_list = {2};
    }
    void launch(int times = 1) {
        // Calls the launch rules without stepping the missiles. The command is cleared by a
        // launching step, so here it stays set from call to call.
        for (int k = 0; k < times; ++k) f(0).missiles_launch_update(fighters);
    }
};

// One row of the table: a setup applied to an armed scene, the number of launch calls, and the
// expected state of both racks.
struct LaunchCase {
    const char* name;
    int course;
    bool fully;
    std::function<void(LaunchScene&)> setup;
    int calls;
    int close_count, mid_count;
    // Expected cool-down flags. True means ready and false means still cooling down.
    bool close_ready, mid_ready;
    // What is left is the course limit minus the count, so one accepted short-range launch in
    // course 0 leaves 4 - 1 = 3.
    int close_left, mid_left;
};

TEST(LaunchRules, Table) {
    const LaunchCase cases[] = {
        {"short range accepted, cool-down starts", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile = 1; }, 1, 1, 0, false, true, 3, 0},
        {"no command, nothing starts", 0, false, [](LaunchScene&) {}, 1, 0, 0, true, true, 4, 0},
        {"dead fighter: counts frozen", 0, false,
         [](LaunchScene& s) {
             s.f(0).action->fire_missile = 1;
             s.f(0).combat_data->survive_info = false;
         },
         3, 0, 0, true, true, 4, 0},
        {"dead target: nothing", 0, false,
         [](LaunchScene& s) {
             s.f(0).action->fire_missile = 1;
             s.f(2).combat_data->survive_info = false;
         },
         1, 0, 0, true, true, 4, 0},
        {"own index: nothing", 0, false,
         [](LaunchScene& s) {
             // The owner is on its own side, so it is refused as a target without any error.
             s.f(0).action->fire_missile = 1;
             s.f(0).target_index = 0;
         },
         1, 0, 0, true, true, 4, 0},
        {"target only visual: short range", 1, false,
         [](LaunchScene& s) {
             // Both commands are given, but the medium range needs a radar contact. Sight and the
             // seeker are enough for the short range, so only that count rises.
             s.f(0).radar->radar_list = {};
             s.f(0).radar->visibility_list = {2};
             s.f(0).action->fire_missile = 1;
             s.f(0).action->fire_missile_mid = 1;
         },
         1, 1, 0, false, true, 1, 4},
        {"radar contact: medium range", 1, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile_mid = 1; }, 1, 0, 1, true, false, 2, 3},
        {"not in the next missile's seeker", 0, false,
         [](LaunchScene& s) {
             // The count is 0, so missile 0 is next and its seeker is the one asked. The others
             // still list fighter 2, which does not help.
             s.f(0).missiles_close[0]->seeker.target_list = {3};
             s.f(0).action->fire_missile = 1;
         },
         1, 0, 0, true, true, 4, 0},
        {"the next missile is the one counted", 0, false,
         [](LaunchScene& s) {
             // The count is also the rack index of the next missile. With 1 already counted,
             // missile 1 is asked, and its empty seeker blocks the launch.
             s.f(0).missiles_close_count = 1;
             s.f(0).missiles_close[1]->seeker.target_list = {};
             s.f(0).action->fire_missile = 1;
         },
         1, 1, 0, true, true, 3, 0},
        {"count at the limit", 0, false,
         [](LaunchScene& s) {
             // Index 4 would be a fifth missile on a rack of four, so the call must stop before it
             // looks at a seeker.
             s.f(0).missiles_close_count = 4;
             s.f(0).action->fire_missile = 1;
         },
         1, 4, 0, true, true, 0, 0},
        {"command 2 counts nothing", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile = 2; }, 1, 0, 0, true, true, 4, 0},
        {"negative command counts nothing", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile = -1; }, 1, 0, 0, true, true, 4, 0},
        {"real command 0.5 counts nothing", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile = Num(0.5); }, 1, 0, 0, true, true, 4, 0},
        {"real command 1.0 is accepted", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile = Num(1.0); }, 1, 1, 0, false, true, 3, 0},
        {"fully_combat: real medium-range command 1.0 counts", 1, true,
         [](LaunchScene& s) { s.f(0).action->fire_missile_mid = Num(1.0); }, 1, 0, 1, true, true, 2, 3},
        {"fully_combat: real medium-range command 0.5 counts nothing", 1, true,
         [](LaunchScene& s) { s.f(0).action->fire_missile_mid = Num(0.5); }, 1, 0, 0, true, true, 2, 4},
        {"fully_combat: every call adds the command", 1, true,
         [](LaunchScene& s) {
             // Three calls without a cool-down bring the medium range to 3 of 4. The short range
             // stops at 2, where its rack ends, and both flags stay ready.
             s.f(0).action->fire_missile = 1;
             s.f(0).action->fire_missile_mid = 1;
         },
         3, 2, 3, true, true, 0, 1},
        {"fully_combat: same side, nothing", 1, true,
         [](LaunchScene& s) {
             s.f(0).target_index = 1;
             s.f(0).action->fire_missile = 1;
         },
         1, 0, 0, true, true, 2, 4},
        {"WVR: medium range never applies", 0, false,
         [](LaunchScene& s) { s.f(0).action->fire_missile_mid = 1; }, 1, 0, 0, true, true, 4, 0},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each row, because counts, flags and commands would otherwise carry
        // over.
        LaunchScene s(c.course, c.fully);
        c.setup(s);
        s.launch(c.calls);
        const FighterAgent& f = s.f(0);
        EXPECT_EQ(f.missiles_close_count, c.close_count);
        EXPECT_EQ(f.missiles_mid_count, c.mid_count);
        EXPECT_EQ(f.missile_close_cd, c.close_ready);
        EXPECT_EQ(f.missile_mid_cd, c.mid_ready);
        EXPECT_EQ(f.missiles_close_left, c.close_left);
        EXPECT_EQ(f.missiles_mid_left, c.mid_left);
    }
}

// A running cool-down has to advance even when no launch is possible, because the fighter or its
// target is dead. The refresh of the missiles left happens in both situations too.
TEST(LaunchRules, CoolDownsRunWithoutALaunch) {
    for (bool fighter_dead : {true, false}) {
        SCOPED_TRACE(fighter_dead ? "dead fighter" : "dead target");
        LaunchScene s(1, false);
        FighterAgent& f = s.f(0);
        if (fighter_dead) {
            f.combat_data->survive_info = false;
            // A missing target is a TypeError for a living fighter, so this also proves that the
            // dead fighter returns before the lookup.
            f.target_index.reset();  // not looked up for a dead fighter
        } else {
            s.f(2).combat_data->survive_info = false;
        }
        f.missile_close_cd = false;
        // Two calls short of the end: 98 goes to 99, then reaches the length 100, which resets the
        // counter to 0 and sets the flag. The medium range does the same from 298 with its length
        // of 300.
        f.missile_close_cd_count = 98;
        f.missile_mid_cd = false;
        f.missile_mid_cd_count = 298;
        f.missiles_close_count = 1;
        // A wrong value on purpose. The call has to recompute it as 2 - 1 = 1 instead of counting
        // down from it.
        f.missiles_close_left = 99;
        f.action->fire_missile = 1;
        f.action->fire_missile_mid = 1;
        s.launch();
        EXPECT_FALSE(f.missile_close_cd);
        EXPECT_EQ(f.missile_close_cd_count, 99);
        EXPECT_EQ(f.missiles_close_left, 1);
        EXPECT_EQ(f.missiles_mid_left, 4);
        s.launch();
        EXPECT_TRUE(f.missile_close_cd);
        EXPECT_EQ(f.missile_close_cd_count, 0);
        EXPECT_TRUE(f.missile_mid_cd);
        EXPECT_EQ(f.missile_mid_cd_count, 0);
        s.launch();  // ready again, but still nothing is accepted
        EXPECT_EQ(f.missiles_close_count, 1);
        EXPECT_EQ(f.missiles_mid_count, 0);
    }
}

TEST(LaunchRules, CoolDownSpacing) {
    LaunchScene s;
    s.f(0).action->fire_missile = 1;
    s.launch();  // call k
    ASSERT_EQ(s.f(0).missiles_close_count, 1);
    // The command stays set, so each of these calls would launch if the flag were back too early.
    // The accepting call and these 99 make up the 100 calls of the cool-down.
    for (int k = 1; k <= 99; ++k) {
        s.launch();
        ASSERT_EQ(s.f(0).missiles_close_count, 1) << "call k + " << k;
    }
    s.launch();  // call k + 100
    EXPECT_EQ(s.f(0).missiles_close_count, 2);
    // The second launch starts its own cool-down in the same call.
    EXPECT_FALSE(s.f(0).missile_close_cd);
}

TEST(LaunchRules, RackSmallerThanTheCourseLimit) {
    // Two short-range missiles on the rack while the course allows four: the third launch
    // would need a missile that does not exist, so it is never accepted.
    LaunchScene s(0, false, [](InitialData& d) { d.missiles_max_close = 2; });
    ASSERT_EQ(s.f(0).missiles_close.size(), 2u);
    s.f(0).missiles_close_count = 2;
    s.f(0).action->fire_missile = 1;
    s.launch();
    EXPECT_EQ(s.f(0).missiles_close_count, 2);
    EXPECT_TRUE(s.f(0).missile_close_cd);
    EXPECT_EQ(s.f(0).missiles_close_left, 0);  // both missiles of the rack are gone

    LaunchScene full(0, true, [](InitialData& d) { d.missiles_max_close = 1; });
    full.f(0).action->fire_missile = 1;
    full.launch(3);
    EXPECT_EQ(full.f(0).missiles_close_count, 1);
}

TEST(LaunchRules, CoolDownLengths) {
    {
        SCOPED_TRACE("length 0: ZeroDivisionError in the accepting call, after the count rose");
        // The counter advances in the accepting call itself, and that is where the length is used
        // as a divisor.
        LaunchScene s(0, false, [](InitialData& d) { d.missile_close_cd = 0; });
        s.launch(3);  // no command: the flag stays set, nothing divides
        EXPECT_TRUE(s.f(0).missile_close_cd);
        s.f(0).action->fire_missile = 1;
        EXPECT_THROW(s.launch(), ZeroDivisionError);
        // The count goes up before the cool-down is worked out and is not rolled back, so a caller
        // that catches the error has one launch more on the books.
        EXPECT_EQ(s.f(0).missiles_close_count, 1);
    }
    {
        SCOPED_TRACE("negative length: ValueError");
        // A negative length fails with a different error, but also after the count has risen.
        LaunchScene s(1, false, [](InitialData& d) { d.missile_mid_cd = -5; });
        s.f(0).action->fire_missile_mid = 1;
        EXPECT_THROW(s.launch(), std::invalid_argument);
        EXPECT_EQ(s.f(0).missiles_mid_count, 1);
    }
}

TEST(LaunchRules, TargetIndexFaults) {
    struct Case {
        const char* name;
        std::optional<int> target;
        // At most one of the two is set. With neither, the call has to pass without an exception.
        bool type_error, index_error;
    } cases[] = {
        {"None", std::nullopt, true, false},
        {"beyond the list", 4, false, true},
        {"below the list", -5, false, true},
        {"negative counts from the end", -2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchScene s;
        // Indices follow the Python rule for a list of four: -4 to 3 are valid, so 4 and -5 fail,
        // while -2 means 4 - 2 = 2.
        s.f(0).target_index = c.target;
        s.f(0).action->fire_missile = 1;
        if (c.type_error)
            EXPECT_THROW(s.launch(), TypeError);
        else if (c.index_error)
            EXPECT_THROW(s.launch(), std::out_of_range);
        else
            EXPECT_NO_THROW(s.launch());
    }
    // -2 names fighter 2, but the contact lists hold 2, not -2: nothing is accepted.
    LaunchScene s;
    s.f(0).target_index = -2;
    s.f(0).action->fire_missile = 1;
    s.launch();
    // The fighter lookup resolves the negative index, but the contact test compares the raw
    // number, so a valid lookup is not enough for a launch.
    EXPECT_EQ(s.f(0).missiles_close_count, 0);
}

// ---------------------------------------------------------------------------------------------
// Stepping

TEST(Stepping, OnTheRailRidesWithTheLauncher) {
    Scene s;
    s.place(0, {1000, -2000, -8000}, 30, 5, 10);
    MissileAgent& m = *s.f(0).missiles_close[0];
    for (int tick = 0; tick < 3; ++tick) {
        // Moves the launcher between steps, so a missile that kept its first position would be 2.5
        // m off in the second round.
        s.place(0, {1000 + 2.5 * tick, -2000, -8000}, 30, 5, 10);
        m.missile_update_single(s.f(0));
        EXPECT_EQ(m.launch_num, 0);
        // The state now comes from the native record, which holds reals, so the integer 0 of the
        // reset has become 0.0.
        EXPECT_FALSE(m.state.is_int);
        EXPECT_EQ(double(m.state), 0.0);
        ASSERT_TRUE(m.ned_Pos.has_value());
        expect_near3(*m.ned_Pos, s.ned_of(0), 1e-6);
        // The missiles of two racks stepped in turn each ride with their own launcher.
        for (int i : {1, 0, 1}) {
            MissileAgent& other = *s.f(i).missiles_close[1];
            other.missile_update_single(s.f(i));
            expect_near3(*other.ned_Pos, s.ned_of(i), 1e-6);
        }
    }
}

// Fixes the layout of the input record. A swapped axis or sign would still fly, just in the wrong
// direction, so the values differ in size and sign to tell the slots apart.
TEST(Stepping, PackingSignsAndUnits) {
    Scene s;
    OutMsg& o = *s.f(0).fc_data;
    o.fNorthVelocity = 200;
    o.fEastVelocity = -30;
    o.fVerticalVelocity = 12;  // positive down
    o.fPitchAngle = 10;
    o.fYawAngle = 45;
    o.fRollAngle = -20;
    o.fPathPitchAngle = 3;
    o.fPathYawAngle = 40;
    MissileAgent& m = *s.f(0).missiles_close[0];
    m.target_longitude = 160.2;
    m.target_latitude = 25.0;
    m.target_altitude = 9000.0;
    m.missile_update_single(s.f(0));
    const MissileDataIn& d = m.datain;
    EXPECT_EQ(d.fighter_LLA[0], o.fLongitude);
    EXPECT_EQ(d.fighter_LLA[1], o.fLatitude);
    EXPECT_EQ(d.fighter_LLA[2], o.fAltitude);
    EXPECT_EQ(d.fighter_v[0], 200);
    // Velocity is packed as north, up, east. The record counts vertical speed positive down, so 12
    // m/s of descent becomes -12 in the middle slot.
    EXPECT_EQ(d.fighter_v[1], -12);
    EXPECT_EQ(d.fighter_v[2], -30);
    EXPECT_DOUBLE_EQ(d.fighter_angle[0], 10 * kDeg);
    // Of the three attitude angles the yaw alone changes sign: 45 degrees goes in as -45 degrees
    // in radians, while pitch and roll pass as they are.
    EXPECT_DOUBLE_EQ(d.fighter_angle[1], -45 * kDeg);
    EXPECT_DOUBLE_EQ(d.fighter_angle[2], -20 * kDeg);
    EXPECT_DOUBLE_EQ(d.fighter_tra_angle[0], 3 * kDeg);
    EXPECT_DOUBLE_EQ(d.fighter_tra_angle[1], 40 * kDeg);  // path yaw keeps its sign
    // The target slot is filled from the missile's aim point, not from a fighter, so guidance has
    // to set that point before the step.
    EXPECT_EQ(d.target_LLA[0], 160.2);
    EXPECT_EQ(d.target_LLA[1], 25.0);
    EXPECT_EQ(d.target_LLA[2], 9000.0);
    EXPECT_EQ(d.launch_num, 0);
    EXPECT_EQ(d.hit_label, 0);
}

// Steps every missile of fighter 0 once, in rack order.
void step_all(Scene& s) {
    // Short range first. A launching step sets the command to 0, so the missiles stepped later in
    // the same pass find it already used.
    for (auto& m : s.f(0).missiles_close) m->missile_update_single(s.f(0));
    for (auto& m : s.f(0).missiles_mid) m->missile_update_single(s.f(0));
}

// A missile leaves the rail when the command equals 1 and its rack index is the count minus 1.
// With a count of 3 that is index 2, and a count of 0 matches no missile.
TEST(Stepping, LaunchTest) {
    struct Case {
        const char* name;
        int course;
        int close_count, mid_count;
        Num fire, fire_mid;
        std::vector<int> close_launched, mid_launched;  // rack places that leave the rail
        Num fire_after, fire_mid_after;
    } cases[] = {
        {"count 0: nothing, the command stays", 0, 0, 0, 1, 0, {}, {}, 1, 0},
        {"count 3: only index 2", 0, 3, 0, 1, 0, {2}, {}, 0, 0},
        {"short command never launches a medium range", 1, 1, 1, 1, 0, {0}, {}, 0, 0},
        {"medium command never launches a short range", 1, 1, 2, 0, 1, {}, {1}, 0, 0},
        {"command 2 launches nothing", 0, 1, 0, 2, 0, {}, {}, 2, 0},
        {"real command 0.5 launches nothing and stays", 0, 1, 0, Num(0.5), 0, {}, {}, Num(0.5), 0},
        {"real command 1.0 launches, the command becomes 0", 0, 1, 0, Num(1.0), 0, {0}, {}, 0, 0},
        {"real medium command 1.0 launches", 1, 0, 1, 0, Num(1.0), {}, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.course);
        FighterAgent& f = s.f(0);
        // The counts are set by hand, in place of the launch rules, so that the test of the step
        // itself stands alone.
        f.missiles_close_count = c.close_count;
        f.missiles_mid_count = c.mid_count;
        f.action->fire_missile = c.fire;
        f.action->fire_missile_mid = c.fire_mid;
        step_all(s);
        for (std::size_t k = 0; k < f.missiles_close.size(); ++k) {
            const bool launched = std::count(c.close_launched.begin(), c.close_launched.end(), int(k)) > 0;
            EXPECT_EQ(f.missiles_close[k]->launch_num, launched ? 1 : 0) << "short " << k;
            // The launch shows in the same call: the state read back is already 1.
            EXPECT_EQ(double(f.missiles_close[k]->state), launched ? 1.0 : 0.0) << "short " << k;
        }
        for (std::size_t k = 0; k < f.missiles_mid.size(); ++k) {
            const bool launched = std::count(c.mid_launched.begin(), c.mid_launched.end(), int(k)) > 0;
            EXPECT_EQ(f.missiles_mid[k]->launch_num, launched ? 1 : 0) << "mid " << k;
            EXPECT_EQ(double(f.missiles_mid[k]->state), launched ? 1.0 : 0.0) << "mid " << k;
        }
        EXPECT_EQ(f.action->fire_missile.value, c.fire_after.value);
        // Value and number type are both checked. A launch turns the real 1.0 into the integer 0,
        // while a refused 0.5 keeps its value and stays a real.
        EXPECT_EQ(f.action->fire_missile.is_int, c.fire_after.is_int);
        EXPECT_EQ(f.action->fire_missile_mid.value, c.fire_mid_after.value);
        EXPECT_EQ(f.action->fire_missile_mid.is_int, c.fire_mid_after.is_int);
    }
}

// A missile in flight must not take a second command, even when the count and the command would
// fit it again.
TEST(Stepping, NeverLaunchedTwice) {
    Scene s;
    FighterAgent& f = s.f(0);
    MissileAgent& m = *f.missiles_close[0];
    f.missiles_close_count = 1;
    f.action->fire_missile = 1;
    m.missile_update_single(f);
    ASSERT_EQ(double(m.state), 1.0);
    ASSERT_EQ(f.action->fire_missile, 0);
    // The count still points at it and the command is given again: it stays set.
    f.action->fire_missile = 1;
    for (int k = 0; k < 5; ++k) m.missile_update_single(f);
    // The command is left at 1, not cleared, since no missile used it.
    EXPECT_EQ(f.action->fire_missile, 1);
    EXPECT_EQ(m.launch_num, 1);
    EXPECT_EQ(double(m.state), 1.0);
}

TEST(Stepping, HitReportedFromTheNextCall) {
    Scene s;
    FighterAgent& f = s.f(0);
    MissileAgent& m = *f.missiles_close[0];
    f.missiles_close_count = 1;
    f.action->fire_missile = 1;
    // The first step launches and the other nine fly.
    for (int k = 0; k < 10; ++k) m.missile_update_single(f);
    ASSERT_EQ(double(m.state), 1.0);
    // Setting attack to 0 between two steps is how a hit reaches the missile. The next step packs
    // it as hit_label 1, and the native object answers with state 2.
    m.attack = 0;  // the combat resolution scored it
    m.missile_update_single(f);
    EXPECT_EQ(m.datain.hit_label, 1);
    EXPECT_EQ(double(m.state), 2.0);
    const geo::Vec3 at_hit = *m.ned_Pos;
    m.missile_update_single(f);
    EXPECT_EQ(double(m.state), 2.0);
    // After the hit the missile stays where it was: further steps change neither state nor
    // position.
    expect_near3(*m.ned_Pos, at_hit, 1e-9);
}

TEST(Stepping, LauncherOnTheGroundLosesItsRailMissiles) {
    Scene s;
    // The step checks the altitude on the rail too, so a missile can be lost (state 4) without
    // having been launched.
    s.place(0, {0, 0, 0});  // altitude 0
    FighterAgent& f = s.f(0);
    MissileAgent& m = *f.missiles_close[0];
    m.missile_update_single(f);
    EXPECT_EQ(double(m.state), 4.0);
    // Lost missiles fail the launch test from then on.
    s.place(0, {0, 0, -5000});
    f.missiles_close_count = 1;
    f.action->fire_missile = 1;
    m.missile_update_single(f);
    EXPECT_EQ(m.launch_num, 0);
    // The count and command name this missile, but a lost one does not consume the command, and
    // lifting the launcher back to 5000 m does not revive it.
    EXPECT_EQ(f.action->fire_missile, 1);
    EXPECT_EQ(double(m.state), 4.0);
}

TEST(Stepping, RecordIndexPassesThrough) {
    Scene s;
    MissileAgent& m = *s.f(0).missiles_close[0];
    // A value that no rack index here would give, so an INDEX rewritten by the step could not pass
    // unnoticed.
    m.dataout.INDEX = 7;
    m.missile_update_single(s.f(0));
    EXPECT_EQ(m.dataout.INDEX, 7);
}

}  // namespace
