/*
 * Turns an observer and a point into a bearing, either afresh or through a per-thread cache. Both
 * ways end in contact_from, so they share the same arithmetic. A cached call first looks for the
 * whole contact by its nine inputs; on a miss it takes the two local positions and the rotation
 * from smaller caches, which convert only what they do not hold.
 */
#include "sensors/Contact.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace skyrook {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Steps 2 to 4 of the bearing, from the two local positions and the observer's rotation.
Contact contact_from(const geo::Vec3& t, const geo::Vec3& o, const geo::Mat3& rot) {
    const geo::Vec3 delta_pos{t[0] - o[0], t[1] - o[1], t[2] - o[2]};
    const double dis =
        std::sqrt(delta_pos[0] * delta_pos[0] + delta_pos[1] * delta_pos[1] +
                  delta_pos[2] * delta_pos[2]);
    const geo::Vec3 vec_body = geo::mat_vec(rot, delta_pos);  // = ned_to_body_RVK
    const double horiz = std::sqrt(vec_body[0] * vec_body[0] + vec_body[1] * vec_body[1]);
    // Body z points down, hence the minus sign. With zero yaw, pitch and roll, a target 1000 m
    // north and 1000 m higher gives delta (1000, 0, -1000): elevation 45, azimuth 0, distance
    // about 1414 m.
    const double ele = -std::atan2(vec_body[2], horiz) * kRadToDeg;
    const double azi = std::atan2(vec_body[1], vec_body[0]) * kRadToDeg;
    return Contact{ele, azi, dis};
}

geo::Vec3 ned_of(const GeoPoint& p) { return geo::wgs84ToNED(p.lat, p.lon, p.alt); }

}  // namespace

Observer Observer::of(const MissileDataOut& m) {
    return {GeoPoint::of(m), -m.M_YAW * kRadToDeg, m.M_PITCH * kRadToDeg, m.M_ROLL * kRadToDeg};
}

Contact _solve_ele_azi_dis(const Observer& observer, const GeoPoint& target) {
    return contact_from(ned_of(target), ned_of(observer.pos),
                        geo::earth_to_body_matrix(observer.yaw, observer.pitch, observer.roll));
}

Contact ContactCache::contact(const Observer& observer, const GeoPoint& target) {
    const double in[9] = {observer.pos.lat, observer.pos.lon, observer.pos.alt,
                          observer.yaw,     observer.pitch,   observer.roll,
                          target.lat,       target.lon,       target.alt};
    std::uint64_t key[9];
    std::memcpy(key, in, sizeof key);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t k : key) h = (h ^ (h >> 29) ^ k) * 0xBF58476D1CE4E5B9ull;
    ContactEntry& e = contacts_[static_cast<std::size_t>(h >> 40) % contacts_.size()];
    if (e.used && std::memcmp(e.key, key, sizeof key) == 0) return e.value;
    // The slot is marked unused until value and key both belong to the new inputs, so an exception
    // in between cannot leave a mismatched pair.
    e.used = false;
    e.value = fresh_contact(observer, target);
    std::memcpy(e.key, key, sizeof key);
    e.used = true;
    return e.value;
}

Contact ContactCache::fresh_contact(const Observer& observer, const GeoPoint& target) {
    auto cached_ned = [this](const GeoPoint& p) {
        return ned_.get(p.lat, p.lon, p.alt, [&p] { return ned_of(p); });
    };
    const geo::Vec3 t = cached_ned(target);  // copies: the next look-up may reuse the slot
    const geo::Vec3 o = cached_ned(observer.pos);
    // A reference into the slot is enough here, as no other rotation is looked up before it is
    // used.
    const geo::Mat3& rot = rot_.get(observer.yaw, observer.pitch, observer.roll, [&observer] {
        return geo::earth_to_body_matrix(observer.yaw, observer.pitch, observer.roll);
    });
    return contact_from(t, o, rot);
}

ContactCache& ContactCache::thread_cache() {
    thread_local ContactCache cache;
    return cache;
}

}  // namespace skyrook
