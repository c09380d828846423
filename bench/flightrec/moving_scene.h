// The hand-set scene of the record tests, moved and turned a little per environment step, as
// the world would move it: the record and live-frame benchmarks measure frames of a scene whose
// numbers change from one step to the next.
#pragma once

#include <cmath>

#include "scene.h"

namespace flightrec_bench {

using flightrec_test::Scene;

// Moves and turns every aircraft and missile a little, as a step of the world would.
inline void advance(Scene& s, long k) {
    const double t = 0.1 * double(k);
    for (int i = 0; i < 4; ++i) {
        ::OutMsg& o = *s.fighter(i).fc_data;
        o.fLongitude = 160.1 + 0.1 * i + 1e-5 * t;
        o.fLatitude = 24.8976763 + 2e-6 * t;
        o.fAltitude = 10000.0 + 37.0 * std::sin(0.05 * t + i);
        o.fRollAngle = 30.0 * std::sin(0.1 * t + i);
        o.fPitchAngle = 5.0 * std::cos(0.07 * t);
        o.fYawAngle = std::fmod(3.0 * t + 90.0 * i, 360.0) - 180.0;
        o.fMachNumber = 0.8 + 0.01 * std::sin(t);
        o.fPitchRate = 2.0 * std::cos(0.1 * t);
        o.fNormalLoad = 1.0 + 0.5 * std::sin(0.1 * t);
        o.fGroundSpeed = 250.0 + std::sin(t);
        s.fighter(i).state.ned_Pos = skyrook::geo::Vec3{1000.0 * i + 25.0 * t, -250.5 + t, -o.fAltitude};
        for (auto& m : s.fighter(i).missiles_close) {
            m->dataout.M_LONGITUDE = o.fLongitude + 1e-4;
            m->dataout.M_ROLL = 0.3 * std::sin(t);
            m->dataout.M_MA = 2.0 + 0.001 * t;
        }
    }
}

}  // namespace flightrec_bench
