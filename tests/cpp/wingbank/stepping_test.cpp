// Stepping: call order, the alive mask and the error flags, and the scaling of the commands of
// every stepping export down to the bytes of the mixed autopilot record.
#include <cmath>
#include <functional>

#include "pool_fixture.h"

using namespace wbt;

namespace {

// The caller's arrays, as the world hands them over (ten members each).
struct Arrays {
    MultiOutMsg out;
    MultiErrorMsg err;
    uint8_t alive[10];
    int32_t base[10], lon[10], lat[10], thrust[10];
    double c1[10], c2[10], c3[10], c4[10];

    Arrays() {
        // Zeroing everything, padding included, gives defined bytes for the later memcmp checks.
        // It also selects base mode 0 and channel code 0 for each fighter until a test changes
        // them.
        std::memset(static_cast<void*>(this), 0, sizeof *this);
        // The mask needs the value 1 exactly, since a record is published only for that byte.
        std::memset(alive, 1, sizeof alive);
    }
    OutMsg* outs() { return &out.outData_0; }
    // The error record is viewed as one flag byte per fighter, so errs()[i] belongs to fighter i.
    uint8_t* errs() { return reinterpret_cast<uint8_t*>(&err); }
    void cmd(int i, double a, double b, double c, double d) {
        c1[i] = a;
        c2[i] = b;
        c3[i] = c;
        c4[i] = d;
    }
};

// One expected command call: op, its doubles, ints and bool bytes in order, then ApplyMode.
struct Cmd {
    int op;
    // expect_one_step requires the doubles not listed here to be 0.0, up to the seventh. Ints and
    // bools are compared only as far as they are listed.
    std::vector<double> d;
    std::vector<int32_t> i;
    std::vector<uint8_t> b;
    int32_t apply;  // -1: no command and no ApplyMode
};

struct StepCase {
    const char* name;
    int32_t mode;
    double c1, c2, c3, c4;
    Cmd want;
};

using Runner = std::function<void(Arrays&, int32_t n, int32_t steps)>;

// The struct is zeroed bytewise because expect_mix compares whole records with memcmp, where stray
// padding would count as a difference. A code left at 0 stands for a channel that wrote nothing,
// while valid stays 1 even then.
MixedCommand blank_mix() {
    MixedCommand m;
    std::memset(&m, 0, sizeof m);
    m.valid = 1;
    return m;
}

}  // namespace

class SteppingTest : public PoolTest {
protected:
    void update(Arrays& a, int32_t n, int32_t steps) {
        wb().Update(n, steps, &a.out, &a.err, a.alive, a.base, a.lon, a.lat, a.thrust, a.c1,
                    a.c2, a.c3, a.c4);
    }

    // Checks the calls of fighter 0 in a one-step call: the command, ApplyMode, Output.
    void expect_one_step(const Cmd& want, const std::string& what) {
        SCOPED_TRACE(what);
        const auto ev = rec().events();
        // A commanded step logs three events (command, ApplyMode, Output), and a negative mode
        // logs Output alone. The size is asserted first because the lines below index into the
        // list.
        const size_t cmd_calls = want.apply < 0 ? 0 : 2;
        ASSERT_EQ(ev.size(), cmd_calls + 1);
        if (want.apply >= 0) {
            const RecEvent& c = ev[0];
            EXPECT_EQ(c.obj, id(0));
            ASSERT_EQ(c.op, want.op);
            for (size_t k = 0; k < want.d.size(); ++k) EXPECT_EQ(c.doubles[k], want.d[k]) << k;
            // The unused doubles must be zero, so a value passed in a position that the case does
            // not list fails here.
            for (size_t k = want.d.size(); k < 7; ++k) EXPECT_EQ(c.doubles[k], 0.0) << k;
            for (size_t k = 0; k < want.i.size(); ++k) EXPECT_EQ(c.ints[k], want.i[k]) << k;
            for (size_t k = 0; k < want.b.size(); ++k) EXPECT_EQ(c.bools[k], want.b[k]) << k;
            EXPECT_EQ(ev[1].op, REC_APPLY_MODE);
            EXPECT_EQ(ev[1].ints[0], want.apply);
        }
        EXPECT_EQ(ev.back().op, REC_OUTPUT);
    }

