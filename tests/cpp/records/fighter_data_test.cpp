// The observation builder on hand-built worlds: pairing, key order and value kinds of the five
// tables, contact geometry and its inclusive limits, AWACS picture, warnings, fully_combat and
// the error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "env/FighterData.h"
#include "scene_kit.h"

using namespace skyrook;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Obs : public ::testing::Test {
protected:
    InitialData::ClassSensors saved{};
    void SetUp() override {
        saved = InitialData::current_sensors();
        // Wide limits unless a test narrows them.
        InitialData::class_sensors = {60, 60, 5000, 120000};
    }
    void TearDown() override { InitialData::class_sensors = saved; }

    static std::unique_ptr<World> make_world(bool fully_combat = false, int course = 0) {
        auto d = std::make_shared<InitialData>(GameSet(course), std::vector<int>{0, 1, 2, 4});
        d->fully_combat = fully_combat;
        auto w = std::make_unique<World>(d);
        for (int i = 0; i < w->fighter_count(); ++i) w->fighters[i]->fc_data = &w->out_member(i);
        // Everybody 20 km apart on a line so that nothing is seen unless a test places it.
        for (int i = 0; i < w->fighter_count(); ++i) place(*w, i, {0, 20000.0 * i, -5000});
        return w;
    }
    // Puts fighter i at a local North-East-Down position with an attitude (degrees).
    static void place(World& w, int i, geo::Vec3 ned, double yaw = 0, double pitch = 0,
                      double roll = 0) {
        test_support::place(*w.fighters[i]->fc_data, ned, yaw, pitch, roll);
    }
};

template <std::size_t N>
void expect_int(const ObsDict<N>& d, std::size_t i, long long v) {
    ASSERT_LT(i, d.filled);
    EXPECT_TRUE(d[i].is_int()) << "entry " << i;
    EXPECT_EQ(d[i].num.value, double(v)) << "entry " << i;
}

template <std::size_t N>
void expect_real(const ObsDict<N>& d, std::size_t i, double v, double tol = 0) {
    ASSERT_LT(i, d.filled);
    EXPECT_TRUE(d[i].is_real()) << "entry " << i;
    if (tol == 0)
        EXPECT_EQ(d[i].num.value, v) << "entry " << i;
    else
        EXPECT_NEAR(d[i].num.value, v, tol) << "entry " << i;
}

}  // namespace

TEST(Pairing, FixedTwoVersusTwoLayout) {
    struct Row {
        long num;
        int side;
        long fr, t1, t2;
    };
    for (const Row r : {Row{0, 0, 1, 2, 3}, Row{1, 0, 0, 2, 3}, Row{2, 1, 3, 0, 1},
                        Row{3, 1, 2, 0, 1}}) {
        const Pairing p = Pairing::of(r.num);
        EXPECT_EQ(p.fighter_side, r.side) << r.num;
        EXPECT_EQ(p.friend_, r.fr) << r.num;
        EXPECT_EQ(p.target1, r.t1) << r.num;
        EXPECT_EQ(p.target2, r.t2) << r.num;
    }
}

TEST_F(Obs, SelfDataKeysKindsAndFieldMapping) {
    auto w = make_world();
    // Every double of fighter 2's flight state gets a value that names its byte offset.
    OutMsg& o = *w->fighters[2]->fc_data;
    double* raw = reinterpret_cast<double*>(&o);
    for (int k = 0; k < 52; ++k) raw[k] = k * 8 + 0.25;
    w->fighters[2]->combat_data->bloods = Num(2);
    w->fighters[2]->combat_data->bloods -= 0.5;  // gun damage turns health into a real
    w->fighters[2]->missiles_close_left = 3;

    FighterData fd;
    fd._self_data(*w, Num(7), 2);
    ASSERT_EQ(fd.self_data_dict.filled, 46u);
    expect_int(fd.self_data_dict, 0, 7);   // step
    expect_int(fd.self_data_dict, 1, 1);   // fighter_side of fighter 2
    expect_int(fd.self_data_dict, 2, 2);   // control_mode code as configured
    expect_int(fd.self_data_dict, 3, 20);  // left_bullet
    expect_int(fd.self_data_dict, 4, 3);
    expect_int(fd.self_data_dict, 5, 0);  // WVR: no medium-range missiles
    expect_real(fd.self_data_dict, 6, 1.5);
    // Keys 8..38 and the OutMsg offsets they must come from.
    const int offsets[31] = {168, 176, 184, 120, 128, 136, 24,  32,  40,  192, 200,
                             208, 256, 264, 216, 224, 48,  56,  64,  96,  104, 112,
                             144, 152, 160, 232, 240, 248, 288, 272, 336};
    for (int k = 0; k < 31; ++k) expect_real(fd.self_data_dict, 7 + k, offsets[k] + 0.25);
}

