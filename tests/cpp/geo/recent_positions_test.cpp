// The conversions remember recent positions by their bits: a remembered result must be the
// bits of a fresh conversion, whatever else was converted in between, and a position used as
// point and origin of one call must not disturb itself.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "geo/GeoFrames.h"

namespace {

using namespace skyrook::geo;

struct Pos {
    double lat, lon, h;
};

std::vector<Pos> positions(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dlat(-0.5, 0.5), dlon(-0.5, 0.5), dh(0, 12000);
    std::vector<Pos> v;
    for (int i = 0; i < n; ++i) v.push_back({kOriginLat + dlat(rng), kOriginLon + dlon(rng), dh(rng)});
    return v;
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RecentPositions, RememberedResultsAreTheBitsOfFreshOnes) {
    const std::vector<Pos> p = positions(200, 7);  // more than the remembered slots
    const int n = int(p.size());
    // Fresh: every call in a new thread, whose memory of positions is empty.
    std::vector<Vec3> about_origin(n), about_next(n);
    for (int i = 0; i < n; ++i) {
        std::thread([&, i] { about_origin[i] = wgs84ToNED(p[i].lat, p[i].lon, p[i].h); }).join();
        const Pos& o = p[(i + 1) % n];
        std::thread([&, i, o] {
            about_next[i] = wgs84ToNED(p[i].lat, p[i].lon, p[i].h, o.lat, o.lon, o.h);
        }).join();
    }
    // Here: the same calls many times over, in an order that mixes hits and evictions.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 2 * n; ++k) {
            const int i = (k * 7 + round) % n;
            const Pos& o = p[(i + 1) % n];
            ASSERT_TRUE(same_bits(wgs84ToNED(p[i].lat, p[i].lon, p[i].h), about_origin[i])) << i;
            ASSERT_TRUE(same_bits(wgs84ToNED(p[i].lat, p[i].lon, p[i].h, o.lat, o.lon, o.h),
                                  about_next[i]))
                << i;
            // The other entries over the same positions agree with them as well.
            const Vec3 e = wgs84ToEcef(p[i].lat, p[i].lon, p[i].h);
            ASSERT_TRUE(same_bits(ecefToNed(e[0], e[1], e[2], o.lat, o.lon, o.h), about_next[i]));
        }
    }
}

TEST(RecentPositions, PointAsItsOwnOriginIsZero) {
    for (const Pos& q : positions(10, 11)) {
        const Vec3 v = wgs84ToNED(q.lat, q.lon, q.h, q.lat, q.lon, q.h);
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(v[1], 0.0);
        EXPECT_EQ(v[2], 0.0);
    }
}

TEST(RecentPositions, NegativeZeroAndNaNAreKeptApart) {
    // -0.0 and 0.0 are different keys with equal results; a NaN position stays NaN.
    const Vec3 a = wgs84ToNED(kOriginLat, kOriginLon, 0.0, 25.0, 160.0, 0.0);
    const Vec3 b = wgs84ToNED(kOriginLat, kOriginLon, -0.0, 25.0, 160.0, 0.0);
    EXPECT_TRUE(same_bits(a, b));
    const Vec3 n = wgs84ToNED(std::nan(""), kOriginLon, 0.0);
    EXPECT_TRUE(std::isnan(n[0]));
    EXPECT_TRUE(same_bits(wgs84ToNED(kOriginLat, kOriginLon, 0.0, 25.0, 160.0, 0.0), a));
}

}  // namespace
