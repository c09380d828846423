#include "geo/GeoFrames.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "common/errors.h"

namespace skyrook::geo {
namespace {

using pymath::div;

// Full-precision degree-to-radian factor of the maths library's radians().
constexpr double kDegToRad = std::numbers::pi / 180.0;

using Forward = GeoTerms;

// The sine and cosine of x in one call of the maths library (the bits of its sin and cos);
// an infinite x is refused as pymath::sin and pymath::cos refuse it.
void sin_cos(double x, double& s, double& c) {
    if (std::isinf(x)) throw MathDomainError();
    ::sincos(x, &s, &c);
}

// The forward steps shared by wgs84ToEcef, ecefToNed and enu_to_ecef.
Forward forward(double latitude, double longitude, double height) {
    const double e_sq = f * (2 - f);
    const double lamb = latitude * kDegToRad;
    const double phi = longitude * kDegToRad;
    Forward r;
    sin_cos(lamb, r.sin_lambda, r.cos_lambda);
    const double s = r.sin_lambda;
    const double N = div(a, pymath::sqrt(1 - (e_sq * s) * s));
    sin_cos(phi, r.sin_phi, r.cos_phi);
    r.x = ((height + N) * r.cos_lambda) * r.cos_phi;
    r.y = ((height + N) * r.cos_lambda) * r.sin_phi;
    r.z = (height + (1 - e_sq) * N) * r.sin_lambda;
    return r;
}

// The NED offset of the ECEF point (x, y, z) from the origin whose terms are `o`.
Vec3 ned_about(const Forward& o, double x, double y, double z) {
    const double xd = x - o.x;
    const double yd = y - o.y;
    const double zd = z - o.z;
    const double t = (-o.cos_phi) * xd - o.sin_phi * yd;
    const double east = (-o.sin_phi) * xd + o.cos_phi * yd;
    const double north = t * o.sin_lambda + o.cos_lambda * zd;
    const double up = ((o.cos_lambda * o.cos_phi) * xd + (o.cos_lambda * o.sin_phi) * yd) +
                      o.sin_lambda * zd;
    return {north, east, -up};
}

const Forward& scenario_terms() {
    static const Forward scenario = forward(kOriginLat, kOriginLon, kOriginAlt);
    return scenario;
}

bool is_scenario_origin(double lat, double lon, double h) {
    return lat == kOriginLat && lon == kOriginLon && h == kOriginAlt;
}

// The forward terms of recent positions, and their NED about the scenario origin once asked
// for, keyed by the bits of the three inputs (one slot per hash; a new position takes its slot
// over). The same bits in give the same bits out, so a remembered result cannot be told from a
// fresh one. Within one tick the world converts the same few positions many times: each
// fighter's about the origin, the missiles on the rail at their launchers' positions, and every
// pair of fighters for the guns and the collisions.
class RecentPositions {
public:
    struct Entry {
        std::uint64_t key[3] = {};
        Forward terms{};
        Vec3 ned{};  // about the scenario origin, when has_ned
        bool used = false;
        bool has_ned = false;
    };

    // The entry of a position; valid until the next call.
    Entry& get(double lat, double lon, double h) {
        std::uint64_t key[3];
        const double in[3] = {lat, lon, h};
        std::memcpy(key, in, sizeof key);
        Entry& e = entries_[slot(key)];
        if (e.used && e.key[0] == key[0] && e.key[1] == key[1] && e.key[2] == key[2]) return e;
        e.used = false;  // a failing conversion leaves no entry behind
        e.terms = forward(lat, lon, h);
        std::memcpy(e.key, key, sizeof key);
        e.has_ned = false;
        e.used = true;
        return e;
    }

private:
    static constexpr std::size_t kSlots = 64;
    static std::size_t slot(const std::uint64_t (&k)[3]) {
        std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ k[1]) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 31) ^ k[2]) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h >> 40) % kSlots;
    }
    std::array<Entry, kSlots> entries_{};
};

// Each thread's own memory of recent positions (constant-initialised: no guard on access).
constinit thread_local RecentPositions t_recent{};

// The forward terms of an origin. Those of the scenario origin are worked out once.
const Forward& origin_terms(double lat, double lon, double h, Forward& scratch) {
    if (is_scenario_origin(lat, lon, h)) return scenario_terms();
    scratch = t_recent.get(lat, lon, h).terms;
    return scratch;
}

}  // namespace