TEST_F(Obs, MissileSlotsPerCourse) {
    // WVR: four short-range, no medium-range (every mid slot reads the integer 4).
    auto w = make_world(false, 0);
    auto& close = w->fighters[0]->missiles_close;
    ASSERT_EQ(close.size(), 4u);
    close[1]->state = Num(1.0);
    close[2]->state = Num(2.0);
    FighterData fd;
    fd._self_data(*w, Num(0), 0);
    expect_int(fd.self_data_dict, 38, 0);
    expect_real(fd.self_data_dict, 39, 1.0);
    expect_real(fd.self_data_dict, 40, 2.0);
    expect_int(fd.self_data_dict, 41, 0);
    for (int k = 42; k < 46; ++k) expect_int(fd.self_data_dict, k, 4);

    // BVR: two short-range (slots 3 and 4 read 4), four medium-range.
    auto b = make_world(false, 1);
    ASSERT_EQ(b->fighters[3]->missiles_close.size(), 2u);
    ASSERT_EQ(b->fighters[3]->missiles_mid.size(), 4u);
    b->fighters[3]->missiles_mid[3]->state = Num(4.0);
    fd._self_data(*b, Num(0), 3);
    expect_int(fd.self_data_dict, 38, 0);
    expect_int(fd.self_data_dict, 39, 0);
    expect_int(fd.self_data_dict, 40, 4);
    expect_int(fd.self_data_dict, 41, 4);
    for (int k = 42; k < 45; ++k) expect_int(fd.self_data_dict, k, 0);
    expect_real(fd.self_data_dict, 45, 4.0);
}

TEST(MissileState, MissingSlotIsFour) {
    const std::vector<Num> s{Num(0), Num(1.0)};
    EXPECT_TRUE(FighterData::_missile_state(0, s).is_int);
    EXPECT_EQ(FighterData::_missile_state(1, s).value, 1.0);
    EXPECT_FALSE(FighterData::_missile_state(1, s).is_int);
    EXPECT_EQ(FighterData::_missile_state(2, s).value, 4.0);
    EXPECT_TRUE(FighterData::_missile_state(2, s).is_int);
    EXPECT_EQ(FighterData::_missile_state(0, {}).value, 4.0);
}

