// A few AeroCore fighters driven the way the fighter pool drives its objects: AeroCore.so is
// loaded from the package folder, objects come from CreateFighterObj, a round starts with
// Reset + Initialize (fStep forced to 0.01) and one step is, per fighter, the command of its
// base mode with the pool's scalings, ApplyMode and Output.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fighter_model.h"
#include "skyrook_records.h"

namespace aerotest {

inline CreateFighterObjFn loadAeroCore() {
    static CreateFighterObjFn fn = [] {
        const std::string path = std::string(SKYROOK_PKG_DIR) + "/AeroCore.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto f = reinterpret_cast<CreateFighterObjFn>(dlsym(lib, "CreateFighterObj"));
        if (f == nullptr) throw std::runtime_error("CreateFighterObj not exported");
        return f;
    }();
    return fn;
}

// The start state of a round: 10 km, Mach 0.8, 2240 kg of fuel, 2 + 4 missiles.
inline InitMsg startState(double altitude = 10000.0, double mach = 0.8, double heading = 0.0) {
    InitMsg m{};
    m.iMediumRangeAAM = 2;
    m.iShortRangeAAM = 4;
    m.fFuelContentKg = 2240.0;
    m.fAltitude = altitude;
    m.fMach = mach;
    m.fStep = 0.01;
    m.fLongitude = 160.123456;
    m.fLatitude = 24.8976763;
    m.Orientation = heading;
    return m;
}

class Fleet {
public:
    static constexpr int kMax = SKYROOK_FIGHTERS_MAX_NUM;

    explicit Fleet(int n = 1) : n_(n) {
        const CreateFighterObjFn create = loadAeroCore();
        for (int i = 0; i < n_; ++i) {
            obj_[i] = create();
            if (obj_[i] == nullptr) throw std::runtime_error("CreateFighterObj returned null");
        }
        std::memset(&out_, 0, sizeof out_);
        std::memset(&err_, 0, sizeof err_);
        alive.fill(1);
        base.fill(0);
        lon.fill(0);
        lat.fill(0);
        thrust.fill(0);
        c1.fill(0);
        c2.fill(0);
        c3.fill(0);
        c4.fill(0);
    }

    int size() const { return n_; }
    FighterModel* object(int i) { return obj_[i]; }

    // MultiInit + MultiOutput for fighter i.
    void init(int i, InitMsg m) {
        m.fStep = 0.01;
        obj_[i]->Reset();
        obj_[i]->Initialize(&m);
        obj_[i]->Output(&outRecord(i));
    }
    void initAll(const InitMsg& m) {
        for (int i = 0; i < n_; ++i) init(i, m);
    }

    // One call of the pool's stepping with `steps` flight-model steps.
    void update(int steps = 1) {
        for (int k = 0; k < steps; ++k) {
            for (int i = 0; i < n_; ++i) {
                command(i);
                OutMsg scratch;
                const bool status = obj_[i]->Output(&scratch);
                errFlag(i) = status;
                if (alive[i] == 1) std::memcpy(&outRecord(i), &scratch, sizeof scratch);
            }
        }
    }
    // Steps for t seconds.
    void fly(double seconds) { update(static_cast<int>(std::lround(seconds / 0.01))); }

    const OutMsg& out(int i = 0) const { return (&out_.outData_0)[i]; }
    bool err(int i = 0) const { return (&err_.outerr_0)[i]; }

    // Per-fighter inputs of the pool, as the world hands them over.
    std::array<uint8_t, kMax> alive;
    std::array<int32_t, kMax> base, lon, lat, thrust;
    std::array<double, kMax> c1, c2, c3, c4;

    // ---- inverse scalings: physical command -> the pool's command value ----
    // Mode 0: pitch -80..160 (1 + p/20 g), roll -80..80, rudder -500..500, throttle 0..100.
    void joy(int i, double pitch, double roll, double throttle, double rudder = 0.0) {
        base[i] = 0;
        c1[i] = (pitch - 40.0) / 120.0;
        c2[i] = roll / 80.0;
        c3[i] = (throttle - 50.0) / 50.0;
        c4[i] = rudder / 500.0;
    }
    // Mode 0 by load factor.
    void joyG(int i, double g, double roll, double throttle) { joy(i, (g - 1.0) * 20.0, roll, throttle); }
    // Mode 1: speed (m/s), path pitch (deg), heading (deg).
    void velTraj(int i, double speed, double path_pitch, double heading) {
        base[i] = 1;
        c1[i] = path_pitch / 90.0;
        c2[i] = heading / 180.0;
        c3[i] = (speed - 245.0) / 155.0;
        c4[i] = 0.0;
    }
    // Mode 2: load factor (g), bank (deg), lateral load (g), speed (m/s).
    void normalLateral(int i, double g, double bank, double lateral, double speed) {
        base[i] = 2;
        c1[i] = ((g + 3.0) / 12.0 - 0.5) / 0.5;
        c2[i] = bank / 180.0;
        c3[i] = lateral;
        c4[i] = (speed - 245.0) / 155.0;
    }
    // Mode 3: load factor (g), roll rate (deg/s), throttle (0..100).
    void gRoll(int i, double g, double roll_rate, double throttle) {
        base[i] = 3;
        c1[i] = (g - 3.0) / 6.0;
        c2[i] = roll_rate / 300.0;
        c3[i] = (throttle - 50.0) / 50.0;
        c4[i] = 0.0;
    }
    // Mode 4 with sub-mode codes (lon 0..6, lat 0..3, thrust 0..1) and raw command values.
    void mixed(int i, int lon_mode, double v1, int lat_mode, double v2, int thrust_mode, double v3) {
        base[i] = 4;
        lon[i] = lon_mode;
        lat[i] = lat_mode;
        thrust[i] = thrust_mode;
        c1[i] = v1;
        c2[i] = v2;
        c3[i] = v3;
    }

private:
    OutMsg& outRecord(int i) { return (&out_.outData_0)[i]; }
    bool& errFlag(int i) { return (&err_.outerr_0)[i]; }