Vec3 wgs84ToEcef(double lat, double lon, double h) {
    const Forward& p = t_recent.get(lat, lon, h).terms;
    return {p.x, p.y, p.z};
}

Vec3 ecefToNed(double x, double y, double z, double lat, double lng, double height) {
    Forward scratch;
    return ned_about(origin_terms(lat, lng, height, scratch), x, y, z);
}

Vec3 enu_to_ecef(double xEast, double yNorth, double zUp, double lat0, double lon0, double h0) {
    Forward scratch;
    const Forward& o = origin_terms(lat0, lon0, h0, scratch);
    const double t = o.cos_lambda * zUp - o.sin_lambda * yNorth;
    const double zd = o.sin_lambda * zUp + o.cos_lambda * yNorth;
    const double xd = o.cos_phi * t - o.sin_phi * xEast;
    const double yd = o.sin_phi * t + o.cos_phi * xEast;
    return {xd + o.x, yd + o.y, zd + o.z};
}

Vec3 ecef_to_geodetic(double x, double y, double z) {
    // Local constants of this conversion (note the eleven-decimal pi).
    constexpr double ga = 6378137.0;
    constexpr double gb = 6356752.3142;
    constexpr double pi = 3.14159265359;

    const double x2 = x * x;
    const double y2 = y * y;
    const double z2 = z * z;
    const double ba = gb / ga;
    const double e = pymath::sqrt(1 - ba * ba);
    const double b2 = gb * gb;
    const double e2 = e * e;
    const double ep = e * (ga / gb);
    const double r = pymath::sqrt(x2 + y2);
    const double r2 = r * r;
    const double E2 = ga * ga - gb * gb;
    const double F = (54 * b2) * z2;
    const double G = (r2 + (1 - e2) * z2) - e2 * E2;
    const double c = div(((e2 * e2) * F) * r2, (G * G) * G);
    const double s = std::cbrt((1 + c) + pymath::sqrt(c * c + 2 * c));
    const double sk = (s + div(1, s)) + 1;
    const double P = div(F, ((3 * (sk * sk)) * G) * G);
    const double Q = pymath::sqrt(1 + ((2 * e2) * e2) * P);
    const double ro =
        div(-((P * e2) * r), 1 + Q) +
        pymath::sqrt(((ga * ga / 2) * (1 + div(1, Q)) - div((P * (1 - e2)) * z2, Q * (1 + Q))) -
                     (P * r2) / 2);
    const double rt = r - e2 * ro;
    const double tmp = rt * rt;
    const double U = pymath::sqrt(tmp + z2);
    const double V = pymath::sqrt(tmp + (1 - e2) * z2);
    const double zo = div(b2 * z, ga * V);
    const double height = U * (1 - div(b2, ga * V));
    const double lat = std::atan(div(z + (ep * ep) * zo, r));
    const double temp = std::atan(div(y, x));
    double lon;
    if (x >= 0) {
        lon = temp;
    } else if (x < 0 && y >= 0) {
        lon = pi + temp;
    } else {
        lon = temp - pi;
    }
    constexpr double rad = pi / 180;
    return {lat / rad, lon / rad, height};
}

GeoTerms geo_terms(double lat, double lon, double h) { return t_recent.get(lat, lon, h).terms; }

Vec3 offset_ned(const GeoTerms& point, const GeoTerms& origin) {
    return ned_about(origin, point.x, point.y, point.z);
}

Vec3 wgs84ToNED(double lat, double lon, double h, double lat0, double lon0, double h0) {
    RecentPositions& recent = t_recent;
    if (is_scenario_origin(lat0, lon0, h0)) {
        RecentPositions::Entry& e = recent.get(lat, lon, h);
        if (!e.has_ned) {
            e.ned = ned_about(scenario_terms(), e.terms.x, e.terms.y, e.terms.z);
            e.has_ned = true;
        }
        return e.ned;
    }
    const Forward p = recent.get(lat, lon, h).terms;
    const Forward o = recent.get(lat0, lon0, h0).terms;
    return ned_about(o, p.x, p.y, p.z);
}

