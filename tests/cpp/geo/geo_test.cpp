// The core geodesy functions as the rest of the core calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "common/errors.h"
#include "geo/GeoFrames.h"

namespace geo = skyrook::geo;

TEST(GeoFrames, OriginMapsToZero) {
    const auto n = geo::wgs84ToNED(geo::kOriginLat, geo::kOriginLon, 0);
    EXPECT_EQ(n[0], 0.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_EQ(n[2], 0.0);
}

TEST(GeoFrames, RoundTripCloses) {
    const geo::Vec3 ned{10000, 5000, -8000};
    const auto lla = geo::ned_to_wgs84(ned);
    EXPECT_NEAR(lla[2] - 8000, 9.8, 0.2);  // the curvature of the Earth
    const auto back = geo::wgs84ToNED(lla[1], lla[0], lla[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], ned[i], 1e-6);
}

TEST(GeoFrames, GeodeticErrors) {
    EXPECT_THROW(geo::ecef_to_geodetic(0, 1000, 6.3e6), skyrook::ZeroDivisionError);
    EXPECT_THROW(geo::wgs84ToEcef(INFINITY, 0, 0), skyrook::MathDomainError);
    const auto w = geo::ecef_to_geodetic(-6378137, 0, 0);
    EXPECT_DOUBLE_EQ(w[1], 180.0);
}

TEST(GeoFrames, BodyRotationMatchesClosedForm) {
    const auto v = geo::ned_to_body_RVK({1000, 0, 0}, 90, 0, 0);
    EXPECT_NEAR(v[0], 0, 1e-9);
    EXPECT_NEAR(v[1], -1000, 1e-9);
    const geo::Vec3 p{12, -7, 3};
    const auto q = geo::body_to_ned_RVK(geo::ned_to_body_RVK(p, 33, -12, 71), 33, -12, 71);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], p[i], 1e-12);
}

// A zero component of a rotated vector is +0.0, as numpy's matmul gives it (its sums start from
// +0.0): never -0.0, whatever the signs of the zero products. Two aircraft at one position then
// see each other at azimuth atan2(+0, +0) = 0, not atan2(+0, -0) = 180.
struct ZeroSignCase {
    const char* name;
    geo::Vec3 vec;
    double yaw, pitch, roll;
};

void PrintTo(const ZeroSignCase& c, std::ostream* os) { *os << c.name; }

class ZeroComponentSign : public ::testing::TestWithParam<ZeroSignCase> {};

TEST_P(ZeroComponentSign, NeverNegativeZero) {
    const ZeroSignCase& c = GetParam();
    const geo::Vec3 body = geo::ned_to_body_RVK(c.vec, c.yaw, c.pitch, c.roll);
    const geo::Vec3 ned = geo::body_to_ned_RVK(c.vec, c.yaw, c.pitch, c.roll);
    const geo::Mat3 m = geo::earth_to_body_matrix(c.yaw, c.pitch, c.roll);
    for (int i = 0; i < 3; ++i) {
        // The value of (p0 + p1) + p2 where it is not zero; +0.0 where it is.
        const double rb = (m[i][0] * c.vec[0] + m[i][1] * c.vec[1]) + m[i][2] * c.vec[2];
        const double rn = (m[0][i] * c.vec[0] + m[1][i] * c.vec[1]) + m[2][i] * c.vec[2];
        EXPECT_EQ(body[i], rb) << "ned_to_body_RVK component " << i;
        EXPECT_EQ(ned[i], rn) << "body_to_ned_RVK component " << i;
        EXPECT_FALSE(body[i] == 0 && std::signbit(body[i])) << "ned_to_body_RVK component " << i;
        EXPECT_FALSE(ned[i] == 0 && std::signbit(ned[i])) << "body_to_ned_RVK component " << i;
    }
}

// Fighter 0's starting attitude in the first course, where the zero vector used to come out as
// [-0.0, 0.0, 0.0].
constexpr double kStartYaw = -177.61267585362157, kStartPitch = 5.225444679683543;

INSTANTIATE_TEST_SUITE_P(
    GeoFrames, ZeroComponentSign,
    ::testing::Values(
        ZeroSignCase{"ZeroAtStart", {0.0, 0.0, 0.0}, kStartYaw, kStartPitch, 0},
        ZeroSignCase{"NegativeZeroAtStart", {-0.0, -0.0, -0.0}, kStartYaw, kStartPitch, 0},
        ZeroSignCase{"ZeroLevel", {0.0, 0.0, 0.0}, 0, 0, 0},
        ZeroSignCase{"NegativeZeroLevel", {-0.0, -0.0, -0.0}, 0, 0, 0},
        ZeroSignCase{"NegativeZeroReversed", {-0.0, -0.0, -0.0}, 180, 0, 180},
        ZeroSignCase{"NegativeZeroTilted", {-0.0, 0.0, -0.0}, -135, -40, 170},
        ZeroSignCase{"NorthAxisHeadingSouth", {1.0, -0.0, 0.0}, 180, 0, 0},
        ZeroSignCase{"EastAxisLevel", {-0.0, 1.0, -0.0}, 0, 0, 0},
        ZeroSignCase{"DownAxisRolled", {-0.0, -0.0, -1.0}, 0, 0, 180},
        ZeroSignCase{"NegativeNorthAxisHeadingWest", {-1.0, -0.0, -0.0}, -90, 0, 0}),
    [](const ::testing::TestParamInfo<ZeroSignCase>& info) { return info.param.name; });