    // Runs one fighter one step and checks the mixed record it received.
    void expect_mix(const Runner& run, Arrays& a, const MixedCommand& want,
                    const std::string& message, const std::string& what) {
        SCOPED_TRACE(what);
        // Clearing here lets a test call this helper many times on the same pool and still find
        // exactly three events.
        rec().clear();
        StdoutCapture cap;
        run(a, 1, 1);
        cap.restore();
        EXPECT_EQ(cap.text(), message);
        const auto ev = rec().events();
        ASSERT_EQ(ev.size(), 3u);
        ASSERT_EQ(ev[0].op, REC_MIX);
        // The recorder keeps the record as raw bytes, so it is copied into a real MixedCommand
        // before its fields are read.
        MixedCommand got;
        std::memcpy(&got, ev[0].mix, sizeof got);
        EXPECT_TRUE(same_bytes(got, want))
            << "codes " << got.lon_code << "," << got.lat_code << "," << got.thrust_code;
        EXPECT_EQ(ev[1].op, REC_APPLY_MODE);
        // ApplyMode gets 4 for each mixed command, even when the caller's base mode is 7 or, in
        // UpdateMixedMode, is not read at all.
        EXPECT_EQ(ev[1].ints[0], 4);
    }

    Runner update_runner() {
        // The runner captures the fixture, so it may be used only while the current test object
        // lives.
        return [this](Arrays& a, int32_t n, int32_t s) { update(a, n, s); };
    }
    Runner mixed_runner() {
        return [this](Arrays& a, int32_t n, int32_t s) {
            wb().UpdateMixedMode(n, s, &a.out, &a.err, a.alive, a.lon, a.lat, a.thrust, a.c1,
                                 a.c2, a.c3);
        };
    }
    std::vector<std::pair<std::string, Runner>> all_exports() {
        // The lambdas capture w by reference, which binds them to the API object behind wb() and
        // not to this local name, so they stay valid after the function returns.
        const auto& w = wb();
        return {
            {"Update", update_runner()},
            {"UpdateFixedMode",
             [&w](Arrays& a, int32_t n, int32_t s) {
                 // The fixed-mode export takes the base modes but no channel codes.
                 w.UpdateFixedMode(n, s, &a.out, &a.err, a.alive, a.base, a.c1, a.c2, a.c3, a.c4);
             }},
            {"UpdateMixedMode", mixed_runner()},
            {"UpdateMode0",
             [&w](Arrays& a, int32_t n, int32_t s) {
                 w.UpdateMode0(n, s, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, a.c4);
             }},
            {"UpdateMode1",
             [&w](Arrays& a, int32_t n, int32_t s) {
                 w.UpdateMode1(n, s, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, true);
             }},
            {"UpdateMode2",
             [&w](Arrays& a, int32_t n, int32_t s) {
                 w.UpdateMode2(n, s, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, a.c4, true);
             }},
            {"UpdateMode3",
             [&w](Arrays& a, int32_t n, int32_t s) {
                 // Mode 3 takes its first flag between the second and third command arrays and its
                 // second flag at the end. The two differ here, so they are easy to tell apart.
                 w.UpdateMode3(n, s, &a.out, &a.err, a.alive, a.c1, a.c2, true, a.c3, a.c4, false);
             }},
        };
    }
};