Vec3 ned_to_wgs84(const Vec3& ned, double lat0, double lon0, double h0) {
    const Vec3 p = enu_to_ecef(ned[1], ned[0], -ned[2], lat0, lon0, h0);
    const Vec3 g = ecef_to_geodetic(p[0], p[1], p[2]);
    return {g[1], g[0], g[2]};
}

Vec3 euler2vector(double /*roll*/, double pitch, double yaw) {
    const double theta = pitch * kDegToRad;
    const double psi = yaw * kDegToRad;
    return {std::cos(theta) * std::cos(psi), std::cos(theta) * std::sin(psi), -std::sin(theta)};
}

double angle_2vec(const Vec3& v1, const Vec3& v2) {
    auto dot = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    const double l_1 = std::sqrt(dot(v1, v1));
    const double l_2 = std::sqrt(dot(v2, v2));
    const double dian = dot(v1, v2);
    const double cos_ = dian / (l_1 * l_2);
    return std::acos(cos_) * (180.0 / std::numbers::pi);
}

// Each component is the sum of its three products taken in column order and started from +0.0,
// as numpy's matmul accumulates a matrix-vector product: ((+0 + p0) + p1) + p2. The non-zero
// results are those of (p0 + p1) + p2; a zero result is always +0.0, never -0.0 (a sum that
// starts from +0.0 cannot reach -0.0 by round-to-nearest additions), whatever the signs of the
// zero products. The leading 0.0 is kept by the compiler: x + 0.0 is not x for x = -0.0.
Vec3 mat_vec(const Mat3& m, const Vec3& v) {
    Vec3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = ((0.0 + m[i][0] * v[0]) + m[i][1] * v[1]) + m[i][2] * v[2];
    return r;
}

Vec3 mat_t_vec(const Mat3& m, const Vec3& v) {
    Vec3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = ((0.0 + m[0][i] * v[0]) + m[1][i] * v[1]) + m[2][i] * v[2];
    return r;
}

namespace {
Mat3 mat_mul(const Mat3& p, const Mat3& q) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (p[i][0] * q[0][j] + p[i][1] * q[1][j]) + p[i][2] * q[2][j];
    return r;
}
}  // namespace

std::array<double, 2> ned_to_body(double delta_pitch, double delta_yaw, double roll,
                                  double pitch, double yaw) {
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // The yaw factor is the rotation by +yaw itself; the other two are transposed rotations.
    const Mat3 r_yaw{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
    const Mat3 r_pitch{{{cp, 0, -sp}, {0, 1, 0}, {sp, 0, cp}}};
    const Mat3 r_roll{{{1, 0, 0}, {0, cr, sr}, {0, -sr, cr}}};
    const Mat3 r = mat_mul(mat_mul(r_roll, r_pitch), r_yaw);
    const Vec3 d{std::cos(delta_pitch) * std::cos(delta_yaw),
                 std::cos(delta_pitch) * std::sin(delta_yaw), std::sin(delta_pitch)};
    const Vec3 body = mat_vec(r, d);
    const double dp = std::atan2(body[2], std::sqrt(body[0] * body[0] + body[1] * body[1]));
    const double dy = std::atan2(body[1], body[0]);
    constexpr double k = 180.0 / std::numbers::pi;
    return {dp * k, dy * k};
}

Mat3 earth_to_body_matrix(double yaw, double pitch, double roll) {
    const double psi = yaw * kDegToRad, theta = pitch * kDegToRad, phi = roll * kDegToRad;
    const double cps = std::cos(psi), sps = std::sin(psi);
    const double cth = std::cos(theta), sth = std::sin(theta);
    const double cph = std::cos(phi), sph = std::sin(phi);
    return Mat3{{{cth * cps, cth * sps, -sth},
                 {sph * sth * cps - cph * sps, sph * sth * sps + cph * cps, sph * cth},
                 {cph * sth * cps + sph * sps, cph * sth * sps - sph * cps, cph * cth}}};
}

Vec3 ned_to_body_RVK(const Vec3& vec, double yaw, double pitch, double roll) {
    return mat_vec(earth_to_body_matrix(yaw, pitch, roll), vec);
}

Vec3 body_to_ned_RVK(const Vec3& vec, double yaw, double pitch, double roll) {
    return mat_t_vec(earth_to_body_matrix(yaw, pitch, roll), vec);
}

}  // namespace skyrook::geo
