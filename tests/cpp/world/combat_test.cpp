// The combat resolution on hand-set flight records: gun choice and harm, ammunition, limits,
// ground impact, collisions, kill credit, deaths and the int/real forms of the combat record.
#include <cmath>
#include <string>

#include "world_fixture.h"

namespace {

using namespace worldtest;

using CombatTest = WorldTest;

TEST_F(CombatTest, GunChoiceAt550MetresTakesOneHitPointPerSecond) {
    near(1, 0, {550, 0, 0});
    action(0).fire_gun = 1;
    w()._update_combat();
    EXPECT_EQ(action(0).discrete_c, 1);
    // At 550 m the harm rate is 2 * (1000 - 550) / 900 = 1 hit point per second, and a tick is
    // 0.01 s, so 3 becomes 2.99. This check uses the measured distance and can be tight; the next
    // uses the nominal 550 m and needs a wider tolerance.
    EXPECT_NEAR(combat(1).bloods, 3 - 0.01 * 2 * (1000 - distance(1, 0)) / 900, 1e-12);
    EXPECT_NEAR(combat(1).bloods, 2.99, 1e-8);
    EXPECT_FALSE(combat(1).bloods.is_int);
    EXPECT_NEAR(combat(1).hurt_one_step, 0.01, 1e-8);
    EXPECT_DOUBLE_EQ(combat(0).left_bullet, 20 - 0.01);
    EXPECT_DOUBLE_EQ(combat(0).gun_harm_one_step, 0.01);
}

// Trigger values as the command gives them: any value other than 0 pulls the trigger, as the
// number was given (the gun fires, and a kill is credited).
struct Trigger {
    const char* name;
    Num value;
    bool pulled;
};
const Trigger kTriggers[] = {
    {"int 1", Num(1), true},          {"real 0.5", Num(0.5), true}, {"real -0.25", Num(-0.25), true},
    {"int 2", Num(2), true},          {"NaN", Num(std::nan("")), true},
    {"int 0", Num(0), false},         {"real 0.0", Num(0.0), false},
};

TEST_F(CombatTest, GunFiresOnAnyNonZeroTrigger) {
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.name);
        SetUp();
        near(1, 0, {550, 0, 0});
        action(0).fire_gun = t.value;
        w()._update_combat();
        ASSERT_EQ(action(0).discrete_c, 1);
        EXPECT_EQ(combat(0).left_bullet < 20, t.pulled);
        EXPECT_EQ(combat(1).bloods < 3, t.pulled);
    }
}

TEST_F(CombatTest, TriggerWithoutChoiceUsesNoAmmunition) {
    action(0).fire_gun = 1;
    w()._update_combat();
    // 101 is the value for no target chosen; a real choice holds the index of the target fighter.
    EXPECT_EQ(action(0).discrete_c, 101);
    EXPECT_TRUE(combat(0).left_bullet.is_int);
    EXPECT_EQ(combat(0).left_bullet, 20);
    EXPECT_EQ(combat(0).gun_harm_one_step, 0);
    // No harm anywhere, but the gun damage step still runs and makes the hit points real.
    EXPECT_EQ(combat(1).bloods, 3);
    EXPECT_FALSE(combat(1).bloods.is_int);
}

TEST_F(CombatTest, AmmunitionLastsExactly2000FiringTicks) {
    near(1, 0, {999, 0, 0});  // almost no harm: the target lives through all of it
    action(0).fire_gun = 1;
    // 2000 ticks of 0.01 s use up the 20 s of ammunition. At 999 m the rate is about 2 * 1 / 900 =
    // 0.0022 points per second, so the target loses only about 0.044 of its 3 points.
    for (int t = 0; t < 2000; ++t) w()._update_combat();
    EXPECT_NEAR(combat(0).gun_harm_one_step, 20, 1e-9);
    // Repeated subtraction of 0.01 need not end on exactly 0, so a bound is checked. The extra
    // tick that follows must treat such a rounding residue as empty.
    EXPECT_LT(combat(0).left_bullet, 1e-9);
    // hurt_one_step adds up over the ticks, so a further shot would show as a change; the
    // comparisons after the extra tick are exact for that reason.
    const double left = combat(0).left_bullet, hurt = combat(1).hurt_one_step;
    w()._update_combat();
    EXPECT_EQ(combat(0).left_bullet, left);
    EXPECT_EQ(combat(1).hurt_one_step, hurt);

    combat(0).left_bullet = Num(0);  // exactly 0 refuses as well
    w()._update_combat();
    EXPECT_EQ(combat(0).left_bullet, 0);
}