TEST_F(SteppingTest, EveryFighterFinishesAStepBeforeTheNextStep) {
    Arrays a;
    for (int i = 0; i < 2; ++i) a.base[i] = 1;
    update(a, 2, 3);
    std::vector<Call> want;
    // Steps form the outer loop and fighters the inner one: both fighters finish step k before
    // either begins step k + 1. Two fighters over three steps with three events each give 18
    // events.
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 2; ++f)
            want.insert(want.end(), {{f, REC_VEL}, {f, REC_APPLY_MODE}, {f, REC_OUTPUT}});
    EXPECT_EQ(calls(), want);
    // After three steps the record must hold output 3, the state after the last step and not an
    // earlier one.
    EXPECT_TRUE(holds_output(a.outs()[0], 0, 3));
    EXPECT_TRUE(holds_output(a.outs()[1], 1, 3));
}

TEST_F(SteppingTest, OnlyFightersWhoseAliveByteIsOnePublish) {
    for (const auto& [name, run] : all_exports()) {
        SCOPED_TRACE(name);
        SetUp();  // fresh objects: output numbers start again at 1
        Arrays a;
        a.alive[1] = 0;
        a.alive[2] = 2;  // not exactly 1: treated as dead for the copy
        // Records 1 to 3 get the same fill, so a single stale copy serves for all three. Record 3
        // lies past the count of 3 and checks the upper end.
        for (auto* o : {&a.outs()[1], &a.outs()[2], &a.outs()[3]}) fill_bytes(*o, 0xC3);
        const OutMsg stale = a.outs()[1];
        // The fill is neither 0 nor 1, so a flag that was really written differs from one that was
        // left alone.
        fill_bytes(a.err, 0x09);
        // Only the two fighters that do not publish report a non-zero status, so the test shows
        // that error flags are written without regard to the alive byte.
        rec().set_status(id(1), 1);
        rec().set_status(id(2), 1);
        run(a, 3, 2);
        EXPECT_TRUE(holds_output(a.outs()[0], 0, 2));
        EXPECT_TRUE(same_bytes(a.outs()[1], stale));
        EXPECT_TRUE(same_bytes(a.outs()[2], stale));
        EXPECT_TRUE(same_bytes(a.outs()[3], stale));
        // The healthy fighter's flag goes from 9 to 0, so the flag is written for success as well
        // as for failure.
        EXPECT_EQ(a.errs()[0], 0);
        EXPECT_EQ(a.errs()[1], 1);
        EXPECT_EQ(a.errs()[2], 1);
        EXPECT_EQ(a.errs()[3], 0x09) << "members from n on are not written";
        // The dead fighters were still commanded and stepped.
        int outputs[3] = {};
        for (const Call& c : calls())
            if (c.op == REC_OUTPUT) ++outputs[c.fighter];
        EXPECT_EQ(outputs[1], 2);
        EXPECT_EQ(outputs[2], 2);
        // The flag is the status of the last step.
        rec().set_status(id(1), 0);
        // One more step with status 0 brings the flag back from 1 to 0, so an error is not held
        // over from an earlier call.
        run(a, 3, 1);
        EXPECT_EQ(a.errs()[1], 0);
    }
}

