// The rail sub-step of update() (rail_hold, with the conversions that the missiles of one thread
// share) against the full set-up (launch_init and guidance on every sub-step): every output, and
// every field that the model reads later, bit for bit, on the rail and through the flight that
// follows, for missiles of several types and launchers called in turn.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MISSILE.h"
#include "missile_harness.h"
#include "missile_params.h"

using namespace missile;

namespace {

// update() with the full set-up on every sub-step, as the model is written out.
void reference_update(MISSILE& m, const MissileDataIn* in, MissileDataOut* out) {
    // Division then truncation gives the whole number of sub-steps. Any step_mode other than 1 or
    // 2 returns at once and leaves out as the caller passed it.
    int n;
    if (m.step_mode == 1)
        n = static_cast<int>(m.step_length / kStepCoarse);
    else if (m.step_mode == 2)
        n = static_cast<int>(m.step_length / kStepFine);
    else
        return;
    // A refused type still reports its output, but no sub-step runs and no input is copied.
    if (m.type_refused) {
        m.write_output(out);
        return;
    }
    for (int i = 0; i < n; ++i) {
        m.f_lon = in->fighter_LLA[0];
        m.f_lat = in->fighter_LLA[1];
        m.f_alt = in->fighter_LLA[2];
        m.f_vn = in->fighter_v[0];
        m.f_vup = in->fighter_v[1];
        m.f_ve = in->fighter_v[2];
        m.f_pitch = in->fighter_angle[0];
        m.f_yaw = in->fighter_angle[1];
        m.f_roll = in->fighter_angle[2];
        m.f_path_pitch = in->fighter_tra_angle[0];
        m.f_path_yaw = in->fighter_tra_angle[1];
        m.t_lon = in->target_LLA[0];
        m.t_lat = in->target_LLA[1];
        m.t_alt = in->target_LLA[2];
        m.launch_flag = in->launch_num;
        m.hit_flag = in->hit_label;
        m.launch_init();
        // The state is updated on both sides of flight_step, so the step starts from the pose just
        // copied in and the output describes the missile after the step. Output is written on
        // every sub-step and the last one stands.
        m.update_state();
        m.flight_step();
        m.update_state();
        m.write_output(out);
    }
}

// Pairs a member pointer with its name, so one loop can compare many fields and a failure can say
// which one differed.
struct Field {
    const char* name;
    double MISSILE::*p;
};
// Name and pointer come from the same token, so a table entry cannot be labelled with another
// field's name.
#define F(f) Field{#f, &MISSILE::f}
// Every field that the model reads in a later sub-step or update, or writes out.
const Field kState[] = {
    F(t), F(x), F(y), F(z), F(wx), F(wy), F(wz), F(m), F(vN), F(vUp), F(vE), F(V), F(mach),
    F(alpha), F(beta), F(eta), F(theta), F(psi), F(gamma), F(theta_t), F(psi_t),
    F(theta_t_rate), F(psi_t_rate), F(prev_theta), F(prev_psi), F(prev_theta_t), F(prev_psi_t),
    F(ay_m), F(az_m), F(distance), F(lon), F(lat), F(alt), F(origin_lon), F(origin_lat),
    F(aim_x), F(aim_y), F(aim_z), F(rho), F(temp), F(sound), F(q), F(q_eps), F(q_beta),
    F(prev_q_eps), F(prev_q_beta), F(dq_eps), F(dq_beta), F(eps_b), F(beta_b), F(deps_b),
    F(dbeta_b), F(un_z), F(un_y), F(delta_z), F(delta_y), F(delta_p), F(delta_q)};
// Fields that the rail sub-step leaves as they were: formed again before anything reads them.
const Field kFormedAtLaunch[] = {F(vx), F(vy), F(vz), F(vb), F(q0), F(q1), F(q2), F(q3),
                                 F(ay_c), F(az_c)};
#undef F

// Comparing bytes instead of using == lets a NaN match the same NaN, which the not-a-number case
// needs, and tells 0.0 from -0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult same_missile(const MISSILE& a, const MISSILE& b) {
    auto differs = [](const char* what, double x, double y) {
        return ::testing::AssertionFailure() << what << ": " << x << " vs " << y;
    };
    for (const Field& f : kState)
        if (!same_bits(a.*f.p, b.*f.p)) return differs(f.name, a.*f.p, b.*f.p);
    // While both missiles are still armed these fields may differ, so they are skipped. One
    // missile with armed at 0 is enough to compare them.
    if (a.armed == 0 || b.armed == 0)  // launched since the last initialise
        for (const Field& f : kFormedAtLaunch)
            if (!same_bits(a.*f.p, b.*f.p)) return differs(f.name, a.*f.p, b.*f.p);
    for (int i = 0; i < 3; ++i)
        if (!same_bits(a.prev_los[i], b.prev_los[i])) return differs("prev_los", a.prev_los[i], b.prev_los[i]);
    for (Actuator MISSILE::*act : {&MISSILE::act_z, &MISSILE::act_y}) {
        const Actuator &p = a.*act, &r = b.*act;
        if (!same_bits(p.u1, r.u1) || !same_bits(p.u2, r.u2) || !same_bits(p.y1, r.y1) ||
            !same_bits(p.y2, r.y2))
            return ::testing::AssertionFailure() << "actuator memories";
    }
    // The message prints only the states; if the two printed are equal, armed or
    // angle_rates_called is what differs.
    if (a.state != b.state || a.armed != b.armed || a.angle_rates_called != b.angle_rates_called)
        return ::testing::AssertionFailure() << "state " << a.state << " vs " << b.state;
    return ::testing::AssertionSuccess();
}

