// The link's moving parts on loopback TCP pairs (ephemeral ports): the bounded queue with its
// sticky end, the reader (one item per receive, the end of the stream, bad bytes, a reset), the
// complete sends without SIGPIPE, and the parallel send in which a stalled agent holds back no
// other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/AgentGate.h"

namespace {

using namespace skyrook::link;
using namespace std::chrono_literals;

// A connected loopback pair: `server` is the accepted end (the link's side), `peer` the agent.
struct Pair {
    std::shared_ptr<Socket> server;
    int peer = -1;
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    void close_peer(bool reset = false) {
        if (reset) {
            linger l{1, 0};  // an abortive close: the link's end sees a reset
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(peer);
        peer = -1;
    }
    void send(const std::string& s) const { ASSERT_EQ(::send(peer, s.data(), s.size(), 0), ssize_t(s.size())); }
};

std::unique_ptr<Pair> make_pair(int peer_rcvbuf = 0) {
    const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(ls, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    auto p = std::make_unique<Pair>();
    p->peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (peer_rcvbuf > 0) ::setsockopt(p->peer, SOL_SOCKET, SO_RCVBUF, &peer_rcvbuf, sizeof peer_rcvbuf);
    EXPECT_EQ(::connect(p->peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int s = ::accept(ls, nullptr, nullptr);
    EXPECT_GE(s, 0);
    ::close(ls);
    p->server = std::make_shared<Socket>(s);
    return p;
}

std::string read_exactly(int fd, std::size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, std::size_t(r));
    }
    return out;
}

// Waits (up to 5 s) for the next item of a reader's queue.
RecvItem next(RecvQueue& q) {
    RecvItem it;
    EXPECT_TRUE(q.take(it, 5000)) << "no item within 5 s";
    return it;
}

// ---------------------------------------------------------------------------------------------

TEST(RecvQueue, FullQueuePausesItsProducerAndLosesNothing) {
    RecvQueue q(3);
    std::atomic<int> put{0};
    std::thread producer([&] {
        for (int i = 0; i < 10; ++i) {
            q.put(std::to_string(i));
            ++put;
        }
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(put.load(), 3) << "the producer runs past a full queue";
    EXPECT_EQ(q.qsize(), 3u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(next(q).data, std::to_string(i));
    producer.join();
}

TEST(RecvQueue, EndComesAfterTheTextsAndStays) {
    RecvQueue q;
    q.put("a");
    q.finish(RecvItem{RecvItem::OsFailure, {}, ECONNRESET});
    q.finish(RecvItem{RecvItem::End, {}, 0});  // a later end changes nothing
    EXPECT_EQ(q.qsize(), 2u);
    EXPECT_EQ(next(q).data, "a");
    for (int i = 0; i < 3; ++i) {
        const RecvItem it = next(q);
        EXPECT_EQ(it.kind, RecvItem::OsFailure);
        EXPECT_EQ(it.err, ECONNRESET);
    }
    EXPECT_FALSE(q.put("late")) << "an ended queue takes no more";
}

TEST(RecvQueue, WaitsTimeOutOrGiveWayToTheCheck) {
    RecvQueue q;
    RecvItem it;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.take(it, 120));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
    int calls = 0;
    EXPECT_THROW(q.take(it, -1, [&] {
        if (++calls == 3) throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 3);
    q.put("kept");
    EXPECT_EQ(next(q).data, "kept") << "an interrupted wait takes nothing";
}

// ---------------------------------------------------------------------------------------------

TEST(ServerReadThread, OneItemPerReceiveThenTheEmptyTextForEver) {
    auto p = make_pair();
    auto r = std::make_shared<ServerReadThread>(p->server);
    p->send("1,2,3");
    r->start();
    EXPECT_TRUE(r->is_alive());
    EXPECT_THROW(r->start(), std::logic_error);
    EXPECT_EQ(next(*r->recv_data_que).data, "1,2,3");
    // A text longer than one receive comes as two items.
    p->send(std::string(1500, '7'));
    const RecvItem a = next(*r->recv_data_que);
    std::string joined = a.data;
    EXPECT_LE(a.data.size(), kRecvBytes);
    while (joined.size() < 1500) joined += next(*r->recv_data_que).data;
    EXPECT_EQ(joined, std::string(1500, '7'));
    p->close_peer();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next(*r->recv_data_que).kind, RecvItem::End);
    for (int i = 0; i < 100 && r->is_alive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(r->is_alive());
}

TEST(ServerReadThread, BadBytesAndResetsEndTheSlotAfterWhatCameBefore) {
    struct Case {
        const char* name;
        bool reset;
        std::string last;
        RecvItem::Kind kind;
    };
    const Case cases[] = {
        {"bytes that are not UTF-8", false, "0,\xff", RecvItem::BadUtf8},
        {"a reset connection", true, "", RecvItem::OsFailure},
    };
    for (const auto& c : cases) {
        auto p = make_pair();
        auto r = std::make_shared<ServerReadThread>(p->server);
        r->name = "Red_1";
        r->start();
        p->send("0,0,0,0,0,0,0,0,0,0");
        EXPECT_EQ(next(*r->recv_data_que).data, "0,0,0,0,0,0,0,0,0,0") << c.name;
        if (c.reset) {
            p->close_peer(true);
        } else {
            p->send(c.last);
        }
        for (int i = 0; i < 2; ++i) {
            const RecvItem it = next(*r->recv_data_que);
            EXPECT_EQ(it.kind, c.kind) << c.name;
            if (c.reset) {
                EXPECT_EQ(it.err, ECONNRESET) << c.name;
            } else {
                EXPECT_EQ(it.data, c.last) << c.name;
            }
        }
    }
}

// A reader that finds its queue full stops receiving: TCP holds the agent back, and every byte
// arrives once the queue is drained.
TEST(ServerReadThread, AFloodingAgentIsHeldBackAndNothingIsDropped) {
    auto p = make_pair();
    auto r = std::make_shared<ServerReadThread>(p->server);
    r->start();
    const std::size_t total = 8u << 20;  // far more than the queue and the socket buffers hold
    std::atomic<std::size_t> sent{0};
    std::thread flood([&] {
        const std::string chunk(4096, '5');
        while (sent < total) {
            const ssize_t n = ::send(p->peer, chunk.data(), std::min(chunk.size(), total - sent), 0);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
    });
    std::size_t before = 0;
    for (int i = 0; i < 200; ++i) {  // until the queue is full and the agent stalls
        std::this_thread::sleep_for(20ms);
        if (r->recv_data_que->qsize() == kQueueCapacity && sent == before) break;
        before = sent;
    }
    EXPECT_EQ(r->recv_data_que->qsize(), kQueueCapacity);
    EXPECT_LT(sent.load(), total) << "the agent was not held back";
    EXPECT_TRUE(r->is_alive());
    std::size_t got = 0;
    while (got < total) {
        const RecvItem it = next(*r->recv_data_que);
        ASSERT_EQ(it.kind, RecvItem::Text);
        got += it.data.size();
    }
    flood.join();
    EXPECT_EQ(got, total);
}

// ---------------------------------------------------------------------------------------------

TEST(Socket, SendsCompleteAndAGonePeerIsAnErrorNotASignal) {
    auto p = make_pair(4096);
    std::string big(4u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    auto reader = std::async(std::launch::async, [&] { return read_exactly(p->peer, big.size()); });
    p->server->send_all(big.data(), big.size());
    EXPECT_EQ(reader.get(), big);

    p->close_peer(true);
    std::this_thread::sleep_for(50ms);
    int err = 0;
    try {
        for (int i = 0; i < 3; ++i) p->server->send_all("x", 1);  // SIGPIPE would end the test
    } catch (const skyrook::OsError& e) {
        err = e.err;
    }
    EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
}

TEST(Socket, AWaitingSendGivesWayToTheCheck) {
    auto p = make_pair(4096);
    std::string big(16u << 20, 'z');  // the agent reads nothing: the send must wait
    int calls = 0;
    EXPECT_THROW(p->server->send_all(big.data(), big.size(), [&] {
        if (++calls == 2) throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
}

TEST(SendParallel, AStalledAgentHoldsBackNoOtherAndFailuresStayTheirs) {
    std::array<std::unique_ptr<Pair>, 4> pairs;
    std::array<std::shared_ptr<TCPThread>, 4> conns;
    for (int i = 0; i < 4; ++i) {
        pairs[i] = make_pair(4096);
        conns[i] = std::make_shared<TCPThread>(pairs[i]->server, std::make_pair(std::string("127.0.0.1"), 1));
    }
    pairs[3]->close_peer(true);  // Red_1 has gone
    std::this_thread::sleep_for(50ms);
    const std::string big(16u << 20, 'b');  // Blue_0's agent reads it only later
    std::array<std::optional<std::string>, 4> msgs{big, std::string("m1"), std::string("m2"), std::string("m3")};
    // The first send to a reset peer may still be taken by the platform; a second one fails.
    AgentGate::send_parallel(conns, {std::nullopt, std::nullopt, std::nullopt, std::string("x")});
    auto sending = std::async(std::launch::async, [&] { return AgentGate::send_parallel(conns, msgs); });
    EXPECT_EQ(read_exactly(pairs[1]->peer, 2), "m1");
    EXPECT_EQ(read_exactly(pairs[2]->peer, 2), "m2");
    EXPECT_EQ(sending.wait_for(100ms), std::future_status::timeout) << "returned before Blue_0's message went";
    EXPECT_EQ(read_exactly(pairs[0]->peer, big.size()).size(), big.size());
    const auto errs = sending.get();
    EXPECT_EQ(errs[0], 0);
    EXPECT_EQ(errs[1], 0);
    EXPECT_EQ(errs[2], 0);
    EXPECT_TRUE(errs[3] == EPIPE || errs[3] == ECONNRESET) << errs[3];
}

// Messages sent on one connection from several threads at once, most begun by a parallel send
// that hands its rest to a writer together with the right to send: the agent reads each whole,
// one after the other, and none is held up for good.
TEST(SendParallel, MessagesOnOneConnectionNeverMix) {
    auto p = make_pair(4096);
    std::array<std::shared_ptr<TCPThread>, 4> conns{
        std::make_shared<TCPThread>(p->server, std::make_pair(std::string("127.0.0.1"), 1))};
    const std::size_t size = 48u << 10, senders_n = 8, rounds = 10;
    for (std::size_t round = 0; round < rounds; ++round) {
        auto reader = std::async(std::launch::async, [&] { return read_exactly(p->peer, senders_n * size); });
        std::vector<std::thread> senders;
        for (std::size_t k = 0; k < senders_n; ++k)
            senders.emplace_back([&, k] {
                AgentGate::send_parallel(conns, {std::string(size, char('a' + k)), std::nullopt,
                                                 std::nullopt, std::nullopt});
            });
        for (auto& t : senders) t.join();
        const std::string got = reader.get();
        ASSERT_EQ(got.size(), senders_n * size);
        for (std::size_t k = 0; k < senders_n; ++k) {
            const char c = got[k * size];
            ASSERT_EQ(got.find_first_not_of(c, k * size),
                      k + 1 < senders_n ? (k + 1) * size : std::string::npos)
                << "round " << round << ": message " << k << " is broken by another";
        }
    }
}

// An interrupted wait leaves the writers to finish on their own: the message still goes whole.
TEST(SendParallel, AnInterruptedWaitLeavesTheWritersToFinish) {
    auto p = make_pair(4096);
    std::array<std::shared_ptr<TCPThread>, 4> conns{
        std::make_shared<TCPThread>(p->server, std::make_pair(std::string("127.0.0.1"), 1))};
    const std::string big(16u << 20, 'i');
    int calls = 0;
    EXPECT_THROW(AgentGate::send_parallel(conns, {big, std::nullopt, std::nullopt, std::nullopt}, [&] {
        if (++calls == 2) throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    EXPECT_EQ(read_exactly(p->peer, big.size()), big);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The gate's constructor: a failure or an interrupt leaves nothing open

namespace gate_setup {

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// One connect attempt: the socket, or -1 with errno.
int connect_once(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    const int err = errno;
    ::close(s);
    errno = err;
    return -1;
}

// An agent connected once the gate listens (up to 5 s).
int connect_agent(int port) {
    for (int i = 0; i < 500; ++i) {
        const int s = connect_once(port);
        if (s >= 0) return s;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Whether the peer's end is gone: the end of the stream or a reset within 5 s.
bool sees_the_end(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace gate_setup

// Each way out of the constructor before it serves closes the listener and every connection it
// accepted: the agents see the end of the stream, a further connection is refused, and a new
// gate binds the same port at once although the closed connections wait in TIME_WAIT.
TEST(AgentGateSetup, AFailureOrAnInterruptLeavesNothingOpen) {
    using namespace gate_setup;
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stop") {}
    };
    struct Case {
        const char* name;
        int agents;          // connected before the way out
        bool fail_in_print;  // the console line of the last agent throws (else the check does)
    } cases[] = {
        {"interrupted before any agent", 0, false},
        {"interrupted with two agents accepted", 2, false},
        {"the third connection message fails", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = free_port();
        std::atomic<int> connected{0};
        std::atomic<bool> listening{false}, stop{false};
        AgentGate::Hooks hooks;
        hooks.print = [&](const std::string& line) {
            if (line == AgentGate::start_text()) listening = true;
            if (line.find(" / 4") == std::string::npos) return;
            if (++connected == c.agents && c.fail_in_print) throw Stop();
        };
        hooks.check = [&] {
            if (stop) throw Stop();
        };
        auto gate = std::async(std::launch::async, [&] { AgentGate g(port, hooks); });
        for (int i = 0; i < 500 && !listening; ++i) std::this_thread::sleep_for(10ms);
        std::vector<int> agents;
        for (int i = 0; i < c.agents; ++i) agents.push_back(connect_agent(port));
        for (int i = 0; i < 500 && connected < c.agents; ++i) std::this_thread::sleep_for(10ms);
        stop = true;
        EXPECT_THROW(gate.get(), Stop);
        for (int fd : agents) {
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(sees_the_end(fd)) << "an accepted connection stayed open";
            ::close(fd);  // the link's ends go to TIME_WAIT
        }
        const int late = connect_once(port);
        EXPECT_EQ(late, -1) << "the listener stayed open";
        if (late >= 0) ::close(late);

        // A retry at once on the same port serves.
        std::atomic<int> lines{0};
        AgentGate::Hooks quiet;
        quiet.print = [&](const std::string&) { ++lines; };
        auto retry = std::async(std::launch::async, [&] { return std::make_shared<AgentGate>(port, quiet); });
        std::vector<int> four;
        for (int i = 0; i < 4; ++i) four.push_back(connect_agent(port));
        ASSERT_EQ(retry.wait_for(5s), std::future_status::ready) << "the retry did not serve";
        const auto g = retry.get();
        EXPECT_EQ(g->client_num_conn, 4);
        EXPECT_EQ(lines, 7);
        for (int fd : four) ::close(fd);
    }
}