TEST_F(SteppingTest, UpdateScalesEachBaseMode) {
    // In mode 2 the speed takes the same range from cmd4, so -1 gives 90. In mode 3 the first two
    // doubles fit 6 x cmd1 + 3 and 300 x cmd2, so cmd1 = 0.5 gives 6 and cmd2 = -0.5 gives -150.
    // There cmd3 sets both the speed and the last double, and the 9 in cmd4 has no effect.
    const StepCase cases[] = {
        {"stick: rudder from cmd4, throttle from cmd3", 0, 0.5, -0.5, 1, 0,
         {REC_JOY, {100, -40, 0, 100}, {0, 0, 0}, {}, 0}},
        {"stick, values beyond -1..1 are not clamped", 0, 2, -3, 0.5, 4,
         {REC_JOY, {280, -240, 2000, 75}, {0, 0, 0}, {}, 0}},
        {"speed and path angles, slowest speed", 1, 0.5, -0.5, -1, 0,
         {REC_VEL, {90, 45, -90}, {2}, {1}, 1}},
        {"speed and path angles, fastest speed", 1, -1, 1, 1, 7,
         {REC_VEL, {400, -90, 180}, {2}, {1}, 1}},
        {"loads: cmd3 unscaled, speed from cmd4", 2, 0.5, -0.5, 0.25, -1,
         {REC_NLL, {0.75, -90, 0.25, 90}, {2}, {1}, 2}},
        {"g and roll: cmd3 feeds speed and the last double", 3, 0.5, -0.5, 1, 0,
         {REC_GFR, {6, -150, 400, 100}, {2}, {0, 1}, 3}},
        {"g and roll, lowest values", 3, -1, 1, -1, 9, {REC_GFR, {-3, 300, 90, 0}, {2}, {0, 1}, 3}},
        {"negative mode: no command, no ApplyMode", -1, 1, 1, 1, 1, {0, {}, {}, {}, -1}},
    };
    for (const StepCase& c : cases) {
        rec().clear();
        Arrays a;
        a.base[0] = c.mode;
        a.cmd(0, c.c1, c.c2, c.c3, c.c4);
        StdoutCapture cap;
        update(a, 1, 1);
        cap.restore();
        EXPECT_EQ(cap.text(), "") << c.name;
        expect_one_step(c.want, c.name);
        // The cases share one pool, so output numbers keep rising. The number is therefore read
        // from the last Output event instead of being assumed to be 1. It also shows that a
        // fighter without a command still publishes.
        EXPECT_TRUE(holds_output(a.outs()[0], 0, rec().events().back().ints[0])) << c.name;
    }
}

TEST_F(SteppingTest, FixedModeSwapsTheStickAndWidensTheSpeed) {
    // Compared with Update, cmd3 and cmd4 change places in the stick: cmd3 = 1 gives 500 and cmd4
    // = 0 gives 50. The speeds fit 200 x v + 200, so -1 gives 0 where Update gives 90, and 1 gives
    // 400 in both.
    const StepCase cases[] = {
        {"stick: rudder from cmd3, throttle from cmd4", 0, 0.5, -0.5, 1, 0,
         {REC_JOY, {100, -40, 500, 50}, {0, 0, 0}, {}, 0}},
        {"speed v x 200 + 200", 1, 0.5, -0.5, -1, 0, {REC_VEL, {0, 45, -90}, {2}, {1}, 1}},
        {"loads", 2, 0.5, -0.5, 0.25, -1, {REC_NLL, {0.75, -90, 0.25, 0}, {2}, {1}, 2}},
        {"g and roll", 3, 0.5, -0.5, 1, 0, {REC_GFR, {6, -150, 400, 100}, {2}, {0, 1}, 3}},
        {"g and roll, lowest speed is 0", 3, -1, 1, -1, 9, {REC_GFR, {-3, 300, 0, 0}, {2}, {0, 1}, 3}},
        {"negative mode: silent, output only", -2, 1, 1, 1, 1, {0, {}, {}, {}, -1}},
    };
    for (const StepCase& c : cases) {
        rec().clear();
        Arrays a;
        a.base[0] = c.mode;
        a.cmd(0, c.c1, c.c2, c.c3, c.c4);
        StdoutCapture cap;
        wb().UpdateFixedMode(1, 1, &a.out, &a.err, a.alive, a.base, a.c1, a.c2, a.c3, a.c4);
        cap.restore();
        EXPECT_EQ(cap.text(), "") << c.name;
        expect_one_step(c.want, c.name);
    }
    // Mode 4 selects the mixed command in Update, but here it is already out of range. Negative
    // modes are skipped without a message, so only values above 3 are tried.
    for (int32_t mode : {4, 5}) {
        rec().clear();
        Arrays a;
        a.base[0] = mode;
        StdoutCapture cap;
        wb().UpdateFixedMode(1, 2, &a.out, &a.err, a.alive, a.base, a.c1, a.c2, a.c3, a.c4);
        cap.restore();
        const std::string msg = "ERROR: the fixed mode num " + std::to_string(mode) + " is out of range\n";
        EXPECT_EQ(cap.text(), msg + msg) << "once per fighter and step";
        // A refused mode drops the command and ApplyMode, but the fighter is still stepped: two
        // steps, two outputs.
        EXPECT_EQ(calls(), (std::vector<Call>{{0, REC_OUTPUT}, {0, REC_OUTPUT}}));
        EXPECT_TRUE(holds_output(a.outs()[0], 0, rec().events().back().ints[0]));
    }
}