TEST_F(CombatTest, TwoShootersAddTheirHarm) {
    // Both guns on fighter 1 from 102 m (the envelope starts beyond 100 m from the nose tip).
    near(0, 1, {-102, 0, 0}, 0);
    // Fighter 2 is ahead of fighter 1 and turned by 180 degrees, so that it faces back towards it,
    // while fighter 0 looks forward from behind.
    near(2, 1, {102, 0, 0}, 180);
    action(0).fire_gun = 1;
    action(2).fire_gun = 1;
    w()._update_combat();
    ASSERT_EQ(action(0).discrete_c, 1);
    ASSERT_EQ(action(2).discrete_c, 1);
    // Each gun gives 2 * (1000 - 102) / 900 = 1.996 points per second, so the two together take
    // about 0.0399 per tick.
    const double per_tick = 0.01 * (2 * (1000 - distance(0, 1)) / 900 + 2 * (1000 - distance(2, 1)) / 900);
    EXPECT_NEAR(3 - combat(1).bloods, per_tick, 1e-12);
    EXPECT_NEAR(per_tick, 0.04, 1e-3);
}

TEST_F(CombatTest, ChoiceJustBeyond1000MetresHealsUpToTheCap) {
    near(1, 0, {1000.5, 0, 0});  // 999.5 m from the nose tip: inside the envelope
    action(0).fire_gun = 1;
    w()._update_combat();
    ASSERT_EQ(action(0).discrete_c, 1);
    EXPECT_TRUE(combat(1).bloods.is_int);  // the clamp stores the integer 3
    EXPECT_EQ(combat(1).bloods, 3);
    // The harm formula has no floor at zero: 2 * (1000 - 1000.5) / 900 is about -0.0011 per
    // second, which would raise the hit points above 3 without the clamp.
    EXPECT_LT(combat(1).hurt_one_step, 0);
}