TEST_F(Obs, ContactGeometryTable) {
    struct Case {
        geo::Vec3 target;
        double yaw, pitch, roll;
        double ele, azi, dis;
    };
    const double s2 = 1000 * std::sqrt(2.0);
    const Case cases[] = {
        {{0, 1000, 0}, 0, 0, 0, 0, 90, 1000},
        {{1000, 0, -1000}, 0, 0, 0, 45, 0, s2},
        {{0, -1000, 0}, 0, 0, 0, 0, -90, 1000},
        {{1000, 0, 0}, 0, 30, 0, -30, 0, 1000},       // pitched up: target below the nose
        {{0, 1000, 0}, 0, 0, 90, 90, 0, 1000},        // rolled right: over the canopy
        {{-1000, 0, 0}, 0, 0, 0, 0, 180, 1000},       // behind
        {{1000, 1000, 0}, 90, 0, 0, 0, -45, s2},      // heading east: target left of the nose
    };
    auto w = make_world();
    for (const Case& c : cases) {
        place(*w, 0, {0, 0, 0}, c.yaw, c.pitch, c.roll);
        place(*w, 1, c.target);
        const Contact r = FighterData::_solve_ele_azi_dis(*w->fighters[0], *w->fighters[1]);
        EXPECT_NEAR(r.ele, c.ele, 1e-6) << c.target[0] << "," << c.target[1];
        // azimuth is undefined at elevation 90
        if (std::fabs(c.ele) < 89) {
            EXPECT_NEAR(std::fabs(r.azi) == 180 ? std::fabs(r.azi) : r.azi, c.azi, 1e-6);
        }
        EXPECT_NEAR(r.dis, c.dis, 1e-6);
    }
    // Own position: distance 0, elevation 0.
    const Contact self = FighterData::_solve_ele_azi_dis(*w->fighters[0], *w->fighters[0]);
    EXPECT_EQ(self.dis, 0.0);
    EXPECT_EQ(self.ele, 0.0);
}

// Every limit is inclusive: a contact exactly at its limit passes, one ulp beyond fails.
TEST_F(Obs, DetectionLimitsAreInclusive) {
    auto w = make_world();
    place(*w, 0, {0, 0, 0}, 10, 5, 3);
    place(*w, 1, {3000, 1500, -800});  // friend of fighter 0
    const Contact c = FighterData::_solve_ele_azi_dis(*w->fighters[0], *w->fighters[1]);
    ASSERT_GT(c.ele, 0);
    ASSERT_GT(c.azi, 0);

    struct Case {
        const char* what;
        Num InitialData::ClassSensors::*limit;
        double at;
        bool radar;  // radar test (else visual)
    };
    const Case cases[] = {
        {"radar_range", &InitialData::ClassSensors::radar_range, c.dis, true},
        {"vertical", &InitialData::ClassSensors::radar_vertical_beam_width, c.ele, true},
        {"horizontal", &InitialData::ClassSensors::radar_horizontal_beam_width, c.azi, true},
        {"visibility", &InitialData::ClassSensors::visibility_range, c.dis, false},
    };
    FighterData fd;
    for (const Case& k : cases) {
        for (const bool beyond : {false, true}) {
            InitialData::class_sensors = {60, 60, 5000, 120000};
            InitialData::class_sensors.*k.limit = beyond ? std::nextafter(k.at, 0.0) : k.at;
            fd._radar_data(*w, 0);
            fd._close_data(*w, 0);
            const auto flag = k.radar ? fd.radar_data_dict[0] : fd.close_data_dict[0];
            EXPECT_TRUE(flag.is_int());
            EXPECT_EQ(flag.num.value, beyond ? 0.0 : 1.0) << k.what << (beyond ? " beyond" : " at");
        }
    }
}

