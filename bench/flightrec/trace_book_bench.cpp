// Cost of each record writer per environment step (one frame: build and write), four aircraft
// moving and turning, with no missile in flight and with eight in flight. Target: 10 us each.
// The round file is started again every 4096 steps so that it stays small.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "flightrec/trace_book.h"
#include "scene.h"

namespace {

using namespace skyrook;
using flightrec_test::Scene;

// Moves and turns every aircraft and missile a little, as a step of the world would.
void advance(Scene& s, long k) {
    const double t = 0.1 * double(k);
    for (int i = 0; i < 4; ++i) {
        OutMsg& o = *s.fighter(i).fc_data;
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
        s.fighter(i).state.ned_Pos = geo::Vec3{1000.0 * i + 25.0 * t, -250.5 + t, -o.fAltitude};
        for (auto& m : s.fighter(i).missiles_close) {
            m->dataout.M_LONGITUDE = o.fLongitude + 1e-4;
            m->dataout.M_ROLL = 0.3 * std::sin(t);
            m->dataout.M_MA = 2.0 + 0.001 * t;
        }
    }
}

template <void (TraceBook::*Writer)(const CombatEnv&)>
void BM_Writer(benchmark::State& st) {
    const auto dir = std::filesystem::temp_directory_path() / "skyrook_trace_book_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    Scene s;
    s.data->log_ZUV = s.data->log_csv = true;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < int(st.range(0)) / 4; ++k) s.fly(*s.fighter(i).missiles_close[k], (i + 2) % 4, 2);
    TraceBook t(s.data);
    long k = 0;
    for (auto _ : st) {
        const long tick = (k % 4096) * 10;
        s.env->time_count = tick;
        s.world().time_count = tick;
        advance(s, k++);
        (t.*Writer)(*s.env);
    }
    st.SetItemsProcessed(st.iterations());
    t.close_files();
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Writer<&TraceBook::record_tacview>)->Name("BM_Record_ACMI")->Arg(0)->Arg(8);
BENCHMARK(BM_Writer<&TraceBook::record_ZUV>)->Name("BM_Record_ZUV")->Arg(0)->Arg(8);
BENCHMARK(BM_Writer<&TraceBook::record_csv>)->Name("BM_Record_CSV")->Arg(0)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
