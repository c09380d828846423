// The flight-model object as the fighter pool (WingBank) drives it, shared by the pool and
// every flight model (AeroCore, and the recording model of the tests).
//
// The pool calls nine of the first eleven virtual operations, in the order of this table; the
// first and seventh positions exist but are never called. Keep the order: the pool and the
// model agree on the table of virtual operations, not on names.
#ifndef SKYROOK_FIGHTER_MODEL_H
#define SKYROOK_FIGHTER_MODEL_H

#include <cstdint>

#include "skyrook_records.h"

// Command record of the mixed autopilot mode: 65 bytes, packed, little-endian. Three channel
// codes say which value fields are meaningful; fields of unused channels are zero.
#pragma pack(push, 1)
struct MixedCommand {
    int32_t lon_code;        //  0: longitudinal channel code, 1..7
    int32_t lat_code;        //  4: lateral channel code, 1..4
    int32_t thrust_code;     //  8: thrust channel code, 1..2
    float altitude;          // 12: lon 1: altitude, m (0..20000)
    float vertical_speed;    // 16: lon 2: vertical speed, m/s (-250..250)
    float path_pitch;        // 20: lon 3: path pitch, deg (-90..90)
    float pitch_rate;        // 24: lon 4: pitch rate, deg/s (-50..50)
    float attack_angle;      // 28: lon 7: angle of attack, deg (-20..20)
    float load_factor;       // 32: lon 6: normal load factor, g (-3..9)
    float heading;           // 36: lat 1: heading, deg (-180..180)
    float roll_rate;         // 40: lat 2: roll rate, deg/s (-300..300)
    float bank;              // 44: lat 3: bank angle, deg
    float track;             // 48: lat 4: ground track, deg
    int32_t speed_kind;      // 52: 2 when a speed value is given
    float speed;             // 56: lon 5 or thrust 1: speed, m/s
    float throttle;          // 60: thrust 2: throttle, 0..100
    uint8_t valid;           // 64: always 1
};
#pragma pack(pop)
static_assert(sizeof(MixedCommand) == 65, "MixedCommand is 65 bytes");
static_assert(offsetof(MixedCommand, altitude) == 12);
static_assert(offsetof(MixedCommand, attack_angle) == 28);
static_assert(offsetof(MixedCommand, load_factor) == 32);
static_assert(offsetof(MixedCommand, heading) == 36);
static_assert(offsetof(MixedCommand, track) == 48);
static_assert(offsetof(MixedCommand, speed_kind) == 52);
static_assert(offsetof(MixedCommand, speed) == 56);
static_assert(offsetof(MixedCommand, throttle) == 60);
static_assert(offsetof(MixedCommand, valid) == 64);

class FighterModel {
public:
    // 1st: never called by the pool.
    virtual void Reserved0() {}
    // 2nd: initial conditions; the record is valid only during the call (its fStep is 0.01).
    virtual void Initialize(const InitMsg* init) = 0;
    // 3rd: fill the whole record with the current state; true when there is no valid state.
    virtual bool Output(OutMsg* out) = 0;
    // 4th: called immediately before Initialize.
    virtual void Reset() = 0;
    // 5th: after every command, with the base mode of that command (0..4).
    virtual void ApplyMode(int32_t mode) = 0;
    // 6th: mode 0, stick and throttle: pitch (-80..160), roll (-80..80), rudder (-500..500),
    // three zeros, throttle (0..100).
    virtual void CommandJoyXyzt(double pitch, double roll, double rudder, int32_t z0, int32_t z1,
                                int32_t z2, double throttle) = 0;
    // 7th: never called by the pool.
    virtual void Reserved6() {}
    // 8th: mode 1: speed (m/s), 2, path pitch (deg), heading (deg), flag.
    virtual void CommandVelTrajectoryAngle(double speed, int32_t speed_kind, double path_pitch,
                                           double heading, bool flag) = 0;
    // 9th: mode 2: normal load (0..1), bank (deg), lateral load, speed (m/s), 2, flag.
    virtual void CommandNormalLateralLoad(double normal, double bank, double lateral,
                                          double speed, int32_t speed_kind, bool flag) = 0;
    // 10th: mode 3: load factor (g), roll rate (deg/s), flag1, speed (m/s), 2, throttle, flag2.
    virtual void CommandGForceRoll(double g, double roll_rate, bool flag1, double speed,
                                   int32_t speed_kind, double throttle, bool flag2) = 0;
    // 11th: mode 4: the mixed autopilot record, by value.
    virtual void CommandAutopilotMix(MixedCommand cmd) = 0;

protected:
    ~FighterModel() = default;  // objects are never released through this interface
};

// The entry every flight-model library exports.
extern "C" {
typedef FighterModel* (*CreateFighterObjFn)();
}

#endif  // SKYROOK_FIGHTER_MODEL_H
