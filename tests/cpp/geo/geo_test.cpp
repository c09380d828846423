// The core geodesy functions as the rest of the core calls them.
#include <gtest/gtest.h>

#include <cmath>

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
