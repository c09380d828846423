// Gun-lock geometry on the fighters' flight outputs. Independent of the pool.
//
// The arithmetic is fixed, including its constants: degrees and radians are converted with
// pi = 3.1415926 both ways (so angle() of two perpendicular vectors is 90.0000015), on the
// WGS-84 ellipsoid. The operation order below follows the formulas as written (the build keeps
// it: no contraction, no fast math), so the bounds of the gun envelope are reproducible.
#include <cmath>

#include "WingBank.h"
#include "pool_internal.h"

namespace wingbank {
namespace {

constexpr double kPi = 3.1415926;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.006694380004260835;
constexpr double kGunCone = 1.0;        // degrees off the nose, excluded
constexpr double kGunMin = 100.0;       // gun distance window, m, both bounds excluded
constexpr double kGunMax = 1000.0;

inline double to_rad(double deg) { return deg / 180.0 * kPi; }
inline double to_deg(double rad) { return rad / kPi * 180.0; }

struct Vec {
    double x, y, z;
};

Vec geodetic_to_ecef(double lat, double lon, double h) {
    const double phi = to_rad(lat);
    const double lam = to_rad(lon);
    const double sp = std::sin(phi);
    const double n = kA / std::sqrt(1.0 - kE2 * (sp * sp));
    return {(n + h) * std::cos(phi) * std::cos(lam), (n + h) * std::cos(phi) * std::sin(lam),
            (n * (1.0 - kE2) + h) * sp};
}

// The local north-east-down frame about one origin.
class LocalFrame {
public:
    LocalFrame(double lat0, double lon0, double alt0) : o_(geodetic_to_ecef(lat0, lon0, alt0)) {
        const double phi0 = to_rad(lat0), lam0 = to_rad(lon0);
        sp_ = std::sin(phi0), cp_ = std::cos(phi0);
        sl_ = std::sin(lam0), cl_ = std::cos(lam0);
    }
    Vec to_ned(double lat, double lon, double alt) const {
        const Vec p = geodetic_to_ecef(lat, lon, alt);
        const double dx = p.x - o_.x, dy = p.y - o_.y, dz = p.z - o_.z;
        return {-sp_ * cl_ * dx - sp_ * sl_ * dy + cp_ * dz,  //
                -sl_ * dx + cl_ * dy,                         //
                -(cp_ * cl_ * dx + cp_ * sl_ * dy + sp_ * dz)};
    }

private:
    Vec o_;
    double sp_, cp_, sl_, cl_;
};

double vec_angle(const Vec& a, const Vec& b) {
    const double cx = a.y * b.z - a.z * b.y;
    const double cy = a.z * b.x - a.x * b.z;
    const double cz = a.x * b.y - a.y * b.x;
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    return to_deg(std::atan2(cross, dot));
}

// The gun of one aircraft: its local frame and its unit nose vector.
class Gun {
public:
    Gun(double lat, double lon, double alt, double pitch, double yaw) : frame_(lat, lon, alt) {
        const double th = to_rad(pitch), ps = to_rad(yaw);
        u_ = {std::cos(th) * std::cos(ps), std::cos(th) * std::sin(ps), -std::sin(th)};
    }
    // The gun test against a target position; *distance receives the gun distance, measured
    // from the tip of the unit nose vector (1 m ahead of the aircraft), not from the aircraft.
    bool test(double tlat, double tlon, double talt, double* distance) const {
        const Vec r = frame_.to_ned(tlat, tlon, talt);
        const double ex = r.x - u_.x, ey = r.y - u_.y, ez = r.z - u_.z;
        const double d = std::sqrt(ex * ex + ey * ey + ez * ez);
        *distance = d;
        // Written so that a NaN anywhere makes the test false.
        if (!(d < kGunMax && d > kGunMin)) return false;
        return vec_angle(u_, r) < kGunCone;
    }

private:
    LocalFrame frame_;
    Vec u_;
};

}  // namespace
}  // namespace wingbank

using namespace wingbank;

extern "C" {

int32_t GunLockWho(int32_t own, int32_t /*unused*/, int32_t n, const OutMsg* out,
                   const uint8_t* alive) {
    // The records end at member fighters_max_num - 1 (and a result stays below "no target").
    if (!count_fits(n)) return WINGBANK_NO_TARGET;
    if (n <= 0 || own < 0 || own >= n || out == nullptr || alive == nullptr)
        return WINGBANK_NO_TARGET;
    const OutMsg& me = out[own];
    const Gun gun(me.fLatitude, me.fLongitude, me.fAltitude, me.fPitchAngle, me.fYawAngle);
    int32_t best = WINGBANK_NO_TARGET;
    double best_d = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        if (i == own || alive[i] == 0) continue;
        double d = 0.0;
        if (!gun.test(out[i].fLatitude, out[i].fLongitude, out[i].fAltitude, &d)) continue;
        // Nearest wins; at equal distance the later index.
        if (best == WINGBANK_NO_TARGET || d <= best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

bool isGunLock(double lat, double lon, double alt, double /*unused*/, double pitch, double yaw,
               double target_lat, double target_lon, double target_alt) {
    double d = 0.0;
    return Gun(lat, lon, alt, pitch, yaw).test(target_lat, target_lon, target_alt, &d);
}

double angle(double x1, double y1, double z1, double x2, double y2, double z2) {
    return vec_angle({x1, y1, z1}, {x2, y2, z2});
}

NedVector wgs84ToNED(double lat, double lon, double alt, double origin_lat, double origin_lon,
                     double origin_alt) {
    const Vec v = LocalFrame(origin_lat, origin_lon, origin_alt).to_ned(lat, lon, alt);
    return {v.x, v.y, v.z};
}

}  // extern "C"