TEST_F(Obs, RadarAndVisualTables) {
    auto w = make_world();
    // Observer 2 (red) heading north at the origin; friend 3 behind it at 2 km, target1 (0)
    // ahead at 30 km, target2 (1) ahead but 70 degrees off the nose at 3 km.
    place(*w, 2, {0, 0, 0});
    place(*w, 3, {-2000, 0, 0});
    place(*w, 0, {30000, 0, 0});
    place(*w, 1, {1000, 2747.477419, 0});
    w->fighters[0]->fc_data->fNorthVelocity = -250.5;
    w->fighters[0]->fc_data->fEastVelocity = 3.25;
    w->fighters[0]->fc_data->fVerticalVelocity = -1.0;
    FighterData fd;
    fd._radar_data(*w, 2);
    fd._close_data(*w, 2);
    const auto& r = fd.radar_data_dict;
    ASSERT_EQ(r.filled, 23u);
    for (int k = 0; k < 7; ++k) expect_int(r, k, 0);  // friend behind: not caught
    expect_int(r, 7, 1);                               // target1 caught
    expect_int(r, 8, 0);                               // target1_Index is always 0
    expect_real(r, 9, 0, 1e-6);
    expect_real(r, 10, 0, 1e-6);
    expect_real(r, 11, 30000, 1e-3);
    expect_real(r, 12, -250.5);
    expect_real(r, 13, 3.25);
    expect_real(r, 14, -1.0);
    for (int k = 15; k < 23; ++k) expect_int(r, k, 0);  // azimuth 70 > 60: not caught

    const auto& v = fd.close_data_dict;
    ASSERT_EQ(v.filled, 14u);
    expect_int(v, 0, 1);  // friend behind, within 5 km: visible
    expect_real(v, 1, 0, 1e-6);
    expect_real(v, 3, 2000, 1e-3);
    EXPECT_NEAR(std::fabs(v[2].num.value), 180, 1e-6);
    for (int k = 4; k < 9; ++k) expect_int(v, k, 0);  // target1 at 30 km
    expect_int(v, 9, 1);
    expect_int(v, 10, 1);  // target2_Index 1 when visible
    expect_real(v, 12, 70, 1e-4);

    // The same target2 inside the beam gets its Index 1 in the radar table too.
    InitialData::class_sensors.radar_horizontal_beam_width = 75;
    fd._radar_data(*w, 2);
    expect_int(fd.radar_data_dict, 15, 1);
    expect_int(fd.radar_data_dict, 16, 1);
}

TEST_F(Obs, NaNPositionIsNotDetected) {
    auto w = make_world();
    place(*w, 0, {0, 0, 0});
    place(*w, 1, {100, 0, 0});
    w->fighters[1]->fc_data->fLatitude = kNaN;
    FighterData fd;
    fd._radar_data(*w, 0);
    fd._close_data(*w, 0);
    for (int k = 0; k < 7; ++k) expect_int(fd.radar_data_dict, k, 0);
    for (int k = 0; k < 4; ++k) expect_int(fd.close_data_dict, k, 0);
}

TEST_F(Obs, AwacsPicture) {
    auto w = make_world();
    Radar& radar = *w->fighters[0]->radar;
    FighterData fd;

    struct Case {
        std::vector<int> index;
        std::vector<std::array<double, 3>> lla;
        bool fr, t1, t2;
    };
    const std::array<double, 3> p1{161.5, 25.5, 9000.5}, p2{162.5, 26.5, 8000.5},
        p3{163.5, 27.5, 7000.5};
    const Case cases[] = {
        {{1, 2, 3}, {p1, p2, p3}, true, true, true},
        {{1, 2}, {p1, p2}, true, true, false},
        {{3}, {p3}, false, false, true},
        {{}, {}, false, false, false},
    };
    for (const Case& c : cases) {
        radar.AWACS_index = c.index;
        radar.AWACS_LLA = c.lla;
        fd._AWACS_data(*w, 0);
        const auto& d = fd.AWACS_data_dict;
        ASSERT_EQ(d.filled, 14u);
        const bool in[3] = {c.fr, c.t1, c.t2};
        const std::array<double, 3>* pos[3] = {&p1, &p2, &p3};
        std::size_t i = 0;
        for (int k = 0; k < 3; ++k) {
            if (k > 0) expect_int(d, i++, in[k] ? k - 1 : 0);
            for (int e = 0; e < 3; ++e) {
                if (in[k])
                    expect_real(d, i++, (*pos[k])[e]);
                else
                    expect_int(d, i++, 0);
            }
            expect_int(d, i++, in[k] ? 1 : 0);
        }
    }

    // A repeated index takes its last pair; pairs stop at the shorter list.
    radar.AWACS_index = {1, 1, 3};
    radar.AWACS_LLA = {p2, p1};
    EXPECT_THROW(fd._AWACS_data(*w, 0), ObservationKeyError);  // 3 listed without a position
    EXPECT_EQ(fd.AWACS_data_dict.filled, 10u);  // friend and target1 written, target2_Index too
    expect_real(fd.AWACS_data_dict, 0, p1[0]);
}

