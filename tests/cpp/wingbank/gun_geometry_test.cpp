// Gun-lock geometry: the envelope's strict bounds, the nose offset of the gun distance, the
// choice among candidates, and the angle and frame conversion exports.
#include <cmath>
#include <limits>

#include "wingbank_api.h"

using namespace wbt;

namespace {

// The formulas of the gun geometry, written out again here so that the tests can place targets
// exactly on the bounds (the exported conversion is checked against it below).
constexpr double kPi = 3.1415926;
struct V3 {
    double x, y, z;
};
V3 ecef(double lat, double lon, double h) {
    const double phi = lat / 180.0 * kPi, lam = lon / 180.0 * kPi;
    const double s = std::sin(phi);
    const double n = 6378137.0 / std::sqrt(1.0 - 0.006694380004260835 * (s * s));
    return {(n + h) * std::cos(phi) * std::cos(lam), (n + h) * std::cos(phi) * std::sin(lam),
            (n * (1.0 - 0.006694380004260835) + h) * s};
}
V3 ned(double lat, double lon, double h, double lat0, double lon0, double h0) {
    const V3 p = ecef(lat, lon, h), o = ecef(lat0, lon0, h0);
    const double dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
    const double phi = lat0 / 180.0 * kPi, lam = lon0 / 180.0 * kPi;
    const double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lam), cl = std::cos(lam);
    return {-sp * cl * dx - sp * sl * dy + cp * dz, -sl * dx + cl * dy,
            -(cp * cl * dx + cp * sl * dy + sp * dz)};
}
V3 nose(double pitch, double yaw) {
    const double th = pitch / 180.0 * kPi, ps = yaw / 180.0 * kPi;
    return {std::cos(th) * std::cos(ps), std::cos(th) * std::sin(ps), -std::sin(th)};
}
double off_nose(const V3& u, const V3& r) {
    const double cx = u.y * r.z - u.z * r.y, cy = u.z * r.x - u.x * r.z,
                 cz = u.x * r.y - u.y * r.x;
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), u.x * r.x + u.y * r.y + u.z * r.z) /
           kPi * 180.0;
}
double gun_distance(const V3& u, const V3& r) {
    const double ex = r.x - u.x, ey = r.y - u.y, ez = r.z - u.z;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

// Own aircraft: level, nose north.
constexpr double kLat = 30.0, kLon = 120.0, kAlt = 5000.0;

double distance_at(double tlat, double talt) {
    return gun_distance(nose(0, 0), ned(tlat, kLon, talt, kLat, kLon, kAlt));
}

// The target latitude, straight north at altitude talt, whose gun distance is closest to d
// (the largest latitude whose distance does not exceed d).
double latitude_for(double d, double talt) {
    double lo = kLat, hi = kLat + 0.1;
    while (std::nextafter(lo, hi) < hi) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (distance_at(mid, talt) <= d ? lo : hi) = mid;
    }
    return lo;
}

OutMsg aircraft(double lat, double lon, double alt, double pitch = 0, double yaw = 0) {
    OutMsg o;
    std::memset(&o, 0, sizeof o);
    o.fLatitude = lat;
    o.fLongitude = lon;
    o.fAltitude = alt;
    o.fPitchAngle = pitch;
    o.fYawAngle = yaw;
    return o;
}

}  // namespace

class GunTest : public ::testing::Test {
protected:
    static const WingBankApi& wb() { return wingbank(); }
    bool locks(double tlat, double talt, double pitch = 0, double yaw = 0) const {
        return wb().isGunLock(kLat, kLon, kAlt, 0, pitch, yaw, tlat, kLon, talt);
    }
    int32_t choose(const std::vector<OutMsg>& out, std::vector<uint8_t> alive = {},
                   int32_t own = 0) const {
        if (alive.empty()) alive.assign(out.size(), 1);
        return wb().GunLockWho(own, 2, static_cast<int32_t>(out.size()), out.data(), alive.data());
    }
};