struct LimitCase {
    const char* name;
    double aoa, mach, roll_rate, pitch_rate, yaw_rate;
    bool counts;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public WorldTest, public ::testing::WithParamInterface<LimitCase> {};

// One tick adds 0.01 s to the timer when a limit is exceeded; otherwise the timer is stored as the
// integer 0. In neither case is a single tick enough to destroy the fighter.
TEST_P(LimitTest, LimitTimerCountsOnlyBeyondTheLimits) {
    const LimitCase& c = GetParam();
    out(0).fAttackAngle = c.aoa;
    out(0).fMachNumber = c.mach;
    out(0).fRollRate = c.roll_rate;
    out(0).fPitchRate = c.pitch_rate;
    out(0).fYawRate = c.yaw_rate;
    w()._update_combat();
    if (c.counts) {
        EXPECT_DOUBLE_EQ(combat(0).err_time, 0.01);
    } else {
        EXPECT_EQ(combat(0).err_time, 0);
        EXPECT_TRUE(combat(0).err_time.is_int);
    }
    EXPECT_TRUE(combat(0).survive_info);
}

// The cases sit on both sides of each limit. An angle of attack above 30 counts at Mach 0.1 but
// not at 0.2, and one above 35 counts even at Mach 0.9. Signs do not matter, and a rate of exactly
// 320 is still within. gtest allows no dots in test names, so 30.5 is written 30_5.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(LimitCase{"aoa30_mach01_within", 30, 0.1, 0, 0, 0, false},
                      LimitCase{"aoa30_5_mach01_stall", 30.5, 0.1, 0, 0, 0, true},
                      LimitCase{"aoa30_5_mach02_within", 30.5, 0.2, 0, 0, 0, false},
                      LimitCase{"aoa35_mach05_within", 35, 0.5, 0, 0, 0, false},
                      LimitCase{"aoa35_1_any_mach", 35.1, 0.9, 0, 0, 0, true},
                      LimitCase{"negative_aoa_stall", -30.5, 0.1, 0, 0, 0, true},
                      LimitCase{"roll_rate_minus_321", 0, 0.8, -321, 0, 0, true},
                      LimitCase{"pitch_rate_320_within", 0, 0.8, 0, 320, 0, false},
                      LimitCase{"yaw_rate_320_5", 0, 0.8, 0, 0, 320.5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CombatTest, LimitTimerKillsOnThe1001stTick) {
    out(0).fAttackAngle = 40;
    // Adding 0.01 a thousand times in doubles ends just below 10, so the limit of 10 s is reached
    // one tick later than plain arithmetic suggests.
    for (int t = 0; t < 1000; ++t) w()._update_combat();
    EXPECT_TRUE(combat(0).survive_info);
    EXPECT_LT(combat(0).err_time, 10);
    w()._update_combat();
    EXPECT_FALSE(combat(0).survive_info);
    EXPECT_EQ(combat(0).be_effective_killed, 0);
    EXPECT_FALSE(w().survive_list[0]);
}

TEST_F(CombatTest, LimitTimerReachingExactlyTenSecondsDestroys) {
    out(0).fAttackAngle = 40;
    // Presetting the timer avoids the accumulated rounding of a long run and shows that the limit
    // itself already destroys.
    combat(0).err_time = Num(9.99);
    w()._update_combat();
    ASSERT_EQ(double(combat(0).err_time), 10.0);  // 9.99 + 0.01 is exactly 10
    EXPECT_FALSE(combat(0).survive_info);
    EXPECT_EQ(combat(0).be_effective_killed, 0);
}

TEST_F(CombatTest, OneTickWithinTheLimitsRestartsTheTimer) {
    out(0).fAttackAngle = 40;
    // The two runs last 9 s each. Together they would pass the 10 s limit, so survival proves that
    // the single good tick cleared the timer.
    for (int t = 0; t < 900; ++t) w()._update_combat();
    out(0).fAttackAngle = 5;
    w()._update_combat();
    EXPECT_EQ(combat(0).err_time, 0);
    out(0).fAttackAngle = 40;
    for (int t = 0; t < 900; ++t) w()._update_combat();
    EXPECT_TRUE(combat(0).survive_info);
}

TEST_F(CombatTest, AngleOfAttackNotANumberDestroysAtOnce) {
    // Ordered comparisons with NaN are false, so this value cannot be treated like an ordinary
    // angle: it destroys in the first tick, without the 10 s wait.
    out(0).fAttackAngle = std::nan("");
    w()._update_combat();
    EXPECT_FALSE(combat(0).survive_info);
    EXPECT_EQ(combat(0).be_effective_killed, 0);
}

TEST_F(CombatTest, GroundImpactBelowZeroOnly) {
    out(0).fAltitude = 0;
    out(1).fAltitude = -0.01;
    w()._update_combat();
    EXPECT_TRUE(combat(0).survive_info);
    EXPECT_FALSE(combat(1).survive_info);
    // 0 marks a loss without a weapon, such as ground impact, collision or exceeded limits. Living
    // fighters and those lost to a weapon read 1.
    EXPECT_EQ(combat(1).be_effective_killed, 0);
    EXPECT_TRUE(combat(1).bloods.is_int);
    EXPECT_EQ(combat(1).bloods, 0);
    EXPECT_EQ(action(1).fire_gun, 0);
}

TEST_F(CombatTest, CollisionWithin15MetresDestroysBoth) {
    near(1, 0, {0, 14.99, 0});
    near(3, 2, {0, 15.01, 0});
    w()._update_combat();
    for (int i : {0, 1}) {
        EXPECT_FALSE(combat(i).survive_info) << i;
        EXPECT_EQ(combat(i).be_effective_killed, 0) << i;
    }
    for (int i : {2, 3}) EXPECT_TRUE(combat(i).survive_info) << i;
}

TEST_F(CombatTest, CrashedFighterStillTakesItsCollisionPartner) {
    out(0).fAltitude = -1;  // below the ground, found earlier in the same tick
    // The third component points down, so -6 puts fighter 1 six metres above fighter 0, at about 5
    // m altitude. The distance is sqrt(10 * 10 + 6 * 6) = 11.7 m, inside the 15 m limit, so its
    // loss can come only from the collision.
    near(1, 0, {0, 10, -6});
    ASSERT_GT(out(1).fAltitude, 0);
    w()._update_combat();
    EXPECT_FALSE(combat(0).survive_info);
    EXPECT_FALSE(combat(1).survive_info);
}

TEST_F(CombatTest, DeadFighterIsNoCollisionPartner) {
    // A fighter dead before the tick needs its flag, hit points and mask set together. Unlike one
    // that crashes during the tick, it no longer takes part in collisions.
    combat(0).survive_info = false;
    combat(0).bloods = Num(0);
    w().survive_list[0] = false;
    near(1, 0, {0, 10, 0});
    ASSERT_LT(distance(0, 1), 15);
    w()._update_combat();
    EXPECT_TRUE(combat(1).survive_info);
    EXPECT_EQ(combat(1).bloods, 3);
    EXPECT_EQ(combat(1).be_effective_killed, 1);
}

TEST_F(CombatTest, GunKillIsCreditedToShootersWithTriggerOnly) {
    near(1, 0, {500, 0, 0});
    near(2, 1, {600, 0, 0}, 180);  // fighter 2 also has fighter 1 in its envelope
    action(0).fire_gun = 1;
    action(2).fire_gun = 0;
    // At 500 m one tick of fire takes about 0.011 points, more than the 0.001 left, so the kill
    // falls in this first tick.
    combat(1).bloods = Num(0.001);
    w()._update_combat();
    // Without this check the missing credit of fighter 2 could come from having no target instead
    // of from its released trigger.
    ASSERT_EQ(action(2).discrete_c, 1);
    EXPECT_FALSE(combat(1).survive_info);
    EXPECT_EQ(combat(1).be_effective_killed, 1);
    EXPECT_EQ(combat(0).kill_num_one_step, 1);
    EXPECT_TRUE(combat(0).kill_num_one_step.is_int);
    EXPECT_EQ(combat(2).kill_num_one_step, 0);
    // Dead from now on: no choice of its own, nobody chooses it, no second credit.
    w()._update_combat();
    // The count is not reset between ticks, so it stays at 1; a second credit for the same kill
    // would make it 2.
    EXPECT_EQ(combat(0).kill_num_one_step, 1);
    EXPECT_EQ(action(0).discrete_c, 101);
}

TEST_F(CombatTest, GunKillIsCreditedOnAnyNonZeroTrigger) {
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.name);
        SetUp();
        near(1, 0, {500, 0, 0});
        near(2, 1, {600, 0, 0}, 180);  // fighter 2 has fighter 1 in its envelope too
        action(0).fire_gun = 1;        // fighter 0's fire alone brings fighter 1 down
        action(2).fire_gun = t.value;
        combat(1).bloods = Num(0.001);
        w()._update_combat();
        ASSERT_EQ(action(2).discrete_c, 1);
        ASSERT_FALSE(combat(1).survive_info);
        EXPECT_EQ(combat(2).kill_num_one_step, t.pulled ? 1 : 0);
        EXPECT_EQ(combat(0).kill_num_one_step, 1);
    }
}

