// The missile phase of one tick for a 2-vs-2 engagement on the WVR course: per fighter its
// launch rules, then for each of its four short-range missiles the guidance call and the native
// step, all on the rail (16 steppings). Beside it the 16 native UPDATE calls alone, the share of
// the phase the missile model takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "agents/ActorKit.h"
#include "geo/GeoFrames.h"
#include "native/MissileLib.h"

namespace {

using namespace skyrook;

struct Engagement {
    std::shared_ptr<InitialData> data;
    std::vector<std::unique_ptr<FighterAgent>> fighters;

    Engagement() {
        configure_scenario(0, GameSet(0));
        data = std::make_shared<InitialData>(GameSet(0), std::vector<int>{0, 0, 0, 0});
        for (int i = 0; i < 4; ++i) {
            fighters.push_back(std::make_unique<FighterAgent>(i, data));
            FighterAgent& f = *fighters.back();
            f.side = i < 2 ? 0 : 1;
            const geo::Vec3 lla = geo::ned_to_wgs84({3000.0 * (i % 2), 6000.0 * (i / 2), -8000});
            f.fc_data->fLongitude = lla[0];
            f.fc_data->fLatitude = lla[1];
            f.fc_data->fAltitude = lla[2];
            f.fc_data->fNorthVelocity = 250;
            f.fc_data->fYawAngle = i < 2 ? 90 : -90;
            // Each aims at an enemy it holds on radar and in its seekers, with no fire command:
            // the launch rules run every test.
            const int target = i < 2 ? 2 + i : i - 2;
            f.target_index = target;
            f.radar->radar_list = {target};
            for (auto& m : f.missiles_close) {
                m->missile_reset();
                m->seeker.target_list = {target};
                m->seeker.target_distance_list = {6000};
            }
        }
    }
    ~Engagement() { configure_scenario(0, GameSet(0)); }

    void missile_phase() {
        for (auto& f : fighters) {
            f->missiles_launch_update(fighters);
            for (auto& m : f->missiles_close) {
                m->missile_update(*f, fighters);
                m->missile_update_single(*f);
            }
            for (auto& m : f->missiles_mid) {
                m->missile_update(*f, fighters);
                m->missile_update_single(*f);
            }
        }
    }
};

void BM_MissilePhase_WVR_Rail(benchmark::State& st) {
    Engagement e;
    for (auto _ : st) {
        e.missile_phase();
        benchmark::DoNotOptimize(e.fighters[0]->missiles_close[0]->dataout);
    }
}
BENCHMARK(BM_MissilePhase_WVR_Rail);

void BM_MissilePhase_WVR_NativeOnly(benchmark::State& st) {
    Engagement e;
    e.missile_phase();  // inputs filled as the phase fills them
    const MissileLib& lib = MissileLib::instance();
    for (auto _ : st) {
        for (auto& f : e.fighters)
            for (auto& m : f->missiles_close) m->dataout = lib.UPDATE(m->ptr, m->datain, m->dataout);
        benchmark::DoNotOptimize(e.fighters[0]->missiles_close[0]->dataout);
    }
}
BENCHMARK(BM_MissilePhase_WVR_NativeOnly);

}  // namespace

BENCHMARK_MAIN();