    // The command of fighter i with the pool's scalings, then ApplyMode.
    void command(int i) {
        FighterModel* o = obj_[i];
        const double a = c1[i], b = c2[i], c = c3[i], d = c4[i];
        const int mode = base[i];
        if (mode < 0) return;
        switch (mode) {
            case 0: o->CommandJoyXyzt(a * 120 + 40, b * 80, d * 500, 0, 0, 0, c * 50 + 50); break;
            case 1: o->CommandVelTrajectoryAngle(c * 155 + 245, 2, a * 90, b * 180, true); break;
            case 2: o->CommandNormalLateralLoad(a * 0.5 + 0.5, b * 180, c, d * 155 + 245, 2, true); break;
            case 3: o->CommandGForceRoll(a * 6 + 3, b * 300, false, c * 155 + 245, 2, c * 50 + 50, true); break;
            default: o->CommandAutopilotMix(mixedRecord(i)); break;
        }
        o->ApplyMode(mode > 4 ? 4 : mode);
    }

    MixedCommand mixedRecord(int i) const {
        MixedCommand m;
        std::memset(&m, 0, sizeof m);
        m.valid = 1;
        const double a = c1[i], b = c2[i], c = c3[i];
        switch (lon[i]) {
            case 0: m.altitude = static_cast<float>(a * 10000 + 10000); break;
            case 1: m.vertical_speed = static_cast<float>(a * 250); break;
            case 2: m.path_pitch = static_cast<float>(a * 90); break;
            case 3: m.pitch_rate = static_cast<float>(a * 50); break;
            case 4: m.speed_kind = 2; m.speed = static_cast<float>(a * 155 + 245); break;
            case 5: m.load_factor = static_cast<float>(a * 6 + 3); break;
            case 6: m.attack_angle = static_cast<float>(a * 20); break;
            default: break;
        }
        if (lon[i] >= 0 && lon[i] <= 6) m.lon_code = lon[i] + 1;
        switch (lat[i]) {
            case 0: m.heading = static_cast<float>(b * 180); break;
            case 1: m.roll_rate = static_cast<float>(b * 300); break;
            case 2: m.bank = static_cast<float>(b * 180); break;
            case 3: m.track = static_cast<float>(b * 180); break;
            default: break;
        }
        if (lat[i] >= 0 && lat[i] <= 3) m.lat_code = lat[i] + 1;
        switch (thrust[i]) {
            case 0: m.speed_kind = 2; m.speed = static_cast<float>(c * 155 + 245); break;
            case 1: m.throttle = static_cast<float>(c * 50 + 50); break;
            default: break;
        }
        if (thrust[i] >= 0 && thrust[i] <= 1) m.thrust_code = thrust[i] + 1;
        return m;
    }

    int n_;
    std::array<FighterModel*, kMax> obj_{};
    MultiOutMsg out_;
    MultiErrorMsg err_;
};

// The world's own scaling of a fighter's four normalised inputs u0..u3 (throttle, pitch,
// roll, rudder) into the pool's command values.
inline void worldInputs(Fleet& f, int i, double u0, double u1, double u2, double u3) {
    auto lim = [](double u) { return std::fabs(u) > 1 ? (u > 0 ? 1.0 : -1.0) : u; };
    u0 = lim(u0);
    u1 = lim(u1);
    u2 = lim(u2);
    u3 = lim(u3);
    f.c3[i] = (u0 * 100 - 50) / 50;
    f.c1[i] = ((u1 >= 0 ? u1 * 9 : u1 * 3) - 3) / 6;
    f.c2[i] = u2;
    f.c4[i] = u3;
}

}  // namespace aerotest