TEST_F(CombatTest, DeadFighterIsSkippedAndFrozen) {
    combat(0).survive_info = false;
    combat(0).bloods = Num(0);
    w().survive_list[0] = false;
    // 7 serves as a marker: it survives the tick only if no choice is written for a dead fighter.
    action(0).discrete_c = 7;
    action(0).fire_gun = 1;
    out(0).fAltitude = -50;
    out(0).fAttackAngle = 50;
    w()._update_combat();
    EXPECT_EQ(action(0).discrete_c, 7);
    EXPECT_EQ(combat(0).err_time, 0);
    // The trigger is the exception to the freeze: it was set to 1 above and is cleared for a dead
    // fighter.
    EXPECT_EQ(action(0).fire_gun, 0);
    EXPECT_FALSE(w().survive_list[0]);
}

TEST_F(CombatTest, MaskMirrorsSurvivalAndHitPointsStayInRange) {
    combat(2).bloods = Num(-4);
    combat(3).bloods = Num(7.5);
    w()._update_combat();
    EXPECT_EQ(combat(2).bloods, 0);
    EXPECT_FALSE(combat(2).survive_info);
    EXPECT_EQ(combat(3).bloods, 3);
    for (int i = 0; i < w().fighter_count(); ++i) {
        EXPECT_EQ(w().survive_list[i], combat(i).survive_info);
        EXPECT_GE(combat(i).bloods, 0);
        EXPECT_LE(combat(i).bloods, 3);
    }
    // Slots beyond the fighters in play stay true, so a false entry always belongs to a real
    // fighter.
    for (int k = w().fighter_count(); k < World::kMax; ++k) EXPECT_TRUE(w().survive_list[k]);
}

}  // namespace

