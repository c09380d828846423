// The live view over real loopback sockets: a viewer client on an ephemeral port receives the
// head and the frames byte for byte; the streamer survives viewers that drop, flood or wait in
// the backlog, and gives its waits up when the caller's check says so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "flightrec/acmi_lines.h"
#include "scene.h"
#include "viewlink/TcpRender.h"

namespace {

using namespace skyrook;
using namespace std::string_literals;
using flightrec_test::Scene;

// A viewer: a plain blocking client socket with bounded reads.
class Viewer {
public:
    explicit Viewer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            throw std::runtime_error("connect failed");
    }
    ~Viewer() { drop(); }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Whatever arrives within `ms` of quiet (stops at end of stream).
    std::string read_for(int ms, std::size_t at_most = 1 << 22) {
        std::string got;
        char buf[65536];
        while (got.size() < at_most) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) break;
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, at_most - got.size()), 0);
            if (n <= 0) {
                eof = n == 0;
                break;
            }
            got.append(buf, std::size_t(n));
        }
        return got;
    }
    std::string read_exact(std::size_t n) { return read_for(2000, n); }
    void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
    // Sets SO_LINGER 0 so that the drop resets the connection.
    void reset_on_drop() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    bool eof = false;

private:
    int fd_ = -1;
};

struct Console {
    std::vector<std::string> lines;
    TcpRender::PrintLine print() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
};

// A streamer over the scene's configuration accepting on an ephemeral port on a thread.
struct Stream {
    Scene scene;
    Console console;
    std::unique_ptr<TcpRender> r;
    std::future<void> accepting;

    explicit Stream(bool zuv = false, bool tcp_use = true) {
        scene.data->tcp_use = tcp_use;
        scene.data->log_ZUV = zuv;
        r = std::make_unique<TcpRender>(0, scene.data);
    }
    // Starts _initial_tcp on a thread and returns the port once it listens.
    int listen(TcpRender::InterruptCheck check = {}) {
        accepting = std::async(std::launch::async, [this, check] { r->_initial_tcp(check, console.print()); });
        for (int i = 0; i < 2000 && !r->has_server_socket(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!r->has_server_socket()) throw std::runtime_error("the streamer does not listen");
        return TcpRender::socket_name(r->server_fd(), false).second;
    }
    void accepted() { accepting.get(); }
    void at_tick(long ticks) {
        scene.env->time_count = ticks;
        scene.world().time_count = ticks;
    }
};

int unread_bytes(int fd) {
    int n = -1;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

TEST(TcpRenderHead, FourteenPiecesOf358Bytes) {
    const std::string_view h = TcpRender::head_text();
    ASSERT_EQ(h.size(), 358u);
    EXPECT_EQ(h[59], '\0');
    EXPECT_EQ(h.substr(0, 59), "XtraLib.Stream.0\nTacview.RealTimeTelemetry.0\nHost username\n");
    EXPECT_EQ(h.substr(60, 27), "FileType=text/acmi/tacview\n");
    EXPECT_EQ(h.substr(h.size() - 56), "0, ReferenceLongitude = 125 \n0, ReferenceLatitude = 20 \n");
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 13);
}

TEST(TcpRenderStream, ViewerGetsTheHeadThenFramesAndTheEndLineAfterClose) {
    Stream s;
    const int port = s.listen();
    Viewer v(port);
    s.accepted();
    ASSERT_EQ(s.console.lines.size(), 3u);
    EXPECT_EQ(s.console.lines[0], "-----1----");
    EXPECT_EQ(s.console.lines[1], "-----2----");
    const auto peer = TcpRender::socket_name(s.r->client_fd(), true);
    EXPECT_EQ(s.console.lines[2], "('127.0.0.1', " + std::to_string(peer.second) + ")");
    // Exactly the head, then nothing until the first frame.
    EXPECT_EQ(v.read_exact(358), TcpRender::head_text());
    EXPECT_EQ(v.read_for(50), "");
    EXPECT_EQ(s.r->head, TcpRender::head_text());
    // The viewer answers with a handshake of its own: never read before close().
    const std::string reply = "XtraLib.Stream.0\nTacview.RealTimeTelemetry.0\nClient viewer\n\0"s;
    v.send(reply);
    s.at_tick(10);
    s.r->send_data_render(*s.scene.env);
    s.at_tick(20);
    s.r->send_data_render(*s.scene.env);
    std::string expect;
    s.at_tick(10);
    TcpRender::append_render_frame(expect, *s.scene.env);
    s.at_tick(20);
    TcpRender::append_render_frame(expect, *s.scene.env);
    const std::string got = v.read_exact(expect.size());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(got.substr(0, 5), "#0.1\n");
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2 * 5);  // time line + 4 aircraft
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(unread_bytes(s.r->client_fd()), int(reply.size()));

