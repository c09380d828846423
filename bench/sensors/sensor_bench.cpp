// One sensor pass of a 2-vs-2 engagement with the BVR racks (two short-range and four
// medium-range missiles per fighter), in the world's order: for each fighter its contact
// search, threat warnings and AWACS picture, then the seekers of its six missiles.
//   BM_SensorPass_Rail    all 24 missiles on the rail
//   BM_SensorPass_Flight  four of them in flight, inside the warning ranges
// Both refresh the AWACS picture (tick count 0), the costliest step of a round; the figure is
// the time of one pass, that is of the sensor work of one environment step.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "agents/ActorKit.h"
#include "geo/GeoFrames.h"
#include "scene_kit.h"

using namespace skyrook;

namespace {

constexpr int kBVR = 1;

struct Engagement {
    std::shared_ptr<InitialData> data;
    std::vector<std::unique_ptr<FighterAgent>> fighters;

    explicit Engagement(bool in_flight) {
        configure_scenario(kBVR, GameSet(kBVR));
        data = std::make_shared<InitialData>(GameSet(kBVR), std::vector<int>{0, 0, 0, 0});
        fighters = test_support::two_versus_two(data);
        for (int i = 0; i < 4; ++i) fighters[i]->target_index = i < 2 ? 2 : 0;
        // Blue to the south heading north, red to the north heading south, 8 km apart: every
        // radar holds both enemies, the pairs see each other, every lock-on is live.
        place(0, {-4000, 500, -10000}, 0);
        place(1, {-4000, -500, -10000}, 0);
        place(2, {4000, 500, -10000}, 180);
        place(3, {4000, -500, -10000}, 180);
        for (auto& f : fighters) {
            const OutMsg& o = *f->fc_data;
            for (auto& m : f->missiles_close) on_rail(*m, o);
            for (auto& m : f->missiles_mid) on_rail(*m, o);
        }
        if (in_flight) {
            for (int i = 0; i < 4; ++i) {
                MissileAgent& m = *fighters[i]->missiles_close[0];
                const double north = i < 2 ? -1000.0 : 1000.0;
                const geo::Vec3 lla = geo::ned_to_wgs84({north, i % 2 ? -500.0 : 500.0, -10000});
                m.dataout.M_LONGITUDE = lla[0];
                m.dataout.M_LATITUDE = lla[1];
                m.dataout.M_ALTITUDE = lla[2];
                m.dataout.M_YAW = i < 2 ? 0.0 : -3.14159;
                m.state = Num(1.0);
            }
        }
    }

    void place(int i, geo::Vec3 ned, double yaw) {
        OutMsg& o = *fighters[i]->fc_data;
        test_support::place(o, ned, yaw, 1.5, -4.0);
        o.fNorthVelocity = yaw == 0 ? 250.0 : -250.0;
    }
    static void on_rail(MissileAgent& m, const OutMsg& o) {
        m.dataout.M_LONGITUDE = o.fLongitude;
        m.dataout.M_LATITUDE = o.fLatitude;
        m.dataout.M_ALTITUDE = o.fAltitude;
        m.dataout.M_YAW = -o.fYawAngle * 3.14159265358979323846 / 180.0;
        m.dataout.M_PITCH = o.fPitchAngle * 3.14159265358979323846 / 180.0;
        m.dataout.M_ROLL = o.fRollAngle * 3.14159265358979323846 / 180.0;
        m.state = Num(0);
    }

    void pass(long long time_count) {
        const FighterList all(fighters);
        for (auto& f : fighters) {
            Radar& r = *f->radar;
            r.explore_function(*f, all);
            r.alert_function(*f, all);
            r.AWACS_function(*f, all, time_count);
            for (auto& m : f->missiles_close) m->seeker.explore_function(*m, *f, all);
            for (auto& m : f->missiles_mid) m->seeker.explore_function(*m, *f, all);
        }
    }
};

void run(benchmark::State& state, bool in_flight) {
    Engagement e(in_flight);
    e.pass(0);  // the lists reach their size
    for (auto _ : state) {
        e.pass(0);
        benchmark::ClobberMemory();
    }
    int contacts = 0, warnings = 0;
    for (auto& f : e.fighters) {
        contacts += int(f->radar->radar_list.size());
        warnings += f->radar->alert_close_missile + f->radar->alert_radar;
    }
    state.counters["radar_contacts"] = contacts;
    state.counters["warnings"] = warnings;
}

void BM_SensorPass_Rail(benchmark::State& state) { run(state, false); }
void BM_SensorPass_Flight(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_SensorPass_Rail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SensorPass_Flight)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