// ---- missile hits ----

// Fighter 0's first missile in flight at `ned` (metres) in the local frame of its aim point,
// which is fighter 2's position; returns the distance the hit test measures.
class MissileHitTest : public WorldTest {
protected:
    MissileAgent& missile() { return *w().fighters[0]->missiles_close[0]; }
    double put_missile(geo::Vec3 ned) {
        MissileAgent& m = missile();
        m.state = Num::real(1.0);
        m.attack = 1;
        m.target_index = 2;
        // The aim point is copied from fighter 2 at the time of the call, so a test must move
        // fighter 2 before placing the missile.
        m.target_latitude = Num::real(out(2).fLatitude);
        m.target_longitude = Num::real(out(2).fLongitude);
        m.target_altitude = Num::real(out(2).fAltitude);
        const geo::Vec3 lla = geo::ned_to_wgs84(ned, out(2).fLatitude, out(2).fLongitude,
                                                out(2).fAltitude);
        // ned_to_wgs84 returns longitude first, while wgs84ToNED takes latitude first; hence the
        // swapped indices in the call below.
        m.dataout.M_LONGITUDE = lla[0];
        m.dataout.M_LATITUDE = lla[1];
        m.dataout.M_ALTITUDE = lla[2];
        // Converting back gives the distance with its rounding, which may differ from the nominal
        // offset in the last digits. The boundary cases need this exact double.
        const geo::Vec3 v = geo::wgs84ToNED(lla[1], lla[0], lla[2], out(2).fLatitude,
                                            out(2).fLongitude, out(2).fAltitude);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
};

TEST_F(MissileHitTest, HitAtOrWithinTheHitDistanceOfTheAimPoint) {
    struct Case {
        const char* name;
        double north;
        int hit_distance_ulps;  // missile_dis relative to the measured distance (0: default 20)
        bool hits;
    };
    for (const Case& c : {Case{"19.9 m", 19.9, 0, true}, Case{"20.1 m", 20.1, 0, false},
                          Case{"exactly missile_dis", 20, 1, true},
                          Case{"just beyond missile_dis", 20, -1, false}}) {
        SetUp();
        const double d = put_missile({c.north, 0, 0});
        // Only the sign of hit_distance_ulps matters. A positive value makes the limit equal to
        // the measured distance, which still hits; a negative one makes it the next smaller
        // double, which misses.
        if (c.hit_distance_ulps > 0) w().initial_data->missile_dis = Num::real(d);
        if (c.hit_distance_ulps < 0) w().initial_data->missile_dis = Num::real(std::nextafter(d, 0.0));
        w()._update_combat();
        EXPECT_EQ(missile().attack, c.hits ? 0 : 1) << c.name;
        EXPECT_EQ(combat(2).survive_info, !c.hits) << c.name;
        EXPECT_EQ(combat(2).bloods, c.hits ? 0 : 3) << c.name;
        EXPECT_EQ(combat(2).be_effective_killed, 1) << c.name;  // a weapon loss
        EXPECT_EQ(combat(0).kill_num_one_step, 0) << c.name;     // no credit for the missile
    }
}

TEST_F(MissileHitTest, OnlyAnArmedMissileInFlightIsTested) {
    put_missile({0, 0, 0});
    // The missile sits right on its aim point in both halves of this test, so the distance cannot
    // be what prevents the hit.
    missile().state = Num(0);  // on the rail
    w()._update_combat();
    EXPECT_EQ(missile().attack, 1);
    missile().state = Num::real(1.0);
    missile().attack = 0;  // has hit already
    w()._update_combat();
    EXPECT_EQ(combat(2).bloods, 3);
    EXPECT_TRUE(combat(2).survive_info);
}

TEST_F(MissileHitTest, KillIsCreditedToTheGunShooterNotTheMissileOwner) {
    near(1, 2, {-500, 0, 0});  // fighter 1 has fighter 2 in its gun envelope
    action(1).fire_gun = 1;
    action(0).fire_gun = 1;    // fighter 0 fires too, but has no choice
    put_missile({5, 0, 0});
    w()._update_combat();
    ASSERT_EQ(action(1).discrete_c, 2);
    EXPECT_FALSE(combat(2).survive_info);
    // Fighter 1 takes only about 0.011 of the 3 points from 500 m, so the missile does the
    // killing. Credit still goes to whoever has chosen the victim and holds the trigger.
    EXPECT_EQ(combat(1).kill_num_one_step, 1);
    EXPECT_EQ(combat(0).kill_num_one_step, 0);
}

TEST_F(MissileHitTest, HitOnADeadFighterChangesNothingButItsHitPoints) {
    combat(2).survive_info = false;
    combat(2).bloods = Num(0);
    w().survive_list[2] = false;
    put_missile({0, 0, 0});
    w()._update_combat();
    // The missile is used up even on a dead target.
    EXPECT_EQ(missile().attack, 0);
    EXPECT_EQ(combat(2).bloods, 0);
    EXPECT_EQ(combat(2).be_effective_killed, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(combat(i).kill_num_one_step, 0) << i;
}

TEST_F(MissileHitTest, HitInTheTickOfAGroundImpactIsALossOfItsOwn) {
    out(2).fAltitude = -1;
    put_missile({0, 0, 0});
    w()._update_combat();
    EXPECT_FALSE(combat(2).survive_info);
    // The ground impact decides the kind of loss: a missile hit alone would leave this at 1.
    EXPECT_EQ(combat(2).be_effective_killed, 0);
}

TEST_F(CombatTest, CollisionDistanceOf15MetresIsInclusive) {
    // The east offset in fighter 0's frame whose measured distance is the last at or below
    // 15 m, and the next one above it.
    double at = 14.9, beyond = 15.1;  // bisected down to neighbouring doubles
    // The loop keeps distance(1, 0) at or below 15 m for `at` and above it for `beyond`. It halves
    // the gap of 0.2 some 47 times, until no double lies between them.
    while (std::nextafter(at, beyond) < beyond) {
        const double mid = at + (beyond - at) / 2;
        near(1, 0, {0, mid, 0});
        (distance(1, 0) <= 15 ? at : beyond) = mid;
    }
    // The search leaves fighter 1 at the last midpoint tried, so it has to be placed again.
    near(1, 0, {0, at, 0});
    ASSERT_LE(distance(1, 0), 15);
    // The distance is measured from each fighter in turn, and the two results may differ in the
    // last digits; both must be within the limit.
    ASSERT_LE(distance(0, 1), 15);
    w()._update_combat();
    EXPECT_FALSE(combat(0).survive_info);
    EXPECT_FALSE(combat(1).survive_info);
    EXPECT_EQ(combat(0).be_effective_killed, 0);
    EXPECT_EQ(combat(1).be_effective_killed, 0);

    // Both fighters are dead by now, and dead fighters do not collide, so the second half needs a
    // fresh world.
    SetUp();
    near(1, 0, {0, beyond, 0});
    // The search looked only at distance(1, 0). If the opposite measure is still within 15 m, a
    // collision would be legitimate, and the test is skipped instead of failing.
    if (distance(0, 1) <= 15) GTEST_SKIP() << "the two measures differ at the boundary";
    w()._update_combat();
    EXPECT_TRUE(combat(0).survive_info);
    EXPECT_TRUE(combat(1).survive_info);
}