TEST_F(SteppingTest, SingleModeExportsPassTheirFlags) {
    struct Case {
        const char* name;
        std::function<void(Arrays&)> run;
        Cmd want;
    };
    const auto& w = wb();
    const Case cases[] = {
        {"UpdateMode0",
         [&w](Arrays& a) { w.UpdateMode0(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, a.c4); },
         {REC_JOY, {100, -40, 500, 50}, {0, 0, 0}, {}, 0}},
        {"UpdateMode1 flag false",
         [&w](Arrays& a) { w.UpdateMode1(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, false); },
         {REC_VEL, {400, 45, -90}, {2}, {0}, 1}},
        {"UpdateMode1 flag true",
         [&w](Arrays& a) { w.UpdateMode1(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, true); },
         {REC_VEL, {400, 45, -90}, {2}, {1}, 1}},
        {"UpdateMode2",
         [&w](Arrays& a) {
             w.UpdateMode2(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, a.c4, false);
         },
         {REC_NLL, {0.75, -90, 1, 200}, {2}, {0}, 2}},
        {"UpdateMode3",
         [&w](Arrays& a) {
             w.UpdateMode3(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, true, a.c3, a.c4, false);
         },
         {REC_GFR, {6, -150, 400, 50}, {2}, {1, 0}, 3}},
    };
    for (const Case& c : cases) {
        rec().clear();
        Arrays a;
        // All cases share these commands, so their expected values differ only through the mode
        // and its flags. For example, cmd4 = 0 gives mode 2 a speed of 200 x 0 + 200 = 200, and
        // gives mode 3 a last double of 50, while the fixed-mode export takes that double from
        // cmd3.
        a.cmd(0, 0.5, -0.5, 1, 0);
        c.run(a);
        expect_one_step(c.want, c.name);
    }
    // UpdateMode1's speed of cmd3 = -1 is 0, against 90 in Update.
    rec().clear();
    Arrays a;
    a.cmd(0, 0, 0, -1, 0);
    // Update is the only one of the exports tested here with a lowest speed of 90, so moving a
    // caller from one to another changes what the same command means.
    w.UpdateMode1(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, a.c3, true);
    ASSERT_EQ(events_of(REC_VEL).size(), 1u);
    EXPECT_EQ(events_of(REC_VEL)[0].doubles[0], 0.0);
    // Likewise UpdateMode3's speed: 0, where Update would give 90.
    rec().clear();
    // The arrays still hold cmd3 = -1 from the call above, which is why they are not filled again.
    w.UpdateMode3(1, 1, &a.out, &a.err, a.alive, a.c1, a.c2, true, a.c3, a.c4, true);
    ASSERT_EQ(events_of(REC_GFR).size(), 1u);
    EXPECT_EQ(events_of(REC_GFR)[0].doubles[2], 0.0);
}

