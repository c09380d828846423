// Contact geometry: where an observer sees a point, as elevation and azimuth in the observer's
// body axes (degrees) and straight-line distance (m). The radar, the visual search, the threat
// warnings, the missile seekers and the observation builders all place targets with this one
// computation:
//
//   1. both positions to local North-East-Down about the default origin (wgs84ToNED);
//   2. delta = target - observer; distance = sqrt(delta . delta), before any rotation;
//   3. body = NED-to-body rotation of delta by the observer's yaw, pitch, roll (degrees);
//   4. elevation = degrees(-atan2(z, |(x, y)|)), azimuth = degrees(atan2(y, x)),
//      degrees being radians times 180/pi.
//
// A fighter observes with the attitude of its flight record; a missile with degrees of minus
// M_YAW, of M_PITCH and of M_ROLL (the missile model counts yaw the other way).
//
// ContactCache reuses the conversions of recent positions and attitudes, keyed by their bits:
// the same bits in give the same bits out, so a cached contact is indistinguishable from a
// fresh one. A sensor pass or an observation rebuild measures the same few aircraft many times;
// with the cache each distinct position is converted once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geo/GeoFrames.h"
#include "skyrook_records.h"

namespace skyrook {

// Where an observer sees another aircraft.
struct Contact {
    double ele;  // degrees, positive above the observer's body x-y plane
    double azi;  // degrees, 0 on the nose, positive to the right
    double dis;  // metres
};

// A geodetic point: latitude, longitude (degrees), altitude (m).
struct GeoPoint {
    double lat;
    double lon;
    double alt;

    static GeoPoint of(const OutMsg& m) { return {m.fLatitude, m.fLongitude, m.fAltitude}; }
    static GeoPoint of(const MissileDataOut& m) { return {m.M_LATITUDE, m.M_LONGITUDE, m.M_ALTITUDE}; }
};

// An observer: its position and its attitude in degrees.
struct Observer {
    GeoPoint pos;
    double yaw;
    double pitch;
    double roll;

    static Observer of(const OutMsg& m) {
        return {GeoPoint::of(m), m.fYawAngle, m.fPitchAngle, m.fRollAngle};
    }
    // A missile's attitude from its output record (radians, yaw counted the other way).
    static Observer of(const MissileDataOut& m);
};

// The bearing of `target` seen from `observer`, computed afresh.
Contact _solve_ele_azi_dis(const Observer& observer, const GeoPoint& target);
// The bearing of aircraft `target` seen from aircraft `fighter`.
inline Contact _solve_ele_azi_dis(const OutMsg& fighter, const OutMsg& target) {
    return _solve_ele_azi_dis(Observer::of(fighter), GeoPoint::of(target));
}

// _solve_ele_azi_dis with the local positions and body rotations of recent calls reused.
class ContactCache {
public:
    Contact contact(const Observer& observer, const GeoPoint& target);
    Contact contact(const OutMsg& fighter, const OutMsg& target) {
        return contact(Observer::of(fighter), GeoPoint::of(target));
    }

    // The cache of the calling thread, shared by the sensors.
    static ContactCache& thread_cache();

private:
    // The contact from the remembered positions and rotation (not from the remembered contacts).
    Contact fresh_contact(const Observer& observer, const GeoPoint& target);

    // Values of recent keys (three doubles compared bit for bit), one slot per hash of the key:
    // a new key takes its slot over.
    template <typename V, std::size_t N>
    struct Recent {
        struct Entry {
            double key[3];
            V value;
            bool used = false;
        };
        std::array<Entry, N> entries{};

        template <typename Fn>
        const V& get(double k0, double k1, double k2, Fn&& compute) {
            const double probe[3] = {k0, k1, k2};
            Entry& e = entries[slot(probe)];
            if (e.used && std::memcmp(e.key, probe, sizeof probe) == 0) return e.value;
            std::memcpy(e.key, probe, sizeof probe);
            e.value = compute();
            e.used = true;
            return e.value;
        }

        static std::size_t slot(const double (&k)[3]) {
            std::uint64_t b[3];
            std::memcpy(b, k, sizeof b);
            std::uint64_t h = b[0] * 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 29) ^ b[1]) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 31) ^ b[2]) * 0x94D049BB133111EBull;
            return static_cast<std::size_t>(h >> 40) % N;
        }
    };
    Recent<geo::Vec3, 61> ned_;  // latitude, longitude, altitude -> NED
    Recent<geo::Mat3, 31> rot_;  // yaw, pitch, roll -> NED-to-body rotation

    // Whole contacts of recent observer and target pairs, keyed by the nine inputs' bits: the
    // missiles on one launcher's rail look from the same place with the same attitude.
    struct ContactEntry {
        std::uint64_t key[9];
        Contact value;
        bool used = false;
    };
    std::array<ContactEntry, 67> contacts_{};
};

}  // namespace skyrook
