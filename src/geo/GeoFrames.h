// Geodesy and reference frames: WGS-84 geodetic <-> ECEF <-> local North-East-Down about an
// origin, and rotations of vectors into body axes.
//
// The arithmetic follows a fixed order of operations (the results are reproduced bit for bit by
// every caller of the system), so the expressions in GeoFrames.cpp are written in that order and
// must not be "simplified". Every other part of the core calls these functions; there is no
// second implementation.
#pragma once

#include <array>

namespace skyrook::geo {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Module constants: semi-major axis (an integer in the Python face), semi-minor axis, flattening.
inline constexpr double a = 6378137.0;
inline constexpr double b = 6356752.3142;
inline constexpr double f = (a - b) / a;

// Scenario origin (also the default origin of wgs84ToNED / ned_to_wgs84).
inline constexpr double kOriginLat = 24.8976763;
inline constexpr double kOriginLon = 160.123456;
inline constexpr double kOriginAlt = 0.0;

// (x, y, z) ECEF metres of a geodetic position (degrees, metres).
Vec3 wgs84ToEcef(double lat, double lon, double h);
// (North, East, Down) of the ECEF point relative to the geodetic origin (lat, lng, height).
Vec3 ecefToNed(double x, double y, double z, double lat, double lng, double height);
// ECEF of the East-North-Up offset from the origin (lat0, lon0, h0).
Vec3 enu_to_ecef(double xEast, double yNorth, double zUp, double lat0, double lon0, double h0);
// (latitude, longitude, height) of an ECEF point, Heikkinen's closed form.
// Throws ZeroDivisionError for x == 0 or a point on the polar axis, MathDomainError near a pole.
Vec3 ecef_to_geodetic(double x, double y, double z);
// (North, East, Down) of (lat, lon, h) relative to (lat0, lon0, h0).
Vec3 wgs84ToNED(double lat, double lon, double h, double lat0 = kOriginLat,
                double lon0 = kOriginLon, double h0 = kOriginAlt);
// What the conversions of and about one geodetic position share: its ECEF position and the
// sines and cosines of its latitude (lambda) and longitude (phi).
struct GeoTerms {
    double x, y, z;
    double sin_lambda, cos_lambda, sin_phi, cos_phi;
};
// The terms of (lat, lon, h) (degrees, metres).
GeoTerms geo_terms(double lat, double lon, double h);
// The NED offset of `point` from `origin`: the bits of wgs84ToNED of the two positions, for a
// caller that measures many pairs among a few positions.
Vec3 offset_ned(const GeoTerms& point, const GeoTerms& origin);

// (longitude, latitude, altitude) of a local NED position: longitude first.
Vec3 ned_to_wgs84(const Vec3& ned, double lat0 = kOriginLat, double lon0 = kOriginLon,
                  double h0 = kOriginAlt);

// Unit nose vector in NED from pitch and yaw in degrees (roll does not enter).
Vec3 euler2vector(double roll = 0, double pitch = 0, double yaw = 0);
// Angle between two vectors in degrees; NaN for parallel rounding overshoot or a zero vector.
double angle_2vec(const Vec3& v1, const Vec3& v2);
// Line-of-sight angles (radians) re-expressed in the axes of an aircraft rotated by
// roll/pitch/yaw (radians); returns (pitch, yaw) in degrees.
std::array<double, 2> ned_to_body(double delta_pitch, double delta_yaw, double roll,
                                  double pitch, double yaw);
// NED -> body matrix C(yaw, pitch, roll) from degrees (Z-Y-X sequence).
Mat3 earth_to_body_matrix(double yaw, double pitch, double roll);
// vec (NED) in body axes; body_to_ned_RVK undoes it.
Vec3 ned_to_body_RVK(const Vec3& vec, double yaw, double pitch, double roll);
Vec3 body_to_ned_RVK(const Vec3& vec, double yaw, double pitch, double roll);

// Matrix helpers on the same types: m * v and transpose(m) * v with numpy's matmul results to
// the bit, the sign of a zero component included (a zero component is always +0.0).
Vec3 mat_vec(const Mat3& m, const Vec3& v);
Vec3 mat_t_vec(const Mat3& m, const Vec3& v);

}  // namespace skyrook::geo
