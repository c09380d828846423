// Cost of one live frame per environment step: building it from four moving, turning aircraft
// and sending it to a viewer on a loopback connection (a reader thread drains the stream).
// Target: 10 us with four aircraft and no missile in flight; eight missiles shown beside it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "moving_scene.h"
#include "scene.h"
#include "viewlink/TcpRender.h"

namespace {

using namespace skyrook;
using flightrec_test::Scene;

using flightrec_bench::advance;

template <bool Zuv>
void BM_LiveFrame(benchmark::State& st) {
    Scene s;
    s.data->tcp_use = true;
    s.data->log_ZUV = Zuv;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < int(st.range(0)) / 4; ++k) s.fly(*s.fighter(i).missiles_close[k], (i + 2) % 4, 2);
    TcpRender r(0, s.data);
    auto accepting = std::async(std::launch::async, [&r] { r._initial_tcp({}, [](const std::string&) {}); });
    while (!r.has_server_socket()) std::this_thread::yield();
    const int port = TcpRender::socket_name(r.server_fd(), false).second;
    const int viewer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(viewer, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        st.SkipWithError("connect failed");
        return;
    }
    accepting.get();
    std::thread drain([viewer] {
        char buf[1 << 16];
        while (::recv(viewer, buf, sizeof buf, 0) > 0) {
        }
    });
    long k = 0;
    for (auto _ : st) {
        s.env->time_count = 10 * (k + 1);
        advance(s, k++);
        if (Zuv)
            r.send_data_ZUV(*s.env);
        else
            r.send_data_render(*s.env);
    }
    st.SetItemsProcessed(st.iterations());
    r.close();
    drain.join();
    ::close(viewer);
}

BENCHMARK(BM_LiveFrame<false>)->Name("BM_Live_ACMI")->Arg(0)->Arg(8);
BENCHMARK(BM_LiveFrame<true>)->Name("BM_Live_ZUV")->Arg(0)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