TEST_F(SteppingTest, UpdateBuildsTheMixedRecordChannelByChannel) {
    struct Case {
        int32_t lon, lat, thrust;
        double c1, c2, c3;
        // fill sets only the fields that the case expects on top of blank_mix, so any other field
        // must stay zero.
        std::function<void(MixedCommand&)> fill;
        const char* message;
    };
    // Each code in the record is the caller's code plus one, which leaves 0 free for a channel
    // that is not written. The longitudinal channel reads cmd1, the lateral one cmd2 and the
    // thrust channel cmd3. As an example, altitude fits 10000 x cmd1 + 10000, so 0.5 gives 15000.
    const Case cases[] = {
        {0, 0, 1, 0.5, 0.5, 0.5, [](MixedCommand& m) {
             m.lon_code = 1, m.lat_code = 1, m.thrust_code = 2;
             m.altitude = 15000, m.heading = 90, m.throttle = 75;
         }, ""},
        {1, 1, 1, -0.5, 0.1, -1, [](MixedCommand& m) {
             m.lon_code = 2, m.lat_code = 2, m.thrust_code = 2;
             // The product is computed in double and rounded to float once. The expected value
             // does the same, because rounding 0.1 to float first could change the last bit and
             // fail the byte comparison.
             m.vertical_speed = -125, m.roll_rate = static_cast<float>(0.1 * 300), m.throttle = 0;
         }, ""},
        {2, 2, 0, 0.3, 0.3, 1, [](MixedCommand& m) {
             m.lon_code = 3, m.lat_code = 3, m.thrust_code = 1;
             m.path_pitch = static_cast<float>(0.3 * 90), m.bank = static_cast<float>(0.3 * 180);
             m.speed_kind = 2, m.speed = 400;
         }, ""},
        {3, 3, 0, 1, -1, -1, [](MixedCommand& m) {
             m.lon_code = 4, m.lat_code = 4, m.thrust_code = 1;
             m.pitch_rate = 50, m.track = -180, m.speed_kind = 2, m.speed = 90;
         }, ""},
        {4, 0, 1, 1, 0, 0.2, [](MixedCommand& m) {
             m.lon_code = 5, m.lat_code = 1, m.thrust_code = 2;
             m.speed_kind = 2, m.speed = 400, m.throttle = 60;
         }, ""},
        {4, 0, 1, -1, 0, 0.2, [](MixedCommand& m) {
             m.lon_code = 5, m.lat_code = 1, m.thrust_code = 2;
             m.speed_kind = 2, m.speed = 90, m.throttle = 60;
         }, ""},
        // Both channels write the speed: the thrust channel comes last and wins.
        {4, 0, 0, 1, 0, -1, [](MixedCommand& m) {
             m.lon_code = 5, m.lat_code = 1, m.thrust_code = 1;
             // cmd1 = 1 would ask for 400, but the thrust channel turns cmd3 = -1 into 90, and
             // that is what remains.
             m.speed_kind = 2, m.speed = 90;
         }, ""},
        {5, 0, 1, 1, 0, 1, [](MixedCommand& m) {
             m.lon_code = 6, m.lat_code = 1, m.thrust_code = 2;
             m.load_factor = 9, m.throttle = 100;
         }, ""},
        {6, 0, 1, -1, 0, 1, [](MixedCommand& m) {
             m.lon_code = 7, m.lat_code = 1, m.thrust_code = 2;
             m.attack_angle = -20, m.throttle = 100;
         }, ""},
        {1, 0, 1, 1.0 / 3.0, 0, 0, [](MixedCommand& m) {
             m.lon_code = 2, m.lat_code = 1, m.thrust_code = 2;
             m.vertical_speed = static_cast<float>(1.0 / 3.0 * 250), m.throttle = 50;
         }, ""},
        // Out of range: the channel writes nothing, the other channels are still filled.
        {9, 0, 0, 1, 0.5, 0, [](MixedCommand& m) {
             // The first channel is refused, so its code stays 0, while cmd3 = 0 still gives the
             // middle speed of 245. The message prints all three codes, including the two that are
             // valid.
             m.lat_code = 1, m.thrust_code = 1, m.heading = 90, m.speed_kind = 2, m.speed = 245;
         }, "ERROR: the mixed mode num 9, 0, 0 is out of range\n"},
        {0, 4, 2, 0, 1, 1, [](MixedCommand& m) { m.lon_code = 1, m.altitude = 10000; },
         "ERROR: the mixed mode num 0, 4, 2 is out of range\n"},
        {-1, -2, 1, 1, 1, 1, [](MixedCommand& m) { m.thrust_code = 2, m.throttle = 100; },
         "ERROR: the mixed mode num -1, -2, 1 is out of range\n"},
        // Values beyond the single-precision range arrive as infinities of their sign.
        {0, 1, 1, 1e300, -1e300, 1e300, [](MixedCommand& m) {
             m.lon_code = 1, m.lat_code = 2, m.thrust_code = 2;
             // 1e300 x 10000 still fits in a double, so the infinity arises only in the conversion
             // to float. No clamping takes place before it.
             m.altitude = INFINITY, m.roll_rate = -INFINITY, m.throttle = INFINITY;
         }, ""},
    };
    // Base modes 4 and 7 must give identical records, so in Update a base mode above 4 is handled
    // as mixed and not reported as out of range.
    for (int32_t base : {4, 7}) {
        for (const Case& c : cases) {
            Arrays a;
            a.base[0] = base;
            a.lon[0] = c.lon, a.lat[0] = c.lat, a.thrust[0] = c.thrust;
            a.cmd(0, c.c1, c.c2, c.c3, 123.0);  // cmd4 is not used
            // The expected record starts blank for each case, so nothing set by one case leaks
            // into the next.
            MixedCommand want = blank_mix();
            c.fill(want);
            expect_mix(update_runner(), a, want, c.message,
                       "base " + std::to_string(base) + " codes " + std::to_string(c.lon) + "," +
                           std::to_string(c.lat) + "," + std::to_string(c.thrust));
        }
    }
}

