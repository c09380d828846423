// Stepping of the fighter pool and the scaling of the normalised commands.
//
// Every stepping export runs the same loop: for each step, for each fighter in turn, give the
// fighter's command (then ApplyMode), read its output into a scratch record, store the status in
// err[i] and publish the scratch record into out[i] only when alive[i] is exactly 1. Objects of
// dead fighters keep being commanded and stepped; only their published record stands still.
// The exports differ in their argument lists and in how they scale the commands.
#include <cstring>
#include <limits>

#include "WingBank.h"
#include "pool_internal.h"

namespace wingbank {
namespace {

// Speed scalings: Update maps -1..1 to 90..400 m/s, the further exports to 0..400 m/s.
inline double speed_update(double v) { return v * 155 + 245; }
inline double speed_wide(double v) { return v * 200 + 200; }

struct StepArgs {
    int32_t n;
    int32_t steps;
    OutMsg* out;
    uint8_t* err;
    const uint8_t* alive;
};

// The common checks and loop. `command(obj, i)` gives fighter i its command and ApplyMode.
// Returns without touching anything when the checks fail.
template <typename Command>
void step_pool(const char* who, int32_t n, int32_t steps, void* out, void* err,
               const uint8_t* alive, bool warn_long, bool arrays_ok, Command&& command) {
    const bool fits = count_fits(n);
    if (steps < 1) {
        say("ERROR: step num can not be smaller than 1");
        return;
    }
    if (!fits) return;
    if (warn_long && steps > 500) say("Warning: sim step is more than %f seconds\n", 5.0);
    if (n <= 0) return;
    if (out == nullptr || err == nullptr || alive == nullptr || !arrays_ok) {
        say("ERROR: %s was given a null array\n", who);
        return;
    }
    auto* outs = static_cast<OutMsg*>(out);
    auto* errs = static_cast<uint8_t*>(err);
    OutMsg scratch;
    for (int32_t k = 0; k < steps; ++k) {
        for (int32_t i = 0; i < n; ++i) {
            FighterModel* obj = pool_slot(i);
            if (obj == nullptr) continue;  // empty slot: nothing to command or read
            command(obj, i);
            std::memset(&scratch, 0, sizeof scratch);
            errs[i] = obj->Output(&scratch) ? 1 : 0;
            if (alive[i] == 1) std::memcpy(&outs[i], &scratch, sizeof scratch);
        }
    }
}

// Single precision of a command value. A finite value beyond the float range becomes an infinity
// of its sign (the conversion itself would be undefined); NaN stays NaN.
float to_float(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// The mixed autopilot record of one fighter. Fields of the channels not in use stay zero.
MixedCommand mixed_command(int32_t lon, int32_t lat, int32_t thrust, double c1, double c2,
                           double c3, double (*speed)(double)) {
    MixedCommand m;
    std::memset(&m, 0, sizeof m);
    m.valid = 1;
    if (lon > 6 || lat > 3 || thrust > 1 || lon < 0 || lat < 0 || thrust < 0)
        say("ERROR: the mixed mode num %d, %d, %d is out of range\n", lon, lat, thrust);
    switch (lon) {
        case 0: m.altitude = to_float(c1 * 10000 + 10000); break;
        case 1: m.vertical_speed = to_float(c1 * 250); break;
        case 2: m.path_pitch = to_float(c1 * 90); break;
        case 3: m.pitch_rate = to_float(c1 * 50); break;
        case 4:
            m.speed_kind = 2;
            m.speed = to_float(speed(c1));
            break;
        case 5: m.load_factor = to_float(c1 * 6 + 3); break;
        case 6: m.attack_angle = to_float(c1 * 20); break;
        default: break;
    }
    if (lon >= 0 && lon <= 6) m.lon_code = lon + 1;
    switch (lat) {
        case 0: m.heading = to_float(c2 * 180); break;
        case 1: m.roll_rate = to_float(c2 * 300); break;
        case 2: m.bank = to_float(c2 * 180); break;
        case 3: m.track = to_float(c2 * 180); break;
        default: break;
    }
    if (lat >= 0 && lat <= 3) m.lat_code = lat + 1;
    switch (thrust) {
        case 0:
            m.speed_kind = 2;
            m.speed = to_float(speed(c3));
            break;
        case 1: m.throttle = to_float(c3 * 50 + 50); break;
        default: break;
    }
    if (thrust >= 0 && thrust <= 1) m.thrust_code = thrust + 1;
    return m;
}

// Base modes 0 to 3 with the given speed scaling; `joy_swapped` selects the fixed-mode order
// of the stick command (rudder from cmd3, throttle from cmd4).
void base_command(FighterModel* obj, int32_t mode, double c1, double c2, double c3, double c4,
                  double (*speed)(double), bool joy_swapped) {
    switch (mode) {
        case 0:
            if (joy_swapped)
                obj->CommandJoyXyzt(c1 * 120 + 40, c2 * 80, c3 * 500, 0, 0, 0, c4 * 50 + 50);
            else
                obj->CommandJoyXyzt(c1 * 120 + 40, c2 * 80, c4 * 500, 0, 0, 0, c3 * 50 + 50);
            break;
        case 1: obj->CommandVelTrajectoryAngle(speed(c3), 2, c1 * 90, c2 * 180, true); break;
        case 2: obj->CommandNormalLateralLoad(c1 * 0.5 + 0.5, c2 * 180, c3, speed(c4), 2, true); break;
        case 3:
            obj->CommandGForceRoll(c1 * 6 + 3, c2 * 300, false, speed(c3), 2, c3 * 50 + 50, true);
            break;
        default: return;
    }
    obj->ApplyMode(mode);
}

}  // namespace
}  // namespace wingbank

using namespace wingbank;

extern "C" {

void Update(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
            const int32_t* base_mode, const int32_t* lon_mode, const int32_t* lat_mode,
            const int32_t* thrust_mode, const double* cmd1, const double* cmd2,
            const double* cmd3, const double* cmd4) {
    const bool ok = base_mode && lon_mode && lat_mode && thrust_mode && cmd1 && cmd2 && cmd3 && cmd4;
    step_pool("Update", n, steps, out, err, alive, false, ok, [&](FighterModel* obj, int32_t i) {
        const int32_t mode = base_mode[i];
        if (mode >= 4) {
            obj->CommandAutopilotMix(mixed_command(lon_mode[i], lat_mode[i], thrust_mode[i],
                                                   cmd1[i], cmd2[i], cmd3[i], speed_update));
            obj->ApplyMode(4);
        } else {
            base_command(obj, mode, cmd1[i], cmd2[i], cmd3[i], cmd4[i], speed_update, false);
        }
    });
}

void UpdateFixedMode(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const int32_t* mode, const double* cmd1, const double* cmd2,
                     const double* cmd3, const double* cmd4) {
    const bool ok = mode && cmd1 && cmd2 && cmd3 && cmd4;
    step_pool("UpdateFixedMode", n, steps, out, err, alive, false, ok,
              [&](FighterModel* obj, int32_t i) {
                  if (mode[i] > 3) say("ERROR: the fixed mode num %d is out of range\n", mode[i]);
                  base_command(obj, mode[i], cmd1[i], cmd2[i], cmd3[i], cmd4[i], speed_wide, true);
              });
}

void UpdateMixedMode(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const int32_t* lon_mode, const int32_t* lat_mode, const int32_t* thrust_mode,
                     const double* cmd1, const double* cmd2, const double* cmd3) {
    const bool ok = lon_mode && lat_mode && thrust_mode && cmd1 && cmd2 && cmd3;
    step_pool("UpdateMixedMode", n, steps, out, err, alive, false, ok,
              [&](FighterModel* obj, int32_t i) {
                  obj->CommandAutopilotMix(mixed_command(lon_mode[i], lat_mode[i], thrust_mode[i],
                                                         cmd1[i], cmd2[i], cmd3[i], speed_wide));
                  obj->ApplyMode(4);
              });
}

void UpdateMode0(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                 const double* cmd1, const double* cmd2, const double* cmd3, const double* cmd4) {
    const bool ok = cmd1 && cmd2 && cmd3 && cmd4;
    step_pool("UpdateMode0", n, steps, out, err, alive, true, ok, [&](FighterModel* obj, int32_t i) {
        obj->CommandJoyXyzt(cmd1[i] * 120 + 40, cmd2[i] * 80, cmd3[i] * 500, 0, 0, 0,
                            cmd4[i] * 50 + 50);
        obj->ApplyMode(0);
    });
}

void UpdateMode1(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                 const double* cmd1, const double* cmd2, const double* cmd3, bool flag) {
    const bool ok = cmd1 && cmd2 && cmd3;
    step_pool("UpdateMode1", n, steps, out, err, alive, true, ok, [&](FighterModel* obj, int32_t i) {
        obj->CommandVelTrajectoryAngle(speed_wide(cmd3[i]), 2, cmd1[i] * 90, cmd2[i] * 180, flag);
        obj->ApplyMode(1);
    });
}

void UpdateMode2(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                 const double* cmd1, const double* cmd2, const double* cmd3, const double* cmd4,
                 bool flag) {
    const bool ok = cmd1 && cmd2 && cmd3 && cmd4;
    step_pool("UpdateMode2", n, steps, out, err, alive, true, ok, [&](FighterModel* obj, int32_t i) {
        obj->CommandNormalLateralLoad(cmd1[i] * 0.5 + 0.5, cmd2[i] * 180, cmd3[i],
                                      speed_wide(cmd4[i]), 2, flag);
        obj->ApplyMode(2);
    });
}

void UpdateMode3(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                 const double* cmd1, const double* cmd2, bool flag1, const double* cmd3,
                 const double* cmd4, bool flag2) {
    const bool ok = cmd1 && cmd2 && cmd3 && cmd4;
    step_pool("UpdateMode3", n, steps, out, err, alive, true, ok, [&](FighterModel* obj, int32_t i) {
        obj->CommandGForceRoll(cmd1[i] * 6 + 3, cmd2[i] * 300, flag1, speed_wide(cmd3[i]), 2,
                               cmd4[i] * 50 + 50, flag2);
        obj->ApplyMode(3);
    });
}

}  // extern "C"