    std::array<std::string, 10> values{"7", "2", "12.5", "6", "8", "0", "0", "0", "0", "0"};
    s.r->send_end_data('0', values);
    s.r->close();
    EXPECT_TRUE(s.r->closed());
    s.r->close();  // a second close does nothing
    EXPECT_EQ(v.read_for(2000), TcpRender::end_line('0', values));
    EXPECT_TRUE(v.eof);  // an orderly end of stream, not a reset
    EXPECT_EQ(s.r->client_fd(), -1);
    EXPECT_EQ(s.r->server_fd(), -1);
    EXPECT_TRUE(s.r->has_client_socket());  // the attributes stay, closed
    try {
        s.r->send_data_render(*s.scene.env);
        FAIL() << "sent after close";
    } catch (const OsError& e) {
        EXPECT_EQ(e.err, EBADF);
    }
}

TEST(TcpRenderStream, ZuvModeBuildsTheHeadButSendsFramesOnly) {
    Stream s(true);
    Viewer v(s.listen());
    s.accepted();
    EXPECT_EQ(s.r->head, TcpRender::head_text());
    s.at_tick(10);
    s.r->send_data_ZUV(*s.scene.env);
    std::string expect;
    TcpRender::append_zuv_frame(expect, *s.scene.env);
    EXPECT_EQ(v.read_for(200), expect);
    EXPECT_EQ(expect.substr(0, 5), "#0.1\n");
    s.r->close();
}

TEST(TcpRenderStream, WithoutTcpUseNothingOpensAndNothingPrints) {
    Stream s(false, false);
    Console c;
    s.r->_initial_tcp({}, c.print());
    EXPECT_TRUE(c.lines.empty());
    EXPECT_FALSE(s.r->has_server_socket());
    EXPECT_FALSE(s.r->has_client_socket());
    EXPECT_FALSE(s.r->has_head());
    EXPECT_THROW(s.r->send_data_render(*s.scene.env), AttributeError);
    EXPECT_THROW(s.r->send_end_data('2', {}), AttributeError);
    EXPECT_THROW(s.r->_send_head(), AttributeError);
    EXPECT_THROW(s.r->close(), AttributeError);
    // The copy was taken at construction: a later switch does not open anything.
    s.scene.data->tcp_use = true;
    s.r->_initial_tcp({}, c.print());
    EXPECT_FALSE(s.r->has_server_socket());
}

TEST(TcpRenderStream, ASecondViewerWaitsUnservedInTheBacklog) {
    Stream s;
    const int port = s.listen();
    Viewer first(port);
    s.accepted();
    first.read_exact(358);
    Viewer second(port);  // the kernel completes its connection; the streamer never accepts it
    s.at_tick(10);
    s.r->send_data_render(*s.scene.env);
    EXPECT_FALSE(first.read_for(200).empty());
    EXPECT_EQ(second.read_for(200), "");
    s.r->close();
}

