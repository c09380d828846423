// Cost of each record writer per environment step (one frame: build and write), four aircraft
// moving and turning, with no missile in flight and with eight in flight. Target: 10 us each.
// The round file is started again every 4096 steps so that it stays small.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "flightrec/trace_book.h"
#include "moving_scene.h"
#include "scene.h"

namespace {

using namespace skyrook;
using flightrec_test::Scene;

using flightrec_bench::advance;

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