// A launcher flying a gentle weave; its aim point flies straight on.
struct Launcher {
    mtest::Body body;
    // North, east, down: a third component of -9000 is 9000 up.
    mtest::geo::Vec3 aim{12000, 1000, -9000};
    mtest::geo::Vec3 aim_vel{-200, 30, 0};
    double pitch0 = 3, pitch_amp = 4, yaw_rate = 0.15, roll_amp = 25, speed = 250;
    enum Aim { kAhead, kAboveItself, kAtItself, kNaNSometimes } aim_kind = kAhead;

    // Pitch and roll follow from the tick alone, but yaw and the positions accumulate, so this
    // must run exactly once per tick. At tick 0 with the defaults, pitch is 3, roll is 0 and yaw
    // has grown by 0.15.
    void move(int tick) {
        const double k = tick;
        body.pitch = pitch0 + pitch_amp * std::sin(0.05 * k);
        body.yaw += yaw_rate;
        body.roll = roll_amp * std::sin(0.07 * k);
        const double cp = std::cos(body.pitch * mtest::kDeg);
        // The down component is negated because a nose-up pitch climbs: at speed 250 and pitch 3
        // it is about -13.1.
        body.vel = {speed * cp * std::cos(body.yaw * mtest::kDeg),
                    speed * cp * std::sin(body.yaw * mtest::kDeg),
                    -speed * std::sin(body.pitch * mtest::kDeg)};
        // The world advances by 0.01 per tick even for shots with a step of 0.015 or 0.02. Both
        // missiles of a pair get the same input, so the comparison still holds.
        for (int i = 0; i < 3; ++i) {
            body.ned[i] += 0.01 * body.vel[i];
            aim[i] += 0.01 * aim_vel[i];
        }
    }
    MissileDataIn input(int tick) const {
        MissileDataIn in = mtest::make_input(body, aim, 0);
        if (aim_kind == kAboveItself || aim_kind == kAtItself) {
            // Copying the converted launcher position makes the aim point equal to it bit for bit,
            // which a second conversion might not. kAboveItself then raises only the altitude.
            for (int i = 0; i < 3; ++i) in.target_LLA[i] = in.fighter_LLA[i];
            if (aim_kind == kAboveItself) in.target_LLA[2] += 2000;
        }
        // Gives NaN at ticks 0, 1, 2, then 7, 8, 9 and so on up to 37, in a component that changes
        // with the tick: at tick 7 it is index 1. Good ticks in between show whether a NaN lingers
        // in anything reused.
        if (aim_kind == kNaNSometimes && tick < 40 && tick % 7 < 3)  // on the rail only
            in.target_LLA[tick % 3] = std::numeric_limits<double>::quiet_NaN();
        return in;
    }
};

