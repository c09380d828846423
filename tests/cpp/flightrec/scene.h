// A hand-set engagement for the record and live-line tests: four fighters of the 2-vs-2 layout
// (blue 0 and 1, red 2 and 3) with a short-range rack of 4 and a medium-range rack of 4, every
// value of a line chosen so that its text form is visible (a roll that rounds to -0.000, a
// health of 2.675 that is written 2.67, an integral altitude held as a real). No missile flies
// until a test launches one with fly().
#pragma once

#include <memory>
#include <string>

#include "env/combat_arena.h"

namespace flightrec_test {

using namespace skyrook;

struct Scene {
    std::shared_ptr<InitialData> data;
    std::unique_ptr<CombatEnv> env;

    explicit Scene(bool fully_combat = false) : data(std::make_shared<InitialData>()) {
        data->fully_combat = fully_combat;
        data->missiles_max_close = 4;
        data->missiles_max_mid = 4;
        env = std::make_unique<CombatEnv>(std::make_unique<World>(data));
        env->initial_data = data;
        env->epoch = 0;
        const double lon[] = {160.1, 160.2, 160.3, 160.4};
        const Num health[] = {Num(3), Num(2.675), Num(0), Num(1.5)};
        for (int i = 0; i < 4; ++i) {
            FighterAgent& f = fighter(i);
            f.side = i < 2 ? 0 : 1;
            f.type = i < 2 ? "F-16" : "Su-27";
            OutMsg& o = *f.fc_data;
            o.fLongitude = lon[i];
            o.fLatitude = 24.8976763;
            o.fAltitude = 10000.0;
            o.fRollAngle = -0.0004;
            o.fPitchAngle = 2.5;
            o.fYawAngle = 2.675;
            o.fMachNumber = 0.8;
            o.fIndicatedAirSpeed = 250.0;
            o.fAttackAngle = 3.25;
            o.fSideslipAngle = -0.5;
            o.fNormalLoad = 1.0;
            o.fPitchRate = 0.0;
            o.fRollRate = -12.5;
            o.fYawRate = 0.1;
            o.fGroundSpeed = 247.5;
            f.combat_data->bloods = health[i];
            f.combat_data->survive_info = i != 2;  // fighter 2 is destroyed
            f.state.ned_Pos = geo::Vec3{1000.0 * i, -250.5, -10000.0};
        }
    }

    World& world() { return *env->world; }
    FighterAgent& fighter(int i) { return *env->world->fighters[i]; }

    // Puts a missile in flight with a fixed output record, aimed at `target`.
    MissileAgent& fly(MissileAgent& m, int target, int guide) {
        m.state = Num(1.0);
        m.target_index = target;
        m.seeker.guide_mode = guide;
        MissileDataOut& d = m.dataout;
        d.M_LONGITUDE = 160.5;
        d.M_LATITUDE = 25.0;
        d.M_ALTITUDE = 10000.0;
        d.M_ROLL = 0.25;
        d.M_PITCH = 0.5;
        d.M_YAW = 0.25;
        d.M_MA = 1.5;
        d.M_V_GROUND = 500.25;
        d.LATERAL_LOAD = -0.0001;
        return m;
    }
    MissileAgent& close(int f, int k) { return *fighter(f).missiles_close[k]; }
    MissileAgent& mid(int f, int k) { return *fighter(f).missiles_mid[k]; }
};

}  // namespace flightrec_test