TEST_F(GunTest, ConversionFollowsTheFormulas) {
    const double pts[][6] = {{30.001, 120.002, 5100, kLat, kLon, kAlt},
                             {-45.5, -170.25, 12.5, -45.0, -170.0, 3000},
                             {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    for (const auto& p : pts) {
        const NedVector got = wb().wgs84ToNED(p[0], p[1], p[2], p[3], p[4], p[5]);
        const V3 want = ned(p[0], p[1], p[2], p[3], p[4], p[5]);
        EXPECT_EQ(got.north, want.x);
        EXPECT_EQ(got.east, want.y);
        EXPECT_EQ(got.down, want.z);
    }
    const NedVector same = wb().wgs84ToNED(kLat, kLon, kAlt, kLat, kLon, kAlt);
    EXPECT_EQ(same.north, 0.0);
    EXPECT_EQ(same.east, 0.0);
    EXPECT_EQ(same.down, 0.0);
    const NedVector up = wb().wgs84ToNED(kLat, kLon, kAlt + 1000, kLat, kLon, kAlt);
    EXPECT_NEAR(up.down, -1000.0, 1e-6);
    EXPECT_NEAR(up.north, 0.0, 1e-6);
    EXPECT_NEAR(up.east, 0.0, 1e-6);
    // A thousandth of a degree of latitude at 30 degrees and 5 km is about 110.94 m of northing
    // (meridian radius 6351.4 km plus the height).
    const NedVector north = wb().wgs84ToNED(kLat + 0.001, kLon, kAlt, kLat, kLon, kAlt);
    EXPECT_NEAR(north.north, 110.94, 0.01);
}

TEST_F(GunTest, AngleUsesTheShortPi) {
    EXPECT_NEAR(wb().angle(1, 0, 0, 0, 1, 0), 90.0000015, 1e-7);
    EXPECT_EQ(wb().angle(1, 0, 0, 0, 1, 0), std::atan2(1.0, 0.0) / kPi * 180.0);
    EXPECT_EQ(wb().angle(3, -4, 5, 3, -4, 5), 0.0);
    EXPECT_NEAR(wb().angle(1, 2, 3, -1, -2, -3), 180.000003, 1e-7);
    EXPECT_EQ(wb().angle(-2, 0, 0, 5, 0, 0), std::atan2(0.0, -10.0) / kPi * 180.0);
    EXPECT_NEAR(wb().angle(1, 0, 0, 1, 1, 0), 45.0000008, 1e-7);
    EXPECT_TRUE(std::isnan(wb().angle(NAN, 0, 0, 1, 0, 0)));
}

TEST_F(GunTest, DistanceWindowExcludesBothBounds) {
    // At latitude and longitude 0 the conversion is exact for a target straight above, so
    // with the nose straight up the gun distance is exactly the height difference less the
    // (rounded) metre of the nose vector: 101 m above gives exactly 100.
    const struct {
        double above;
        bool in;
    } up[] = {{100.5, false}, {101.0, false}, {101.5, true}, {550.0, true},
              {1000.5, true}, {1001.0, false}, {1002.0, false}};
    for (const auto& c : up) {
        const V3 r = ned(0, 0, 1000 + c.above, 0, 0, 1000);
        ASSERT_EQ(r.z, -c.above);
        const double d = gun_distance(nose(90, 0), r);
        if (c.above == 101.0) {
            ASSERT_EQ(d, 100.0);
        }
        if (c.above == 1001.0) {
            ASSERT_EQ(d, 1000.0);
        }
        EXPECT_EQ(wb().isGunLock(0, 0, 1000, 0, 90, 0, 0, 0, 1000 + c.above), c.in) << c.above;
        EXPECT_EQ(choose({aircraft(0, 0, 1000, 90, 0), aircraft(0, 0, 1000 + c.above)}),
                  c.in ? 1 : 101)
            << c.above;
    }
    // Level flight towards the north: gun distances found by placing the target's latitude.
    const struct {
        double d;
        bool in;
    } cases[] = {{99.5, false}, {100.5, true}, {550, true}, {999.5, true}, {1000.5, false}};
    for (const auto& c : cases) {
        const double tlat = latitude_for(c.d, kAlt);
        EXPECT_EQ(locks(tlat, kAlt), c.in) << c.d;
        EXPECT_EQ(choose({aircraft(kLat, kLon, kAlt), aircraft(tlat, kLon, kAlt)}), c.in ? 1 : 101)
            << c.d;
    }
}

TEST_F(GunTest, GunDistanceIsMeasuredFromOneMetreAhead) {
    // A range of 100.5 m straight ahead is a gun distance of 99.5 m: out.
    const double lat = latitude_for(99.5, kAlt);
    const NedVector r = wb().wgs84ToNED(lat, kLon, kAlt, kLat, kLon, kAlt);
    EXPECT_NEAR(std::sqrt(r.north * r.north + r.east * r.east + r.down * r.down), 100.5, 1e-6);
    EXPECT_FALSE(locks(lat, kAlt));
    // Behind the aircraft the tip is farther away: a range of 999.5 m behind is out of the cone
    // anyway, but the nose must point at the target.
    EXPECT_FALSE(locks(latitude_for(500, kAlt), kAlt, 0, 180));
}

TEST_F(GunTest, ConeOfOneDegreeIsExcluded) {
    // Find a target and a yaw whose angle off the nose is exactly 1 degree. At latitude and
    // longitude 0 a target due north has an east offset of exactly 0, so the angle follows
    // the yaw closely and some yaw hits 1.0 on the dot.
    bool found = false;
    for (int k = 0; k < 200 && !found; ++k) {
        const double tlat = 0.003 + k * 1e-6;  // about 330 m north
        const V3 r = ned(tlat, 0, 1000, 0, 0, 1000);
        auto off = [&](double yaw) { return off_nose(nose(0, yaw), r); };
        double lo = 0.5, hi = 1.5;
        while (std::nextafter(lo, hi) < hi) {
            const double mid = lo + (hi - lo) / 2;
            if (mid <= lo || mid >= hi) break;
            (off(mid) < 1.0 ? lo : hi) = mid;
        }
        if (off(hi) != 1.0) continue;
        found = true;
        EXPECT_FALSE(wb().isGunLock(0, 0, 1000, 0, 0, hi, tlat, 0, 1000)) << "exactly 1 degree";
        EXPECT_TRUE(wb().isGunLock(0, 0, 1000, 0, 0, lo, tlat, 0, 1000)) << "just below";
        EXPECT_EQ(choose({aircraft(0, 0, 1000, 0, hi), aircraft(tlat, 0, 1000)}), 101);
        EXPECT_EQ(choose({aircraft(0, 0, 1000, 0, lo), aircraft(tlat, 0, 1000)}), 1);
    }
    EXPECT_TRUE(found) << "no target and yaw give exactly 1 degree";

    const double tlat = latitude_for(500, kAlt);
    EXPECT_TRUE(locks(tlat, kAlt, 0, 0.99));
    EXPECT_TRUE(locks(tlat, kAlt, 0, -0.99));
    EXPECT_FALSE(locks(tlat, kAlt, 0, 1.01));
    EXPECT_FALSE(locks(tlat, kAlt, 0, -1.01));
    // Pitch moves the nose too; roll does not.
    EXPECT_TRUE(locks(tlat, kAlt, -0.9, 0));
    EXPECT_FALSE(locks(tlat, kAlt, 1.01, 0));
    std::vector<OutMsg> out = {aircraft(kLat, kLon, kAlt), aircraft(tlat, kLon, kAlt)};
    out[0].fRollAngle = 90;
    EXPECT_EQ(choose(out), 1);
}

TEST_F(GunTest, NearestCandidateWinsAndTiesGoToTheLaterIndex) {
    const OutMsg me = aircraft(kLat, kLon, kAlt);
    const OutMsg near = aircraft(latitude_for(300, kAlt), kLon, kAlt);
    const OutMsg far = aircraft(latitude_for(700, kAlt), kLon, kAlt);
    const OutMsg wide = aircraft(latitude_for(300, kAlt), kLon + 0.01, kAlt);  // out of the cone
    EXPECT_EQ(choose({me, near, far}), 1);
    EXPECT_EQ(choose({me, far, near}), 2);
    EXPECT_EQ(choose({me, near, near}), 2);
    EXPECT_EQ(choose({near, me, near}, {}, 1), 2);
    EXPECT_EQ(choose({near, near, far, me}, {}, 3), 1);
    EXPECT_EQ(choose({me, wide}), 101);
    // Sides are not tested: with two blue and two red fighters, a team-mate alone in the
    // envelope is chosen.
    EXPECT_EQ(choose({me, near, wide, wide}), 1);
}

TEST_F(GunTest, DeadAircraftAndTheShooterAreSkipped) {
    const OutMsg me = aircraft(kLat, kLon, kAlt);
    const OutMsg a = aircraft(latitude_for(300, kAlt), kLon, kAlt);
    const OutMsg b = aircraft(latitude_for(700, kAlt), kLon, kAlt);
    EXPECT_EQ(choose({me, a, b}, {1, 0, 1}), 2);
    EXPECT_EQ(choose({me, a, b}, {1, 0, 0}), 101);
    EXPECT_EQ(choose({me, a, b}, {0, 1, 1}), 1) << "the shooter's own byte is not looked at";
    EXPECT_EQ(choose({me, a, b}, {1, 0, 2}), 2) << "any non-zero byte is alive";
    // The shooter never chooses itself, even when another record holds its position.
    EXPECT_EQ(choose({me, me}), 101);
}

TEST_F(GunTest, BadCountsIndicesAndValuesGiveNoTarget) {
    const OutMsg me = aircraft(kLat, kLon, kAlt);
    const OutMsg a = aircraft(latitude_for(300, kAlt), kLon, kAlt);
    std::vector<OutMsg> out = {me, a};
    std::vector<uint8_t> alive = {1, 1};
    for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(wb().GunLockWho(0, 0, n, out.data(), alive.data()), 101) << n;
    for (int32_t own : {-1, 2, 500, std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(wb().GunLockWho(own, 0, 2, out.data(), alive.data()), 101) << own;
    EXPECT_EQ(wb().GunLockWho(0, 0, 2, nullptr, alive.data()), 101);
    EXPECT_EQ(wb().GunLockWho(0, 0, 2, out.data(), nullptr), 101);
    // The unread second argument changes nothing.
    for (int32_t unused : {-7, 0, 1, 1000}) EXPECT_EQ(wb().GunLockWho(0, unused, 2, out.data(), alive.data()), 1);
    // The records end at member 9: a count beyond them looks at nothing (and says so), so an
    // aircraft at index 10 is never chosen, while 9 is for a count of 10.
    std::vector<OutMsg> many(150, aircraft(kLat + 1, kLon, kAlt));
    std::vector<uint8_t> all(150, 1);
    many[0] = me;
    many[10] = a;
    {
        StdoutCapture cap;
        for (int32_t n : {11, 100, 101, 150})
            EXPECT_EQ(wb().GunLockWho(0, 0, n, many.data(), all.data()), 101) << n;
        cap.restore();
        EXPECT_EQ(count_of(cap.text(), "ERROR: the numfighter"), 4) << cap.text();
    }
    many[9] = a;
    EXPECT_EQ(wb().GunLockWho(0, 0, 10, many.data(), all.data()), 9);
    // NaN never qualifies.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int field = 0; field < 5; ++field) {
        std::vector<OutMsg> o = {me, a};
        double* f[] = {&o[0].fLatitude, &o[0].fLongitude, &o[0].fAltitude, &o[0].fPitchAngle,
                       &o[0].fYawAngle};
        *f[field] = nan;
        EXPECT_EQ(choose(o), 101) << field;
        o = {me, a};
        o[1].fAltitude = nan;
        EXPECT_EQ(choose(o), 101);
    }
    EXPECT_FALSE(wb().isGunLock(kLat, kLon, kAlt, 0, nan, 0, a.fLatitude, kLon, kAlt));
    EXPECT_TRUE(wb().isGunLock(kLat, kLon, kAlt, nan, 0, 0, a.fLatitude, kLon, kAlt))
        << "the fourth argument is not read";
}

// Off the north axis: a target 500 m due east is ahead of a fighter heading east only.
TEST_F(GunTest, TargetDueEastLocksForAFighterHeadingEast) {
    double lo = kLon, hi = kLon + 0.01;  // the longitude 500 m east, by bisection
    for (int i = 0; i < 200; ++i) {
        const double mid = lo + (hi - lo) / 2;
        (ned(kLat, mid, kAlt, kLat, kLon, kAlt).y < 500.0 ? lo : hi) = mid;
    }
    const double tlon = lo;
    ASSERT_NEAR(ned(kLat, tlon, kAlt, kLat, kLon, kAlt).y, 500.0, 1e-6);
    auto locks_east = [&](double yaw) {
        return wb().isGunLock(kLat, kLon, kAlt, 0, 0, yaw, kLat, tlon, kAlt);
    };
    EXPECT_TRUE(locks_east(90));
    EXPECT_TRUE(locks_east(-270));
    EXPECT_FALSE(locks_east(-90));
    EXPECT_FALSE(locks_east(270));
    EXPECT_FALSE(locks_east(0));
    EXPECT_FALSE(locks_east(180));
}
