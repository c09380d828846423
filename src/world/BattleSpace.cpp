#include "world/BattleSpace.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "geo/GeoFrames.h"
#include "native/FighterPool.h"

namespace skyrook {

namespace {

// Gun, limit and collision constants of the combat resolution.
constexpr double kGunRange = 1000.0;      // m: harm 2 * (1000 - d) / 900 per second
constexpr double kGunSpan = 900.0;
constexpr int kMissileDamage = 3;         // hit points of one missile hit
constexpr double kStallAoa = 30.0;        // deg, together with Mach below kStallMach
constexpr double kStallMach = 0.2;
constexpr double kAoaLimit = 35.0;        // deg
constexpr double kRateLimit = 320.0;      // each body rate, as the flight record holds it
constexpr double kLimitTime = 10.0;       // s beyond the limits before the fighter is lost
constexpr double kCollision = 15.0;       // m
constexpr int kFullHealth = 3;

inline double norm3(const geo::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The fighters' positions of one combat resolution, each converted once, when first needed
// (a position the resolution never measures is never converted): the gun distances and the
// collision tests measure the same few positions pair by pair. offset(a, b) has the bits of
// wgs84ToNED of fighter a's position about fighter b's.
class TickPositions {
public:
    explicit TickPositions(const World& w) : w_(w) {}
    geo::Vec3 offset(int a, int b) { return geo::offset_ned(of(a), of(b)); }

private:
    const geo::GeoTerms& of(int i) {
        if (!have_[i]) {
            const OutMsg& o = *w_.fighters[i]->fc_data;
            terms_[i] = geo::geo_terms(o.fLatitude, o.fLongitude, o.fAltitude);
            have_[i] = true;
        }
        return terms_[i];
    }
    const World& w_;
    geo::GeoTerms terms_[World::kMax];
    bool have_[World::kMax] = {};
};

// Pool steps per tick, int(dt / 0.01) as an integer conversion would give it; a tick length
// whose quotient is no number or does not fit the pool's 32-bit count is refused.
int32_t pool_steps(double dt) {
    const double q = dt / 0.01;
    if (std::isnan(q)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(q)) throw std::overflow_error("cannot convert float infinity to integer");
    const double t = std::trunc(q);
    if (t < -2147483648.0 || t > 2147483647.0)
        throw std::overflow_error("dt / 0.01 does not fit the pool's step count");
    return static_cast<int32_t>(t);
}

}  // namespace

int Control_Mode_Dict(ControlMode mode) { return static_cast<int>(mode); }

World::World(std::shared_ptr<InitialData> data, const std::string& lib_name)
    : initial_data(std::move(data)) {
    if (!initial_data) throw std::invalid_argument("World needs a configuration object");
    // The list settings as the run script holds them now, once for the construction.
    initial_data->refresh_sequences();
    initial_data->check_settings();
    time_count = 0;
    num_blue = initial_data->num_blue;
    num_red = initial_data->num_red;
    dt = 0.01;
    dim_p = 3;
    originLongitude = initial_data->originLongitude;
    originLatitude = initial_data->originLatitude;
    originAltitude = 0;
    // Summed wide: two large counts must not wrap into a small one. Refused before any native
    // call, since the pool records hold fighters_max_num members.
    const long long n = static_cast<long long>(num_blue) + num_red;
    if (n < 0 || n > kMax)
        throw std::out_of_range("fighter count " + std::to_string(n) + " is above the capacity of " +
                                std::to_string(kMax) + " of the pool records");
    for (int i = 0; i < int(n); ++i)
        fighters.push_back(std::make_unique<FighterAgent>(i, initial_data));
    _initialize_fighters(lib_name);
}

void World::_initialize_fighters(const std::string& lib_name) {
    for (auto& row : fighters_modes)
        for (auto& v : row) v = 0;
    all_init = MultiInitMsg{};
    all_out = MultiOutMsg{};
    all_err = std::make_shared<MultiErrorMsg>();
    for (int k = 0; k < kMax; ++k) errs_list[k] = err_member(k);
    for (int k = 0; k < kMax; ++k) survive_list[k] = true;
    for (auto& row : action_u)
        for (auto& v : row) v = 0.0;
    lib = &FighterPool::open(lib_name);
    lib->make_fighter();
}

long World::checked_time_count(long ticks) {
    if (ticks < 0)
        throw ValueError("World.time_count = " + std::to_string(ticks) +
                         ": a tick count cannot be negative (ticks of 0.01 s since the round "
                         "start)");
    return ticks;
}

bool World::round_started() const {
    for (const auto& f : fighters)
        if (!f->control_mode) return false;
    return true;
}

void World::reset() {
    // The list settings as the run script holds them now, once for the round.
    initial_data->refresh_sequences();
    const int n = fighter_count();
    const InitialData& d = *initial_data;
    // Every per-fighter setting must cover every fighter with values that can fly, and the
    // origin (the world's own copy) must be a place, before anything changes.
    d.check_start_state(n);
    InitialData::check_setting("originLatitude", originLatitude);
    InitialData::check_setting("originLongitude", originLongitude);

    time_count = 0;
    for (int i = 0; i < n; ++i) {
        FighterAgent& f = *fighters[i];
        f.control_mode = control_mode_from_code(d.control_mode[i]);
        f.side = i < num_blue ? 0 : 1;
        f.type = i < num_blue ? "F-16" : "Su-27";
        const geo::Vec3 lla = geo::ned_to_wgs84(d.NED[i], originLatitude, originLongitude,
                                                originAltitude);
        InitMsg& rec = init_member(i);
        rec.iMediumRangeAAM = 2;
        rec.iShortRangeAAM = 4;
        rec.fFuelContentKg = d.FuelKg[i];
        rec.fMach = d.ma[i];
        rec.fStep = dt;
        rec.fLongitude = lla[0];
        rec.fLatitude = lla[1];
        rec.fAltitude = lla[2];
        rec.Orientation = d.orientation[i];
    }
    lib->MultiInit(n, &all_init);
    lib->MultiOutput(n, &all_out);
    for (int i = 0; i < n; ++i) {
        FighterAgent& f = *fighters[i];
        f.fc_data = &out_member(i);
        f.combat_data = std::make_shared<CombatMsg>();
        f.action = std::make_shared<ControlAction>();
        survive_list[i] = f.combat_data->survive_info;
    }
    _get_key_state();
    all_err = std::make_shared<MultiErrorMsg>();  // a new record: one held from the last round keeps it
    for (int k = 0; k < kMax; ++k) errs_list[k] = err_member(k);
    for (auto& f : fighters) {
        f->combat_data->survive_info = true;
        f->missiles_close_count = 0;
        f->missiles_mid_count = 0;
        f->count_missiles_left();
    }
    for (auto& f : fighters) {
        for (auto& m : f->missiles_close) m->missile_reset();
        for (auto& m : f->missiles_mid) m->missile_reset();
    }
    // A fighter built without radar (fully_combat was set then) fails here with AttributeError.
    if (!initial_data->fully_combat)
        for (auto& f : fighters) f->radar_ref().radar_reset();
}

long World::step(long bonfire_lit, const std::function<void()>& between) {
    if (!round_started())
        throw std::runtime_error("World.step() needs a round: call World.reset() first");
    // The sensor picture of the step: taken once, before the ticks.
    if (!initial_data->fully_combat) _update_radar();
    for (long tick = 0; tick < bonfire_lit; ++tick) {
        // The tick count never wraps: a step that would carry it past its largest value ends
        // there (the environment's update refuses such a step before anything moves).
        if (time_count == std::numeric_limits<long>::max())
            throw std::overflow_error("World.time_count is " + std::to_string(time_count) +
                                      ", the largest count it holds: no tick is left");
        _update_fighter();
        _update_missile();
        _update_combat();
        time_count = time_count + 1;
        if (between && (tick + 1) % kTicksBetweenChecks == 0) between();
    }
    return time_count;
}

void World::_update_fighter() {
    const int n = fighter_count();
    // Commands beyond the unit range become their sign, in the fighter's own record.
    for (auto& f : fighters) f->action->u.clamp_unit();
    for (int i = 0; i < n; ++i) {
        const FighterAgent& f = *fighters[i];
        if (!f.control_mode)
            throw std::runtime_error("fighter " + std::to_string(i) +
                                     " has no control mode: call World.reset() first");
        fighters_modes[0][i] = Control_Mode_Dict(*f.control_mode);
        if (*f.control_mode == ControlMode::AUTOPILOT_MIX) {
            if (!f.autopilot_mode)
                throw AttributeError("'FighterAgent' object has no attribute 'autopilot_mode'");
            for (int r = 0; r < 3; ++r) fighters_modes[r + 1][i] = (*f.autopilot_mode)[r];
        }
    }
    for (int i = 0; i < n; ++i) {
        const ControlInput& u = fighters[i]->action->u;
        for (int j = 0; j < 4; ++j) action_u[j][i] = u[j].value;
    }
    for (int i = 0; i < n; ++i) {
        action_u[0][i] = action_u[0][i] * 100;
        action_u[0][i] = (action_u[0][i] - 50) / 50;
        action_u[1][i] = action_u[1][i] >= 0 ? action_u[1][i] * 9 : action_u[1][i] * 3;
        action_u[1][i] = (action_u[1][i] - 3) / 6;
    }
    lib->Update(n, pool_steps(dt), &all_out, all_err.get(),
                reinterpret_cast<const uint8_t*>(survive_list), fighters_modes[0],
                fighters_modes[1], fighters_modes[2], fighters_modes[3], action_u[1], action_u[2],
                action_u[0], action_u[3]);
    for (int i = 0; i < n; ++i) fighters[i]->fc_data = &out_member(i);
    // A diverged attitude or position is zeroed, and the short-range launch command withdrawn.
    for (auto& f : fighters) {
        OutMsg& o = *f->fc_data;
        for (double* v : {&o.fPitchAngle, &o.fRollAngle, &o.fYawAngle, &o.fLongitude,
                          &o.fLatitude, &o.fAltitude}) {
            if (std::isnan(*v)) {
                *v = 0;
                f->action->fire_missile = Num(0);
            }
        }
    }
    for (int k = 0; k < kMax; ++k) errs_list[k] = err_member(k);
    _get_key_state();
}

void World::_update_combat() {
    const int n = fighter_count();
    const auto* alive = reinterpret_cast<const uint8_t*>(survive_list);

    TickPositions at(*this);  // no flight record changes during the resolution

    // Pass 1: gun choices and the harm each fighter receives in this tick (a rate, hp/s).
    double harm_list[kMax] = {};
    for (int i = 0; i < n; ++i) {
        FighterAgent& f = *fighters[i];
        if (!f.combat_data->survive_info) continue;
        ControlAction& a = *f.action;
        a.discrete_c = lib->GunLockWho(i, num_blue, n, &all_out.outData_0, alive);
        if (a.discrete_c >= n) continue;
        CombatMsg& c = *f.combat_data;
        if (a.fire_gun.value != 0.0 && c.left_bullet > 0) {
            const double dist = norm3(at.offset(a.discrete_c, i));
            harm_list[a.discrete_c] += 2 * (kGunRange - dist) / kGunSpan;
            c.left_bullet -= dt;
            c.gun_harm_one_step += dt;
        }
    }

    // Pass 2: missile hits, measured against each missile's aim point; the damage goes to the
    // missile's own target, whose survival is not tested.
    const double hit_distance = initial_data->missile_dis;
    auto hit_test = [&](MissileAgent& m) {
        if (!(m.state == 1 && m.attack == 1)) return;
        const MissileDataOut& o = m.dataout;
        const geo::Vec3 v = geo::wgs84ToNED(o.M_LATITUDE, o.M_LONGITUDE, o.M_ALTITUDE,
                                            m.target_latitude, m.target_longitude,
                                            m.target_altitude);
        const double distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (distance <= hit_distance) {
            m.attack = 0;
            FighterList(fighters).at(m.target_index).combat_data->bloods.add_int(-kMissileDamage);
        }
    };
    for (auto& f : fighters) {
        for (auto& m : f->missiles_close) hit_test(*m);
        for (auto& m : f->missiles_mid) hit_test(*m);
    }

    // Pass 3: damage and losses of the fighters alive at the start of the tick.
    for (int i = 0; i < n; ++i) {
        FighterAgent& f = *fighters[i];
        CombatMsg& c = *f.combat_data;
        if (!c.survive_info) continue;
        c.bloods -= dt * harm_list[i];
        c.hurt_one_step += dt * harm_list[i];
        if (c.bloods <= 0) {
            for (int k = 0; k < n; ++k) {
                if (k == i) continue;
                const ControlAction& ka = *fighters[k]->action;
                if (ka.discrete_c == i && ka.fire_gun.value != 0.0) fighters[k]->combat_data->kill_num_one_step.add_int(1);
            }
        }
        const OutMsg& o = *f.fc_data;
        const double aoa = std::fabs(o.fAttackAngle);
        if ((aoa > kStallAoa && o.fMachNumber < kStallMach) || aoa > kAoaLimit ||
            std::fabs(o.fYawRate) > kRateLimit || std::fabs(o.fRollRate) > kRateLimit ||
            std::fabs(o.fPitchRate) > kRateLimit)
            c.err_time += dt;
        else
            c.err_time = Num(0);
        if (c.err_time >= kLimitTime || std::isnan(o.fAttackAngle)) {
            c.bloods = Num(0);
            c.be_effective_killed = 0;
        }
        if (o.fAltitude < 0) {
            c.bloods = Num(0);
            c.be_effective_killed = 0;
        }
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            FighterAgent& other = *fighters[k];
            if (!other.combat_data->survive_info) continue;
            if (norm3(at.offset(k, i)) <= kCollision) {
                c.bloods = Num(0);
                other.combat_data->bloods = Num(0);
                c.be_effective_killed = 0;
                other.combat_data->be_effective_killed = 0;
            }
        }
    }

