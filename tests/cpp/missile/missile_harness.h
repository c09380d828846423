// Helpers shared by the missile tests: records built the way the missile agents build them.
#pragma once

#include <cmath>

#include "geo/GeoFrames.h"
#include "skyrook_records.h"

namespace mtest {

namespace geo = skyrook::geo;
inline constexpr double kDeg = M_PI / 180.0;

// A launcher (or target) in the local North-East-Down frame round the scenario origin.
struct Body {
    geo::Vec3 ned{0, 0, -10000};  // m
    geo::Vec3 vel{250, 0, 0};     // north, east, down, m/s
    double pitch = 0, yaw = 0, roll = 0;  // degrees, yaw a compass heading
};

inline void set_lla(double dst[3], const geo::Vec3& ned) {
    const geo::Vec3 lla = geo::ned_to_wgs84(ned);  // longitude, latitude, altitude
    dst[0] = lla[0];
    dst[1] = lla[1];
    dst[2] = lla[2];
}

// MissileDataIn as the agents fill it: velocity north/up/east, yaw with its sign reversed,
// path yaw as it is.
inline MissileDataIn make_input(const Body& launcher, const geo::Vec3& aim_ned, int launch,
                                int hit = 0) {
    MissileDataIn in{};
    set_lla(in.fighter_LLA, launcher.ned);
    in.fighter_v[0] = launcher.vel[0];
    in.fighter_v[1] = -launcher.vel[2];
    in.fighter_v[2] = launcher.vel[1];
    in.fighter_angle[0] = launcher.pitch * kDeg;
    in.fighter_angle[1] = -launcher.yaw * kDeg;
    in.fighter_angle[2] = launcher.roll * kDeg;
    const double hor = std::hypot(launcher.vel[0], launcher.vel[1]);
    in.fighter_tra_angle[0] = std::atan2(-launcher.vel[2], hor);
    in.fighter_tra_angle[1] = std::atan2(launcher.vel[1], launcher.vel[0]);
    set_lla(in.target_LLA, aim_ned);
    in.launch_num = launch;
    in.hit_label = hit;
    return in;
}

inline MissileInitial make_initial(int type, double step = 0.01, double k_pn = 3) {
    MissileInitial r{};
    r.step_length = step;
    r.k_pn = k_pn;
    r.missile_mode = type;
    return r;
}

// Local NED of a missile output record.
inline geo::Vec3 out_ned(const MissileDataOut& o) {
    return geo::wgs84ToNED(o.M_LATITUDE, o.M_LONGITUDE, o.M_ALTITUDE);
}

inline bool all_finite(const MissileDataOut& o) {
    const double* p = &o.M_LONGITUDE;
    for (int i = 0; i < 21; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

}  // namespace mtest