TEST_F(SteppingTest, MixedModeMessageComesForEveryFighterAndStep) {
    Arrays a;
    for (int i = 0; i < 2; ++i) a.base[i] = 4, a.lon[i] = 9;
    StdoutCapture cap;
    update(a, 2, 2);
    cap.restore();
    // Two fighters over two steps give four messages. Each names the codes 9, 0, 0, since Arrays
    // leaves the other two channels at 0.
    EXPECT_EQ(count_of(cap.text(), "ERROR: the mixed mode num 9, 0, 0 is out of range\n"), 4);
    // The mixed command is still sent each time, with the refused channel left empty.
    EXPECT_EQ(events_of(REC_MIX).size(), 4u);
}

TEST_F(SteppingTest, MixedModeExportAlwaysMixesWithTheWideSpeed) {
    Arrays a;
    a.base[0] = 1;  // not read
    // Longitudinal code 4 takes the speed from cmd1 and thrust code 0 takes it from cmd3, so this
    // setup has both channels writing the same field.
    a.lon[0] = 4, a.lat[0] = 1, a.thrust[0] = 0;
    a.cmd(0, 1, 0.5, -1, 0);
    MixedCommand want = blank_mix();
    want.lon_code = 5, want.lat_code = 2, want.thrust_code = 1;
    // The roll rate is 0.5 x 300 = 150. The speed is 200 x -1 + 200 = 0 from cmd3, which replaces
    // the 400 that cmd1 would give.
    want.roll_rate = 150, want.speed_kind = 2, want.speed = 0;
    expect_mix(mixed_runner(), a, want, "", "speed from cmd3 = -1");
    a.thrust[0] = 1;
    // With thrust code 1, cmd3 drives the throttle, 50 x -1 + 50 = 0, and the speed from cmd1 is
    // no longer replaced, so 200 + 200 = 400 shows. speed_kind stays 2 because the longitudinal
    // channel sets it too.
    want.thrust_code = 2, want.speed = 400, want.throttle = 0;
    expect_mix(mixed_runner(), a, want, "", "speed from cmd1 = 1");
    a.c1[0] = -1;
    // Only the speed changes from the run before: cmd1 = -1 gives 0, where Update would give 90.
    want.speed = 0;
    expect_mix(mixed_runner(), a, want, "", "speed from cmd1 = -1");
}

