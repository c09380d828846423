// Fighter and missile agents: construction, launch rules and cool-downs, guidance, stepping.
#include "agents/ActorKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "common/errors.h"
#include "native/MissileLib.h"

namespace skyrook {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// The handles create_ptr gave this process. Held by a never-destroyed object: the native
// objects live until the process ends and stay reachable from here.
struct HandleSet {
    // Guards known, which is shared by all threads that create missiles or query handles.
    std::mutex mutex;
    std::unordered_set<void*> known;
};
HandleSet& handle_set() {
    static HandleSet* set = new HandleSet;
    return *set;
}

bool contains(const std::vector<int>& list, int v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// An empty optional matches nothing, so a fighter without a target fails the contact tests instead
// of throwing in them.
bool contains(const std::vector<int>& list, const std::optional<int>& v) {
    return v && contains(list, *v);
}

// Used in the constructors' initialiser lists, so a null pointer is refused before any later
// member dereferences it or a native object is created.
std::shared_ptr<InitialData> required(std::shared_ptr<InitialData> d) {
    if (!d) throw std::invalid_argument("data_initial is required");
    return d;
}

// One step of a cool-down: the counter runs while the flag is cleared and sets it again once
// counter / length reaches 1.
void run_cool_down(bool& ready, int& counter, int length, const char* name) {
    // Does nothing while ready, so a bad length is reported only once a launch has cleared the
    // flag.
    if (ready) return;
    counter += 1;
    if (length == 0) throw ZeroDivisionError("division by zero");
    if (length < 0)
        throw std::invalid_argument(std::string(name) + " must be positive, not " +
                                    std::to_string(length));
    // With length 3 the counter goes 1, 2, 3 and 3/3 sets the flag on the third call. The zero and
    // negative tests above must come first, as this division relies on a positive length.
    if (double(counter) / double(length) >= 1) {
        ready = true;
        counter = 0;
    }
}

// The local position of a missile's output record. The missiles on one rail report the very
// same launcher position in a tick, so the last conversion is kept and reused for the same
// three values (compared bit for bit: the result is the one the conversion gives).
geo::Vec3 local_position(const MissileDataOut& out) {
    struct Memo {
        double lla[3];
        geo::Vec3 ned;
        bool valid = false;
    };
    // One memo per thread, so no lock is needed and threads stepping different missiles cannot mix
    // a key with another's result.
    thread_local Memo memo;
    const double lla[3] = {out.M_LATITUDE, out.M_LONGITUDE, out.M_ALTITUDE};
    // The valid flag stops the zeroed key from matching before a first conversion. Since bits are
    // compared, 0.0 and -0.0 count as different and are converted again.
    if (memo.valid && std::memcmp(memo.lla, lla, sizeof lla) == 0) return memo.ned;
    memo.ned = geo::wgs84ToNED(lla[0], lla[1], lla[2], geo::kOriginLat, geo::kOriginLon,
                               geo::kOriginAlt);
    // The key is stored only after the conversion has returned, so key and result always belong
    // together.
    std::memcpy(memo.lla, lla, sizeof lla);
    memo.valid = true;
    return memo.ned;
}

// Round start of either missile class: the native object initialised for `missile_mode`, the
// missile back on the rail.
void put_on_rail(MissileAgent& m, int missile_mode) {
    // These fields must be filled before INITIALIZE, which receives the whole record.
    m.datainitial.step_length = 0.01;
    m.datainitial.k_pn = 3;
    m.datainitial.missile_mode = missile_mode;
    MissileLib::instance().INITIALIZE(m.ptr, m.datainitial);
    // Re-arms the launch test of missile_update_single, which demands launch_num 0 and state 0,
    // and lets the missile score again.
    m.attack = 1;
    m.launch_num = 0;
    m.state = 0;
    m.seeker.guide_mode = 0;
    m.no_target_lock = true;
}

// The aim point at a geodetic point (longitude, latitude, altitude).
void set_aim_point(MissileAgent& m, const geo::Vec3& lla) {
    // Longitude comes first here, while wgs84ToNED takes latitude first; swapping them would
    // compile without a warning.
    m.target_longitude = Num::real(lla[0]);
    m.target_latitude = Num::real(lla[1]);
    m.target_altitude = Num::real(lla[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Native handles

void* new_missile_handle() {
    void* p = MissileLib::instance().create_ptr();
    if (p == nullptr)
        throw NativeLibError(MissileLib::instance().path(), "", "create_ptr returned no missile object");
    HandleSet& s = handle_set();
    // Locked for the insert alone: the native call above runs outside the lock, and a null result
    // never enters the set.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.known.insert(p);
    return p;
}

// Only looks the address up and never dereferences it, so an arbitrary pointer value can be
// tested.
bool missile_handle_known(void* ptr) {
    HandleSet& s = handle_set();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.known.count(ptr) != 0;
}

// ---------------------------------------------------------------------------------------------
// MissileAgent

MissileAgent::MissileAgent(int idx, std::shared_ptr<InitialData> data_initial)
    : MissileAgent(idx, std::move(data_initial), "AIM-9X", 1) {}

// Members are built in the order the header declares them: initial_data is checked first, then ptr
// gets its native object, and seeker comes last. The seeker must read the member, because the
// parameter has been moved from by then.
MissileAgent::MissileAgent(int idx, std::shared_ptr<InitialData> data_initial, const char* t, int m)
    : initial_data(required(std::move(data_initial))),
      type(t),
      index(idx),
      mode(m),
      ptr(new_missile_handle()),
      seeker(*initial_data, m) {}

// This and launch_count are the only points where missile_update_single differs between the two
// classes: each override names the matching command and count. It returns a reference so that the
// launch test can clear the command.
Num& MissileAgent::fire_command(FighterAgent& f) const { return f.action->fire_missile; }
int MissileAgent::launch_count(const FighterAgent& f) const { return f.missiles_close_count; }

void MissileAgent::missile_reset() { put_on_rail(*this, 1); }

// Copies the position as it is now and does not ask whether the target is alive; callers that care
// test that first.
void MissileAgent::aim_at(const FighterAgent& target) {
    const OutMsg& o = *target.fc_data;
    target_longitude = Num::real(o.fLongitude);
    target_latitude = Num::real(o.fLatitude);
    target_altitude = Num::real(o.fAltitude);
}

// Runs on each update while M_STATE is 0, so the missile keeps taking over changes of the owner's
// target until it leaves the rail.
void MissileAgent::follow_owner(const FighterAgent& fighter, const FighterList& fighters) {
    target_index = fighter.target_index;
    aim_at(fighters.at(target_index));
}

// Empty until the first missile_update_single, so the extrapolations below need at least one step
// before them.
const geo::Vec3& MissileAgent::position() const {
    if (!ned_Pos) throw TypeError("'NoneType' object is not subscriptable");
    return *ned_Pos;
}

void MissileAgent::extrapolate_aim(double k) {
    const geo::Vec3 t = geo::wgs84ToNED(target_latitude, target_longitude, target_altitude);
    const geo::Vec3& m = position();
    // The gap between missile and target is added k more times: missile at north 0, target at 1000
    // and k = 100 give 1000 + 100 * 1000 = 101000. The altitude is left as it was.
    const double north = t[0] + k * (t[0] - m[0]);
    const double east = t[1] + k * (t[1] - m[1]);
    set_aim_point(*this, geo::ned_to_wgs84({north, east, t[2]}));
}

void MissileAgent::missile_update(FighterAgent& fighter, const FighterList& fighters) {
    // M_STATE comes from the last native step, because the world calls this before
    // missile_update_single. For values other than 0 and 1 the aim point stays where it was.
    if (dataout.M_STATE == 0) follow_owner(fighter, fighters);
    if (dataout.M_STATE == 1) {
        if (initial_data->fully_combat) {
            missile_update_fully(fighter, fighters);
        } else {
            // Set again on every such tick: this class has no mid-course stage and goes straight
            // to seeker guidance.
            seeker.guide_mode = 2;
            missile_update_terminal_guidance(fighter, fighters);
        }
    }
}

void MissileAgent::missile_update_terminal_guidance(FighterAgent&, const FighterList& fighters) {
    const std::vector<int>& listed = seeker.target_list;
    if (listed.empty()) {
        // The first tick without contacts pushes the aim point far ahead; later ones leave it
        // alone. Without the flag it would be moved outward again on each tick.
        if (no_target_lock) {
            extrapolate_aim(100);
            no_target_lock = false;
        }
        return;
    }
    // Any contact arms the extrapolation again for the next loss.
    no_target_lock = true;
    // The present target is kept as long as the seeker still lists it, even if another one is
    // closer.
    if (!contains(listed, target_index)) {
        // The first smallest distance; the lists are parallel unless made by hand.
        const std::vector<double>& d = seeker.target_distance_list;
        if (d.empty()) throw std::invalid_argument("min() arg is an empty sequence");
        std::size_t k = 0;
        // The strict comparison keeps the earliest of equal distances: 900, 400, 400 picks index
        // 1.
        for (std::size_t i = 1; i < d.size(); ++i)
            if (d[i] < d[k]) k = i;
        // Checked because k comes from the distance list but indexes the target list, which may be
        // shorter.
        if (k >= listed.size()) throw std::out_of_range("list index out of range");
        target_index = listed[k];
    }
    aim_at(fighters.at(target_index));
}

void MissileAgent::missile_update_fully(FighterAgent&, const FighterList& fighters) {
    const FighterAgent& target = fighters.at(target_index);
    // A living target is followed by its true position, with no seeker or radar involved.
    if (target.alive()) {
        aim_at(target);
        return;
    }
    // Cleared after the one move below. Nothing on the fully_combat path sets it again until
    // put_on_rail does at the next round.
    if (!no_target_lock) return;
    const geo::Vec3 t = geo::wgs84ToNED(target_latitude, target_longitude, target_altitude);
    const geo::Vec3& m = position();
    const double vel0 = t[0] - m[0];
    const double vel1 = t[1] - m[1];
    // Each axis picks its own factor, with a small gap stretched more: a gap of 50 adds 50000, a
    // gap of 200 adds 20000. Exactly 100 still takes the factor 1000.
    const double xishu_0 = std::abs(vel0) <= 100 ? 1000 : 100;
    const double xishu_1 = std::abs(vel1) <= 100 ? 1000 : 100;
    set_aim_point(*this, geo::ned_to_wgs84({t[0] + xishu_0 * vel0, t[1] + xishu_1 * vel1, t[2]}));
    no_target_lock = false;
}

void MissileAgent::missile_update_single(FighterAgent& fighter) {
    // 1. Launch test: only the missile the accepted count points at, once per round.
    Num& command = fire_command(fighter);
    // The count was raised by missiles_launch_update earlier in the tick, so accepting the first
    // launch makes it 1 and 1 - 1 selects index 0. That call therefore has to come first.
    if (command.value == 1.0 && launch_num == 0 && state == 0 && launch_count(fighter) - 1 == index) {
        launch_num = 1;
        // Writes through the reference into the owner's action, so the command is used up and the
        // other missiles stepped in this tick see 0.
        command = Num(0);
    }
    // 2. The launcher's state, the aim point and the flags.
    const OutMsg& o = *fighter.fc_data;
    datain.fighter_LLA[0] = o.fLongitude;
    datain.fighter_LLA[1] = o.fLatitude;
    datain.fighter_LLA[2] = o.fAltitude;
    datain.fighter_v[0] = o.fNorthVelocity;
    // The native record wants north, up-down, east in that order, with the vertical component's
    // sign turned round.
    datain.fighter_v[1] = -o.fVerticalVelocity;
    datain.fighter_v[2] = o.fEastVelocity;
    // The fighter's angles are in degrees and the record takes radians. Yaw changes sign here,
    // whereas the path yaw below keeps its own.
    datain.fighter_angle[0] = o.fPitchAngle * kDegToRad;
    datain.fighter_angle[1] = -o.fYawAngle * kDegToRad;
    datain.fighter_angle[2] = o.fRollAngle * kDegToRad;
    datain.fighter_tra_angle[0] = o.fPathPitchAngle * kDegToRad;
    datain.fighter_tra_angle[1] = o.fPathYawAngle * kDegToRad;
    // The aim point must already be current, which is why missile_update runs before this method
    // in each tick.
    datain.target_LLA[0] = target_longitude;
    datain.target_LLA[1] = target_latitude;
    datain.target_LLA[2] = target_altitude;
    // Set by the launch test above, so the native model learns of a launch in the same tick.
    datain.launch_num = launch_num;
    // Inverted sense: 0 while the missile may still score, 1 for any other value of attack.
    datain.hit_label = attack == 1 ? 0 : 1;
    // 3. One native step; its record becomes the output.
    dataout = MissileLib::instance().UPDATE(ptr, datain, dataout);
    // 4, 5. State and local position.
    state = Num::real(dataout.M_STATE);
    // Kept for the next tick, when the guidance measures the gap to the target from it.
    ned_Pos = local_position(dataout);
}

// ---------------------------------------------------------------------------------------------
// MissileAgentMid

MissileAgentMid::MissileAgentMid(int idx, std::shared_ptr<InitialData> data_initial)
    : MissileAgent(idx, std::move(data_initial), "AIM-120C", 2) {}

Num& MissileAgentMid::fire_command(FighterAgent& f) const { return f.action->fire_missile_mid; }
int MissileAgentMid::launch_count(const FighterAgent& f) const { return f.missiles_mid_count; }

void MissileAgentMid::missile_reset() {
    // Must precede put_on_rail, which passes datainitial to the native library.
    datainitial.index = index;
    put_on_rail(*this, 2);
}

void MissileAgentMid::missile_update(FighterAgent& fighter, const FighterList& fighters) {
    if (dataout.M_STATE == 0) follow_owner(fighter, fighters);
    if (dataout.M_STATE == 1) {
        // Returns before the mode steps below, so guide_mode stays as it was under fully_combat.
        if (initial_data->fully_combat) {
            missile_update_fully(fighter, fighters);
            return;
        }
        // At most one step per call: a launched missile spends its first update in mode 1 even if
        // its seeker already has contacts, and can reach 2 on the next. Nothing here leads back
        // from 2 to 1, so a seeker that loses its contacts is handled by the terminal guidance.
        if (seeker.guide_mode == 0)
            seeker.guide_mode = 1;
        else if (seeker.guide_mode == 1 && !seeker.target_list.empty())
            seeker.guide_mode = 2;
        // Tests the mode just chosen, so a switch to 2 is acted on in the same tick.
        if (seeker.guide_mode == 1)
            missile_update_midcourse_guidance(fighter, fighters);
        else if (seeker.guide_mode == 2)
            missile_update_terminal_guidance(fighter, fighters);
    }
}

void MissileAgentMid::missile_update_midcourse_guidance(FighterAgent& fighter,
                                                        const FighterList& fighters) {
    // Throws when the fighter has no radar; the constructor builds one unless fully_combat is set,
    // and that case has returned before this call.
    const Radar& radar = fighter.radar_ref();
    const std::vector<int>& seen = radar.radar_list;
    const std::vector<int>& visual = radar.visibility_list;
    if (seen.empty() && visual.empty()) {
        if (no_target_lock) {
            // Same one-time push as in the terminal phase but with a far larger factor: a gap of
            // 100 m moves the aim point by 1000000 m.
            extrapolate_aim(10000);
            no_target_lock = false;
        }
        return;
    }
    no_target_lock = true;
    // Either kind of contact is enough to hold the present target; a new one is sought only when
    // both lists lack it.
    if (contains(seen, target_index) || contains(visual, target_index)) {
        aim_at(fighters.at(target_index));
        return;
    }
    // The nearest of the radar contacts, then the visual ones; ties to the first met.
    double best = 1000000;
    // Measured from the missile's last output, not from the launcher whose contacts these are.
    const geo::Vec3 m = geo::wgs84ToNED(dataout.M_LATITUDE, dataout.M_LONGITUDE, dataout.M_ALTITUDE);
    auto consider = [&](int candidate) {
        const OutMsg& o = *fighters.at(static_cast<long long>(candidate)).fc_data;
        const geo::Vec3 p = geo::wgs84ToNED(o.fLatitude, o.fLongitude, o.fAltitude);
        const double d0 = p[0] - m[0], d1 = p[1] - m[1], d2 = p[2] - m[2];
        const double distance = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
        // A candidate at 1000000 or more never wins. If none is nearer, target_index keeps its old
        // value and the final aim_at follows that fighter.
        if (distance < best) {
            best = distance;
            target_index = candidate;
        }
    };
    for (int c : seen) consider(c);
    for (int c : visual) consider(c);
    aim_at(fighters.at(target_index));
}

// ---------------------------------------------------------------------------------------------
// FighterAgent

FighterAgent::FighterAgent(int idx, std::shared_ptr<InitialData> data_initial)
    : initial_data(required(std::move(data_initial))), index(idx), obj_index(idx + 1) {
    const InitialData& d = *initial_data;
    // The rack rules of the configuration, for a fighter built on its own.
    InitialData::check_int_setting("missiles_max_close", d.missiles_max_close);
    InitialData::check_int_setting("missiles_max_mid", d.missiles_max_mid);
    for (int m = 0; m < d.missiles_max_close; ++m)
        missiles_close.push_back(std::make_unique<MissileAgent>(m, initial_data));
    for (int m = 0; m < d.missiles_max_mid; ++m)
        missiles_mid.push_back(std::make_unique<MissileAgentMid>(m, initial_data));
    count_missiles_left();
    if (!d.fully_combat) radar = std::make_unique<Radar>(d);
}

void FighterAgent::count_missiles_left() {
    const ScenarioConstants& k = scenario();
    auto left = [](int limit, std::size_t rack, int count) {
        const long long have = std::min<long long>(limit, static_cast<long long>(rack));
        return static_cast<int>(have - count);
    };
    missiles_close_left = left(k.missiles_max_close, missiles_close.size(), missiles_close_count);
    missiles_mid_left = left(k.missiles_max_mid, missiles_mid.size(), missiles_mid_count);
}

Radar& FighterAgent::radar_ref() const {
    if (!radar) throw AttributeError("'FighterAgent' object has no attribute 'radar'");
    return *radar;
}

void FighterAgent::missiles_launch_update(const FighterList& fighters) {
    const ScenarioConstants& k = scenario();
    const InitialData& d = *initial_data;
    ControlAction& a = *action;
    // A launch needs the missile it would fly: the count stays inside the rack and the limit.
    auto rack_has = [](int count, int limit, std::size_t rack) {
        return count >= 0 && count < limit && static_cast<std::size_t>(count) < rack;
    };
    if (alive()) {
        const FighterAgent& target = fighters.at(target_index);
        if (target.alive()) {
            const bool fully = d.fully_combat;
            if (rack_has(missiles_close_count, k.missiles_max_close, missiles_close.size())) {
                if (fully) {
                    if (side != target.side && a.fire_missile.value == 1.0) missiles_close_count += 1;
                } else {
                    const Radar& r = radar_ref();
                    if ((contains(r.radar_list, target_index) ||
                         contains(r.visibility_list, target_index)) &&
                        contains(missiles_close[missiles_close_count]->seeker.target_list,
                                 target_index) &&
                        missile_close_cd && a.fire_missile.value == 1.0) {
                        missile_close_cd = false;
                        missiles_close_count += 1;
                    }
                }
            }
            if (rack_has(missiles_mid_count, k.missiles_max_mid, missiles_mid.size())) {
                if (fully) {
                    if (side != target.side && a.fire_missile_mid.value == 1.0) missiles_mid_count += 1;
                } else {
                    const Radar& r = radar_ref();
                    if (contains(r.radar_list, target_index) && missile_mid_cd &&
                        a.fire_missile_mid.value == 1.0) {
                        missile_mid_cd = false;
                        missiles_mid_count += 1;
                    }
                }
            }
        }
    }
    run_cool_down(missile_close_cd, missile_close_cd_count, d.missile_close_cd, "missile_close_cd");
    run_cool_down(missile_mid_cd, missile_mid_cd_count, d.missile_mid_cd, "missile_mid_cd");
    count_missiles_left();
}

}  // namespace skyrook