// One missile of a case; launcher indexes RailCase::launchers. A hit_tick has an effect only with
// a later reinit_tick, since the label is raised just for the ticks between them.
struct Shot {
    int launcher;
    int type;
    double step = 0.01;
    int launch_tick = -1;  // never when negative
    int hit_tick = -1;     // hit label from this tick on
    int reinit_tick = -1;  // INITIALIZE again at this tick (the hit label cleared)
};

struct RailCase {
    const char* name;
    std::vector<Launcher> launchers;
    // Neighbouring entries decide which missiles follow each other through the shared conversions,
    // so reordering them changes what a case covers.
    std::vector<Shot> shots;  // called in this order every tick
    int ticks;
};

Launcher ahead() { return Launcher{}; }
// Pitch swings between 13 and 17.
Launcher lofting() {  // a medium-range shot far out, the pitch weaving across the loft limit
    Launcher l;
    l.pitch0 = 15;
    l.pitch_amp = 2;
    l.aim = {40000, -3000, -11000};
    return l;
}
// Position, heading and roll all differ from ahead(), so a conversion wrongly kept from one
// launcher for the other would show in the results.
Launcher other() {
    Launcher l;
    l.body.ned = {5000, -8000, -6000};
    l.body.yaw = 120;
    l.aim = {-6000, 3000, -7000};
    l.roll_amp = -40;
    return l;
}
Launcher aiming(Launcher::Aim k) {
    Launcher l;
    l.aim_kind = k;
    return l;
}
// Zero pitch gives no vertical speed, so the launcher stays at down = 0 while yaw and roll go on
// changing.
Launcher on_the_ground() {
    Launcher l;
    l.body.ned = {0, 0, 0};
    l.pitch0 = 0;
    l.pitch_amp = 0;
    return l;
}

// Shots are filled in member order: {0, 2, 0.01, -1, 40, 60} is launcher 0, type 2, step 0.01, not
// launched, hit label on ticks 40 to 59 and a fresh INITIALIZE at tick 60.
std::vector<RailCase> rail_cases() {
    return {
        {"one launcher, four missiles",
         {ahead()},
         {{0, 1, 0.01, 40}, {0, 1}, {0, 2, 0.01, 80}, {0, 2}},
         400},
        {"lofted and not, in turn",
         {lofting()},
         {{0, 2}, {0, 2, 0.01, 150}, {0, 1}, {0, 2}},
         450},
        {"two launchers called in turn",
         {ahead(), other()},
         {{0, 1}, {1, 1, 0.01, 30}, {0, 2, 0.01, 90}, {1, 2}, {0, 1}},
         300},
        {"several sub-steps per update",
         {ahead(), other()},
         {{0, 1, 0.02}, {0, 2, 0.015, 60}, {1, 1, 0.015, 20}, {1, 2, 0.02}},
         200},
        {"aim point straight above the launcher",
         {aiming(Launcher::kAboveItself)},
         {{0, 1}, {0, 2}, {0, 1, 0.01, 50}},
         120},
        {"aim point at the launcher",
         {aiming(Launcher::kAtItself)},
         {{0, 1}, {0, 2, 0.01, 50}},
         120},
        {"aim point not a number now and then",
         {aiming(Launcher::kNaNSometimes)},
         {{0, 1}, {0, 2}, {0, 1, 0.01, 45}},
         150},
        {"hit on the rail, then a new round",
         {ahead()},
         {{0, 1, 0.01, 150, 40, 60}, {0, 2, 0.01, -1, 40, 60}, {0, 1}},
         300},
        {"launcher on the ground",
         {on_the_ground()},
         {{0, 1}, {0, 2, 0.01, 5}},
         30},
    };
}

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes.
void PrintTo(const RailCase& c, std::ostream* os) { *os << c.name; }