    // Pass 4: deaths, the alive mask, hit points kept within 0..3.
    for (int i = 0; i < n; ++i) {
        FighterAgent& f = *fighters[i];
        CombatMsg& c = *f.combat_data;
        if (c.bloods <= 0) {
            c.survive_info = false;
            f.action->fire_gun = Num(0);
        }
        survive_list[i] = c.survive_info;
        if (c.bloods < 0) c.bloods = Num(0);
        if (c.bloods > kFullHealth) c.bloods = Num(kFullHealth);
    }
}

void World::_update_radar() {
    // Fighter after fighter, all five searches of one before the next: a fighter's lock-on
    // warning sees the radar lists of the enemies before it as refreshed in this pass.
    const FighterList all(fighters);
    for (auto& f : fighters) {
        Radar& radar = f->radar_ref();
        radar.explore_function(*f, all);
        radar.alert_function(*f, all);
        radar.AWACS_function(*f, all, time_count);
        for (auto& m : f->missiles_close) m->seeker.explore_function(*m, *f, all);
        for (auto& m : f->missiles_mid) m->seeker.explore_function(*m, *f, all);
    }
}

void World::_update_missile() {
    // Per fighter: its launch rules, then each of its missiles guided and stepped, so that a
    // launch accepted in this tick is flown in this tick.
    const FighterList all(fighters);
    for (auto& f : fighters) {
        f->missiles_launch_update(all);
        for (auto& m : f->missiles_close) {
            m->missile_update(*f, all);
            m->missile_update_single(*f);
        }
        for (auto& m : f->missiles_mid) {
            m->missile_update(*f, all);
            m->missile_update_single(*f);
        }
    }
}

void World::_get_key_state() {
    for (auto& f : fighters) {
        const OutMsg& o = *f->fc_data;
        f->state.ned_Pos = geo::wgs84ToNED(o.fLatitude, o.fLongitude, o.fAltitude, originLatitude,
                                           originLongitude, originAltitude);
        f->state.ned_Vel = geo::Vec3{o.fNorthVelocity, o.fEastVelocity, o.fVerticalVelocity};
    }
}

}  // namespace skyrook
