// A few AeroCore fighters flown through the real fighter pool: WingBank.so is opened from the
// package folder through the host-side layer (it loads AeroCore.so by bare name, as in the
// environment), its pool is filled once per process with make_fighter, a round starts with
// MultiInit + MultiOutput, and every step is one call of Update with the per-fighter mode and
// command arrays. The helpers below
// turn physical commands into the pool's normalised command values (the inverse of the pool's
// scalings). For the operations that the pool never exposes (an object's own status, a step
// length other than 0.01 s), standalone() gives an object made outside the pool.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "WingBank.h"
#include "config/ScenarioCfg.h"
#include "fighter_model.h"
#include "geo/GeoFrames.h"
#include "native/FighterPool.h"
#include "skyrook_records.h"

namespace aerotest {

// The pool of WingBank.so through the host-side layer, filled once for the whole test process.
inline const skyrook::FighterPool& pool() {
    static const skyrook::FighterPool& p = [] () -> const skyrook::FighterPool& {
        const auto& r = skyrook::FighterPool::open("WingBank.so");
        r.make_fighter();
        return r;
    }();
    return p;
}

// A new AeroCore object outside the pool (WingBank's create_ptr, which calls the flight model's
// CreateFighterObj). Objects are never released (the interface has no release operation); they
// stay reachable here until the process ends (a list that is never destroyed, so the leak
// checker sees them too).
inline FighterModel* standalone() {
    static auto* kept = new std::vector<FighterModel*>;
    auto* o = static_cast<FighterModel*>(pool().create_ptr());
    if (o == nullptr) throw std::runtime_error("create_ptr returned null");
    kept->push_back(o);
    return o;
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

// The round-start record the world gives fighter i under the default settings (Blue_0, Blue_1,
// Red_0, Red_1 for i = 0 .. 3): its start position, heading, Mach and fuel, 2 + 4 missiles.
inline InitMsg worldStart(int i) {
    const skyrook::InitialData d;
    const skyrook::geo::Vec3 lla =
        skyrook::geo::ned_to_wgs84(d.NED.at(i), d.originLatitude, d.originLongitude, 0.0);
    InitMsg m{};
    m.iMediumRangeAAM = 2;
    m.iShortRangeAAM = 4;
    m.fFuelContentKg = d.FuelKg.at(i);
    m.fMach = d.ma.at(i);
    m.fStep = 0.01;
    m.fLongitude = lla[0];
    m.fLatitude = lla[1];
    m.fAltitude = lla[2];
    m.Orientation = d.orientation.at(i);
    return m;
}

// A mixed-autopilot record as the pool hands it to the model: the record's codes (one more than
// `autopilot_mode`'s, 0 for a code out of range), each channel's value in the field of its code
// (altitude, vertical speed, path pitch, pitch rate, speed, load factor, angle of attack;
// heading, roll rate, bank, track), and the thrust channel: code 1 holds `thrust_value` m/s by
// the throttle (the speed field that longitudinal code 5 shares: the thrust channel's value is
// the one kept, as in the pool), code 2 sets the throttle to it.
inline MixedCommand mixedRecord(int lon, double lon_value, int lat, double lat_value, int thrust,
                                double thrust_value) {
    MixedCommand m;
    std::memset(&m, 0, sizeof m);
    m.lon_code = lon;
    m.lat_code = lat;
    m.thrust_code = thrust;
    m.valid = 1;
    const auto v = static_cast<float>(lon_value);
    switch (lon) {
        case 1: m.altitude = v; break;
        case 2: m.vertical_speed = v; break;
        case 3: m.path_pitch = v; break;
        case 4: m.pitch_rate = v; break;
        case 5: m.speed_kind = 2; m.speed = v; break;
        case 6: m.load_factor = v; break;
        case 7: m.attack_angle = v; break;
        default: break;
    }
    const auto w = static_cast<float>(lat_value);
    switch (lat) {
        case 1: m.heading = w; break;
        case 2: m.roll_rate = w; break;
        case 3: m.bank = w; break;
        case 4: m.track = w; break;
        default: break;
    }
    if (thrust == 1) {
        m.speed_kind = 2;
        m.speed = static_cast<float>(thrust_value);
    } else if (thrust == 2) {
        m.throttle = static_cast<float>(thrust_value);
    }
    return m;
}

// Fighters 0 .. n-1 of the pool. The pool is one per process, so only one Fleet may exist at
// a time.
class Fleet {
public:
    static constexpr int kMax = SKYROOK_FIGHTERS_MAX_NUM;

    explicit Fleet(int n = 1) : n_(n) {
        if (n < 1 || n > kMax) throw std::runtime_error("fleet size out of range");
        if (live_count()++ != 0) throw std::runtime_error("one Fleet at a time: the pool is shared");
        pool();
        std::memset(&init_, 0, sizeof init_);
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
    ~Fleet() { --live_count(); }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    int size() const { return n_; }

    // Sets fighter i's initial record and starts a round for fighters 0 .. i (MultiInit and
    // MultiOutput with n = i + 1: the pool resets the first i + 1 objects).
    void init(int i, const InitMsg& m) {
        (&init_.initData_0)[i] = m;
        pool().MultiInit(i + 1, &init_);
        pool().MultiOutput(i + 1, &out_);
    }
    void initAll(const InitMsg& m) {
        for (int i = 0; i < n_; ++i) (&init_.initData_0)[i] = m;
        pool().MultiInit(n_, &init_);
        pool().MultiOutput(n_, &out_);
    }

    // One call of the pool's Update with `steps` flight-model steps.
    void update(int steps = 1) {
        pool().Update(n_, steps, &out_, &err_, alive.data(), base.data(), lon.data(), lat.data(),
                      thrust.data(), c1.data(), c2.data(), c3.data(), c4.data());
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
    static int& live_count() {
        static int count = 0;
        return count;
    }

    int n_;
    MultiInitMsg init_;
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