class MissileRail : public ::testing::TestWithParam<RailCase> {};

TEST_P(MissileRail, SameAsTheFullSetUpBitForBit) {
    // A copy, because move() changes the launchers and the parameter itself is const.
    RailCase c = GetParam();
    const std::size_t n = c.shots.size();
    std::vector<MISSILE> fast(n), full(n);
    std::vector<MissileDataOut> out_fast(n), out_full(n);
    // Both missiles of a pair start from the same record. A failed ASSERT_EQ here leaves only the
    // lambda, not the test.
    auto init = [&](std::size_t j) {
        const MissileInitial rec = mtest::make_initial(c.shots[j].type, c.shots[j].step);
        ASSERT_EQ(fast[j].initialize(&rec), full[j].initialize(&rec));
    };
    for (std::size_t j = 0; j < n; ++j) init(j);
    int launched = 0, flown = 0;
    for (int tick = 0; tick < c.ticks; ++tick) {
        // Every launcher moves before any missile is called, so all shots on one launcher see the
        // same pose within a tick.
        for (Launcher& l : c.launchers) l.move(tick);
        for (std::size_t j = 0; j < n; ++j) {
            const Shot& s = c.shots[j];
            // Must come before the update, so that the new round's first sub-step already belongs
            // to this tick.
            if (tick == s.reinit_tick) init(j);
            MissileDataIn in = c.launchers[s.launcher].input(tick);
            in.launch_num = s.launch_tick >= 0 && tick >= s.launch_tick ? 1 : 0;
            in.hit_label = s.hit_tick >= 0 && tick >= s.hit_tick && tick < s.reinit_tick ? 1 : 0;
            fast[j].update(&in, &out_fast[j]);
            reference_update(full[j], &in, &out_full[j]);
            // The first difference ends the test, since later ticks would only carry it on.
            ASSERT_EQ(std::memcmp(&out_fast[j], &out_full[j], sizeof(MissileDataOut)), 0)
                << "output of missile " << j << " at tick " << tick;
            ASSERT_TRUE(same_missile(fast[j], full[j])) << "missile " << j << " at tick " << tick;
            if (tick == s.launch_tick && full[j].state == 1) ++launched;
            // Counts missile-ticks over all shots together, not missiles.
            if (full[j].state == 1) ++flown;
        }
    }
    // Each case launches what it means to and flies it on.
    int planned = 0;
    // A launch tick at or past the end of the case does not count as planned.
    for (const Shot& s : c.shots) planned += s.launch_tick >= 0 && s.launch_tick < c.ticks;
    // Guards against a case that passes without flying: with two planned launches, more than 40
    // missile-ticks in state 1 are required. The short ground case is exempt.
    if (std::string(c.name) != "launcher on the ground") {
        EXPECT_EQ(launched, planned);
        EXPECT_GT(flown, 20 * planned);
    }
}

INSTANTIATE_TEST_SUITE_P(Missile, MissileRail, ::testing::ValuesIn(rail_cases()),
                         [](const ::testing::TestParamInfo<RailCase>& i) {
                             std::string s;
                             // Test names may hold only letters, digits and underscores, so
                             // "lofted and not, in turn" becomes "lofted_and_not__in_turn". The
                             // cast keeps isalnum defined for negative char values.
                             for (const char* p = i.param.name; *p; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s;
                         });

}  // namespace