TEST(TcpRenderStream, AViewerThatDropsGivesAnOsErrorOnALaterSend) {
    for (bool reset : {false, true}) {
        Stream s;
        Viewer v(s.listen());
        s.accepted();
        v.read_exact(358);
        if (reset) v.reset_on_drop();
        v.drop();
        int err = 0;
        for (int step = 0; step < 200 && err == 0; ++step) {
            s.at_tick(10 * (step + 1));
            try {
                s.r->send_data_render(*s.scene.env);
            } catch (const OsError& e) {
                err = e.err;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << "reset " << reset << ": errno " << err;
        s.r->close();  // closes without a second error
    }
}

TEST(TcpRenderStream, AViewerThatFloodsDoesNotHoldUpClose) {
    Stream s;
    Viewer v(s.listen());
    s.accepted();
    v.read_exact(358);
    const std::string block(65536, 'x');
    for (int i = 0; i < 8; ++i) v.send(block);
    const auto t0 = std::chrono::steady_clock::now();
    s.r->close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(TcpRenderStream, WaitsRunTheCheckAndGiveUpWhenItThrows) {
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stop") {}
    };
    // An accept that no viewer ends.
    {
        Stream s;
        int calls = 0;
        s.listen([&calls] {
            if (++calls == 3) throw Stop();
        });
        EXPECT_THROW(s.accepted(), Stop);
        EXPECT_FALSE(s.r->has_server_socket());  // closed on the way out
        EXPECT_FALSE(s.r->has_client_socket());
        EXPECT_THROW(s.r->close(), AttributeError);  // no viewer connection yet
    }
    // A send that a viewer who does not read holds up.
    {
        Stream s;
        Viewer v(s.listen());
        s.accepted();
        int calls = 0;
        const std::string big(1 << 20, 'x');
        const auto flood = [&] {
            const TcpRender::InterruptCheck check = [&calls] {
                if (++calls == 2) throw Stop();
            };
            for (int i = 0; i < 64; ++i) s.r->send_text(big, check);
        };
        EXPECT_THROW(flood(), Stop);
        EXPECT_EQ(calls, 2);
        s.r->close();
    }
}

// An _initial_tcp that is interrupted or fails once it listens closes what it opened: the
// viewer it accepted sees the end of the stream, the port refuses connections, the attributes
// are absent, and a second call on the same port serves at once (the closed viewer connection
// waits in TIME_WAIT).
TEST(TcpRenderStream, ASetupThatFailsLeavesNothingOpenAndCanBeRetried) {
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stop") {}
    };
    struct Case {
        const char* name;
        bool viewer;  // a viewer is accepted, then the console line after the accept throws
    } cases[] = {{"interrupted accept", false}, {"the console fails after the accept", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        std::atomic<bool> stop{false};
        std::unique_ptr<Viewer> v;
        int port = 0;
        if (c.viewer) {
            s.accepting = std::async(std::launch::async, [&s] {
                s.r->_initial_tcp({}, [](const std::string& line) {
                    if (line == "-----2----") throw Stop();
                });
            });
            for (int i = 0; i < 2000 && !s.r->has_server_socket(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(s.r->has_server_socket());
            port = TcpRender::socket_name(s.r->server_fd(), false).second;
            v = std::make_unique<Viewer>(port);
        } else {
            port = s.listen([&stop] {
                if (stop) throw Stop();
            });
            stop = true;
        }
        EXPECT_THROW(s.accepted(), Stop);
        EXPECT_FALSE(s.r->has_server_socket());
        EXPECT_FALSE(s.r->has_client_socket());
        EXPECT_FALSE(s.r->has_head());
        if (v) {
            EXPECT_EQ(v->read_for(2000), "");  // nothing was sent, and the stream has ended
            EXPECT_TRUE(v->eof) << "the accepted viewer connection stayed open";
            v->drop();
        }
        EXPECT_THROW(Viewer{port}, std::runtime_error) << "the listener stayed open";

        s.r->port = port;
        Viewer again(s.listen());
        s.accepted();
        EXPECT_EQ(again.read_exact(358), TcpRender::head_text());
        s.r->close();
    }
}

// A streamer that served a viewer and closed first leaves its connection in TIME_WAIT; a new
// streamer binds that port at once.
TEST(TcpRenderStream, APortServedAndClosedIsFreeAtOnce) {
    Stream a;
    const int port = a.listen();
    {
        Viewer v(port);
        a.accepted();
        v.read_exact(358);
        a.r->close();  // the streamer's end closes first
        v.read_for(2000);
        EXPECT_TRUE(v.eof);
    }
    Stream b;
    b.r->port = port;
    EXPECT_EQ(b.listen(), port);
    Viewer v(port);
    b.accepted();
    EXPECT_EQ(v.read_exact(358), TcpRender::head_text());
    b.r->close();
}

TEST(TcpRenderStream, BindFailureIsAnOsErrorBeforeAnyOutput) {
    Stream a;
    const int port = a.listen();
    Stream b;
    b.r->port = port;
    Console c;
    try {
        b.r->_initial_tcp({}, c.print());
        FAIL() << "bound a port in use";
    } catch (const OsError& e) {
        EXPECT_EQ(e.err, EADDRINUSE);
    }
    EXPECT_TRUE(c.lines.empty());
    EXPECT_FALSE(b.r->has_server_socket());
    b.r->port = 70000;
    EXPECT_THROW(b.r->_initial_tcp({}, c.print()), std::invalid_argument);
    Viewer v(port);
    a.accepted();
    a.r->close();
}

TEST(TcpRenderStream, LoopbackByDefaultAllInterfacesOnRequest) {
    struct Case {
        const char* host;
        const char* bound;
    } cases[] = {{TcpRender::kLoopback, "127.0.0.1"}, {"", "0.0.0.0"}, {"0.0.0.0", "0.0.0.0"}};
    for (const auto& c : cases) {
        Stream s;
        s.r->host = c.host;
        const int port = s.listen();
        EXPECT_EQ(TcpRender::socket_name(s.r->server_fd(), false).first, c.bound) << c.host;
        Viewer v(port);
        s.accepted();
        s.r->close();
    }
    Stream bad;
    bad.r->host = "no such host.invalid";
    EXPECT_THROW(bad.r->_initial_tcp(), OsError);
    EXPECT_FALSE(bad.r->has_server_socket());
}

// The live lines against the record file's, for one state: only the differences of the tables.
TEST(TcpRenderFrames, LiveFramesDifferFromTheFileAsListed) {
    Scene s;
    s.fly(s.close(0, 0), 2, 1);
    s.fly(s.mid(2, 1), 0, 2);
    s.env->time_count = s.world().time_count = 70;
    std::string file, live, zfile, zlive;
    acmi::append_acmi_frame(file, s.world(), s.world().dt * 70.0, {2, false, false});
    TcpRender::append_render_frame(live, *s.env);
    acmi::append_zuv_frame(zfile, s.world(), s.world().dt * 70.0, {2, false, false});
    TcpRender::append_zuv_frame(zlive, *s.env);
    const auto lines = [](const std::string& t) {
        std::vector<std::string> v;
        std::size_t p = 0;
        while (p < t.size()) {
            const auto e = t.find('\n', p);
            v.push_back(t.substr(p, e - p));
            p = e + 1;
        }
        return v;
    };
    const auto fl = lines(file), ll = lines(live), zf = lines(zfile), zl = lines(zlive);
    ASSERT_EQ(fl.size(), 7u);  // time, 1, 100, 2, 3, 3001, 4
    ASSERT_EQ(ll.size(), fl.size());
    EXPECT_EQ(ll[0], "#0.7000000000000001");
    EXPECT_EQ(ll[0], fl[0]);
    EXPECT_EQ(zl[0], zf[0]);
    for (std::size_t i = 1; i < fl.size(); ++i) {
        const bool missile = fl[i].find("Weapon") != std::string::npos;
        if (missile) {
            EXPECT_EQ(ll[i], fl[i]);
            EXPECT_EQ(zl[i], zf[i]);
            continue;
        }
        std::string f = fl[i];
        f.replace(f.find("|10000.0|"), 9, "|10000.000|");
        f.replace(f.find(",Type="), 6, ", Type=");
        const auto name = f.find(",Name=");
        const auto mach = f.find(",Mach=");
        f.insert(mach, f.substr(name, mach - name));
        const auto radar = f.find(",Radar");
        f.insert(radar, "   PitchRate=0.0   load=1.0");
        EXPECT_EQ(ll[i], f);
        std::string z = zf[i];
        z.replace(z.find(",Type="), 6, ", Type=");
        EXPECT_EQ(zl[i], z);
    }
}

TEST(TcpRenderFrames, ColoursAndRadarFollowTheEnvironmentsConfiguration) {
    Scene s;
    auto own = std::make_shared<InitialData>(*s.data);
    own->num_blue = 3;
    own->fully_combat = true;
    s.env->initial_data = own;
    std::string live;
    TcpRender::append_render_frame(live, *s.env);
    EXPECT_NE(live.find("\n3,T="), std::string::npos);
    const auto red2 = live.substr(live.find("\n3,T="));
    EXPECT_NE(red2.find("Color=Orange"), std::string::npos);  // (2 - 3) is odd
    EXPECT_EQ(live.find("Radar"), std::string::npos);
    EXPECT_NE(live.find("load=1.0\n"), std::string::npos);
    s.env->initial_data.reset();
    std::string none;
    EXPECT_THROW(TcpRender::append_render_frame(none, *s.env), AttributeError);
}

TEST(TcpRenderFrames, EndLine) {
    EXPECT_EQ(TcpRender::end_line('2', {"7", "0", "12.5", "0", "0", "0", "0", "0", "0", "0"}),
              "End,Winner=2,Blue_Score=7,Blue_Fighters=0,Blue_Time=12.5,Blue_Bloods=0,"
              "Blue_Missiles=0,Red_Score=0,Red_Fighters=0,Red_Time=0,Red_Bloods=0,Red_Missiles=0");
}

}  // namespace