TEST_F(Obs, WarningsAreCopiesAndMatchTheirCounts) {
    auto w = make_world();
    Radar& radar = *w->fighters[1]->radar;
    radar.alert_radar = 2;
    radar.alert_radar_pitch = {1.5, -2.5};
    radar.alert_radar_yaw = {10.0, 20.0};
    radar.alert_mid_missile = 1;
    radar.alert_mid_pitch = {3.0};
    radar.alert_mid_yaw = {-4.0};
    FighterData fd;
    fd._alert_data(*w, 1);
    const auto& a = fd.alert_data_dict;
    ASSERT_EQ(a.filled, 9u);
    expect_int(a, 0, 2);
    EXPECT_EQ(a[1].list, (std::vector<double>{1.5, -2.5}));
    EXPECT_EQ(a[2].list, (std::vector<double>{10.0, 20.0}));
    expect_int(a, 3, 0);
    EXPECT_TRUE(a[4].is_list && a[4].list.empty());
    expect_int(a, 6, 1);
    EXPECT_EQ(a[8].list, (std::vector<double>{-4.0}));
    // The radar's next refresh does not reach the built observation.
    radar.alert_radar = 0;
    radar.alert_radar_pitch.clear();
    EXPECT_EQ(a[1].list.size(), 2u);
}

TEST_F(Obs, FullyCombatFillsTheSameKeys) {
    auto w = make_world(true);
    ASSERT_EQ(w->fighters[0]->radar, nullptr);
    place(*w, 0, {0, 0, 0});
    place(*w, 2, {1000, 0, 0});
    FighterData fd;
    fd.solve_data(*w, Num(1), 0);
    ASSERT_EQ(fd.AWACS_data_dict.filled, 14u);
    for (int k = 0; k < 14; ++k) expect_int(fd.AWACS_data_dict, k, 0);
    ASSERT_EQ(fd.alert_data_dict.filled, 9u);
    for (int k = 0; k < 9; ++k) {
        if (k % 3 == 0)
            expect_int(fd.alert_data_dict, k, 0);
        else
            EXPECT_TRUE(fd.alert_data_dict[k].is_list && fd.alert_data_dict[k].list.empty());
    }
    expect_int(fd.radar_data_dict, 7, 1);  // the contact builders work without a radar
    expect_int(fd.close_data_dict, 4, 1);
}

TEST_F(Obs, ErrorsLeaveTheKeysWrittenSoFar) {
    auto w = make_world();
    FighterData fd;
    fd.solve_data(*w, Num(3), 0);
    // Outside the fighters: nothing written.
    for (long bad : {4L, 100L, -5L}) {
        EXPECT_THROW(fd._self_data(*w, Num(0), bad), std::out_of_range);
        EXPECT_EQ(fd.self_data_dict.filled, 0u);
    }
    // Negative numbers count from the end, as list indices do.
    fd._self_data(*w, Num(0), -1);
    expect_real(fd.self_data_dict, 7, w->fighters[3]->fc_data->fLongitude);
    // A control-mode list too short: step and side are written, then the error.
    w->initial_data->control_mode = {0};
    EXPECT_THROW(fd._self_data(*w, Num(5), 2), std::out_of_range);
    EXPECT_EQ(fd.self_data_dict.filled, 2u);
    expect_int(fd.self_data_dict, 0, 5);
    // A world of two fighters has no targets: the contact builders fail before any key. (No
    // configuration builds one, a side has exactly two: the world is cut down after it is built.)
    World two(std::make_shared<InitialData>());
    two.fighters.resize(2);
    EXPECT_THROW(fd._radar_data(two, 0), std::out_of_range);
    EXPECT_EQ(fd.radar_data_dict.filled, 0u);
}

