// Per-aircraft records and the binary records as the core sees them.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <stdexcept>

#include "common/errors.h"
#include "records/MsgCodec.h"
#include "world/BattleSpace.h"

using namespace skyrook;

// The multi records hold ten of the single ones: 10 * 64 = 640 and 10 * 416 = 4160. A new field or
// changed packing shows up here first, and the byte offset in the next test depends on the 416.
TEST(Records, SizesOfTheBinaryRecords) {
    EXPECT_EQ(sizeof(InitMsg), 64u);
    EXPECT_EQ(sizeof(OutMsg), 416u);
    EXPECT_EQ(sizeof(MultiInitMsg), 640u);
    EXPECT_EQ(sizeof(MultiOutMsg), 4160u);
    EXPECT_EQ(sizeof(MultiErrorMsg), 10u);
    EXPECT_EQ(sizeof(MissileInitial), 24u);
    EXPECT_EQ(sizeof(MissileDataIn), 120u);
    EXPECT_EQ(sizeof(MissileDataOut), 176u);
}

// fc_data points into the world's all_out block, so a write through the fighter lands in the block
// itself. Byte 1000 falls in the third 416-byte slot, which starts at 2 * 416 = 832, so fLongitude
// sits 168 bytes into OutMsg.
TEST(Records, FcDataIsThePoolMember) {
    World w(std::make_shared<InitialData>());
    for (int i = 0; i < w.fighter_count(); ++i) w.fighters[i]->fc_data = &w.out_member(i);
    w.fighters[2]->fc_data->fLongitude = 1.5;
    double at1000 = 0;
    std::memcpy(&at1000, reinterpret_cast<const char*>(&w.all_out) + 1000, sizeof at1000);
    EXPECT_EQ(at1000, 1.5);
    EXPECT_EQ(&w.all_out.outData_2, w.fighters[2]->fc_data);
}

TEST(Records, PerAircraftDefaults) {
    const CombatMsg c;
    EXPECT_TRUE(c.bloods.is_int);
    EXPECT_EQ(c.bloods.value, 3);
    EXPECT_TRUE(c.survive_info);
    EXPECT_EQ(c.left_bullet.value, 20);
    EXPECT_EQ(c.be_effective_killed, 1);
    // Two actions show that u belongs to each object: writing a.u[0] must leave b.u[0] at 0.0.
    ControlAction a, b;
    EXPECT_EQ(a.discrete_c, 11);
    a.u[0] = 0.5;
    EXPECT_EQ(b.u[0], 0.0);
    const AircraftState s;
    EXPECT_FALSE(s.ned_Pos.has_value());
    EXPECT_EQ(control_mode_from_code(3), ControlMode::G_FORCE_ROLL);
    EXPECT_THROW(control_mode_from_code(5), std::invalid_argument);
    EXPECT_THROW(control_mode_from_code(-1), std::invalid_argument);
}

// The one validator of control-mode codes, with the enumeration's message.
TEST(ControlModeCodes, IntegralValuesFromZeroToFourOnly) {
    EXPECT_EQ(control_mode_from_code(2.0), ControlMode::NORMAL_LATERAL_LOAD);
    EXPECT_EQ(control_mode_from_code(-0.0), ControlMode::JOY_XYZT);
    // The code is a double so that fractions and NaN reach the validator. The message prints 5
    // without a decimal part, yet keeps the sixteen digits that tell 4.000000000000001 from 4.
    struct Bad { double code; const char* message; };
    for (const Bad& b : {Bad{5, "5 is not a valid ControlMode"}, Bad{-1, "-1 is not a valid ControlMode"},
                         Bad{2.5, "2.5 is not a valid ControlMode"},
                         Bad{std::nan(""), "nan is not a valid ControlMode"},
                         Bad{4.000000000000001, "4.000000000000001 is not a valid ControlMode"}}) {
        try {
            control_mode_from_code(b.code);
            ADD_FAILURE() << b.message;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}