TEST_F(SteppingTest, StepCountBelowOneDoesNothing) {
    for (const auto& [name, run] : all_exports()) {
        for (int32_t steps : {0, -3}) {
            SCOPED_TRACE(name + " steps " + std::to_string(steps));
            rec().clear();
            Arrays a;
            // Non-zero fills make any write visible, including a reset of the records or flags to
            // zero.
            fill_bytes(a.out, 0x3C);
            fill_bytes(a.err, 0x05);
            const Arrays before = a;
            StdoutCapture cap;
            run(a, 2, steps);
            cap.restore();
            // This message ends without a line break, unlike the others, and it comes once per
            // call whatever the number of fighters.
            EXPECT_EQ(cap.text(), "ERROR: step num can not be smaller than 1");
            EXPECT_TRUE(rec().events().empty());
            EXPECT_TRUE(same_bytes(a.out, before.out));
            EXPECT_TRUE(same_bytes(a.err, before.err));
        }
        rec().clear();
        Arrays a;
        StdoutCapture cap;
        // Both arguments are bad, and both are reported, the count first. The arrays have only ten
        // members, so this call relies on the export returning before it indexes them with a count
        // of 101.
        run(a, 101, 0);
        cap.restore();
        EXPECT_EQ(cap.text(),
                  "ERROR: the numfighter is more than 100\n"
                  "ERROR: step num can not be smaller than 1")
            << name;
        EXPECT_TRUE(rec().events().empty());
    }
}

TEST_F(SteppingTest, SingleModeExportsWarnAboveFiveHundredSteps) {
    const std::string warning = "Warning: sim step is more than 5.000000 seconds\n";
    for (const auto& [name, run] : all_exports()) {
        // rfind with position 0 matches only at the start of the name, so this picks UpdateMode0
        // to UpdateMode3 and leaves out UpdateFixedMode and UpdateMixedMode.
        const bool warns = name.rfind("UpdateMode", 0) == 0;
        // With a step of 0.01 s, 500 steps make exactly 5 seconds and stay silent, and 501 make
        // 5.01 and warn.
        for (int32_t steps : {500, 501}) {
            SCOPED_TRACE(name + " steps " + std::to_string(steps));
            rec().clear();
            Arrays a;
            StdoutCapture cap;
            run(a, 1, steps);
            cap.restore();
            EXPECT_EQ(cap.text(), warns && steps > 500 ? warning : "");
            // The warning does not cut the run short: all 501 steps are still carried out.
            EXPECT_EQ(events_of(REC_OUTPUT).size(), static_cast<size_t>(steps));
        }
    }
}

TEST_F(SteppingTest, NullArraysAreRefused) {
    Arrays a;
    StdoutCapture cap;
    // Each of the three calls has valid counts and a single null argument in a different place:
    // the last command array, the output records and the alive mask. The message names the export
    // but not the argument.
    wb().Update(1, 1, &a.out, &a.err, a.alive, a.base, a.lon, a.lat, a.thrust, a.c1, a.c2, a.c3,
                nullptr);
    wb().UpdateMode0(1, 1, nullptr, &a.err, a.alive, a.c1, a.c2, a.c3, a.c4);
    wb().UpdateMode3(1, 1, &a.out, &a.err, nullptr, a.c1, a.c2, true, a.c3, a.c4, true);
    cap.restore();
    EXPECT_EQ(cap.text(),
              "ERROR: Update was given a null array\n"
              "ERROR: UpdateMode0 was given a null array\n"
              "ERROR: UpdateMode3 was given a null array\n");
    // The pointers are checked before the first command, so no fighter is left partly stepped when
    // one of them is null.
    EXPECT_TRUE(rec().events().empty());
}