TEST_F(Obs, FighterCountAboveCapacityIsRefused) {
    auto w = make_world();
    while (w->fighter_count() <= cfg::fighters_max_num)
        w->fighters.push_back(std::make_unique<FighterAgent>(w->fighter_count(), w->initial_data));
    FighterData fd;
    EXPECT_THROW(fd.solve_data(*w, Num(0), 0), std::length_error);
    EXPECT_THROW(fd._close_data(*w, 0), std::length_error);
    EXPECT_EQ(fd.self_data_dict.filled, 0u);
    EXPECT_EQ(fd.close_data_dict.filled, 0u);
}

// Side counts whose sum leaves the int range are refused with their true values, not a wrapped
// sum: a side has exactly two fighters.
TEST(WorldBuild, SideCountsSummedWithoutWrapping) {
    auto d = std::make_shared<InitialData>();
    d->num_blue = std::numeric_limits<int>::max();
    d->num_red = 1;
    try {
        World w(d);
        FAIL() << "a world of 2^31 fighters was built";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("num_blue = 2147483647: "), std::string::npos)
            << e.what();
    }
}

TEST_F(Obs, RebuildWithoutAStepIsIdentical) {
    auto w = make_world();
    place(*w, 0, {0, 0, 0}, 20, 3, -4);
    place(*w, 1, {800, 300, -50});
    place(*w, 2, {4000, -200, 100});
    w->fighters[0]->radar->AWACS_index = {1, 2, 3};
    w->fighters[0]->radar->AWACS_LLA = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    FighterData a, b;
    a.solve_data(*w, Num(9), 0);
    b.solve_data(*w, Num(9), 0);
    b.solve_data(*w, Num(9), 0);
    auto same = [](const auto& x, const auto& y) {
        ASSERT_EQ(x.filled, y.filled);
        for (std::size_t i = 0; i < x.filled; ++i) {
            EXPECT_EQ(x[i].is_list, y[i].is_list);
            EXPECT_EQ(x[i].num.is_int, y[i].num.is_int);
            EXPECT_EQ(std::memcmp(&x[i].num.value, &y[i].num.value, sizeof(double)), 0);
            EXPECT_EQ(x[i].list, y[i].list);
        }
    };
    same(a.self_data_dict, b.self_data_dict);
    same(a.radar_data_dict, b.radar_data_dict);
    same(a.AWACS_data_dict, b.AWACS_data_dict);
    same(a.alert_data_dict, b.alert_data_dict);
    same(a.close_data_dict, b.close_data_dict);
}

TEST(CombatEnvBuild, ReadsStepAndWorld) {
    CombatEnv env(std::make_unique<World>(std::make_shared<InitialData>()));
    for (int i = 0; i < 4; ++i) env.world->fighters[i]->fc_data = &env.world->out_member(i);
    env.step = 42;
    FighterData fd;
    fd.solve_data(env, 1);
    expect_int(fd.self_data_dict, 0, 42);
    CombatEnv empty;
    EXPECT_THROW(fd.solve_data(empty, 0), AttributeError);
}

// The builders' reuse of recent positions and rotations gives the very bits of a fresh
// computation, also once more aircraft than the cache holds have come by.
TEST(ContactCache, SameBitsAsAFreshComputation) {
    FighterData fd;
    std::vector<OutMsg> craft(40);
    for (std::size_t i = 0; i < craft.size(); ++i) {
        OutMsg& o = craft[i];
        o.fLongitude = 160.0 + 0.013 * double(i);
        o.fLatitude = 24.5 + 0.007 * double(i % 7);
        o.fAltitude = 3000.0 + 97.0 * double(i % 5);
        o.fYawAngle = -170.0 + 9.0 * double(i);
        o.fPitchAngle = 15.0 - double(i % 11);
        o.fRollAngle = 3.0 * double(i % 13) - 20.0;
    }
    craft[5].fLatitude = kNaN;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < craft.size(); ++i)
            for (std::size_t j : {(i + 1) % craft.size(), (i + 17) % craft.size(), i}) {
                const Contact a = fd.contact(craft[i], craft[j]);
                const Contact b = FighterData::_solve_ele_azi_dis(craft[i], craft[j]);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i << " -> " << j;
            }
}
