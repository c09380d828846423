/*
 * Serves one viewer over non-blocking IPv4 sockets: it opens the listener, accepts the connection,
 * then pushes a fixed head, frames and an end line through a single send routine. Opening must
 * come first, since sending relies on the client descriptor, whose value also tells "never
 * connected" (-2) from "closed" (-1). Frame text comes from the acmi builders and is finished
 * before the first byte goes out. Constructed objects enter a mutex-guarded process-wide set, so
 * that one call at exit can close those with a viewer.
 */
#include "viewlink/TcpRender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/errors.h"
#include "env/combat_arena.h"
#include "flightrec/acmi_lines.h"

namespace skyrook {

namespace {

using namespace std::string_view_literals;

// The sv suffix keeps the length of the whole literal. A plain C string would stop at the embedded
// NUL, after 17 + 28 + 14 = 59 characters, and lose the header behind it.
constexpr std::string_view kHead =
    "XtraLib.Stream.0\n"
    "Tacview.RealTimeTelemetry.0\n"
    "Host username\n"
    "\0"  // ends the handshake
    "FileType=text/acmi/tacview\n"
    "FileVersion=2.2\n"
    "0, ReferenceTime = 2021-03-01T05:27:00Z\n"
    "0, RecordingTime = 2021-03-09T16:17:49Z\n"
    "0, Title = test simple aircraft\n"
    "0, DataRecorder = DCS2ACMI 1.6.0\n"
    "0, DataSource = DCS 1.5.6.1938\n"
    "0, Author = AuthorName\n"
    "0, ReferenceLongitude = 125 \n"
    "0, ReferenceLatitude = 20 \n"sv;
static_assert(kHead.size() == 358);
static_assert(kHead[59] == '\0');

// Guards the set itself; the descriptors and flags of the objects in it are not covered.
std::mutex registry_mutex;
std::set<TcpRender*>& registry() {
    static auto* r = new std::set<TcpRender*>;  // never destroyed: used at process exit
    return *r;
}

[[noreturn]] void no_connection() {
    throw AttributeError("'TcpRender' object has no attribute 'new_client_socket'");
}

// Waits until `fd` is ready for `events`, running `check` every kPollMillis.
void wait_for(int fd, short events, const TcpRender::InterruptCheck& check) {
    // A timeout and an interrupting signal both fall through to the check, so a signal gets it run
    // at once instead of after the rest of the 50 ms.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, TcpRender::kPollMillis);
        if (n > 0) return;  // ready, or an error the next call reports
        if (n < 0 && errno != EINTR) throw OsError::from_errno(errno);
        if (check) check();
    }
}

// Tries the wildcard, then a dotted address, and only then a name lookup, which can block without
// running the interrupt check. The result is in network byte order, ready for sockaddr_in.
in_addr resolve(const std::string& host) {
    in_addr a{};
    if (host.empty() || host == "0.0.0.0") {
        a.s_addr = htonl(INADDR_ANY);
        return a;
    }
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res)
        throw OsError(EINVAL, {}, "cannot resolve host '" + host + "': " + ::gai_strerror(rc));
    // The address is copied out before the result list that holds it is freed; the first IPv4
    // entry wins.
    a = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return a;
}

const World& world_of(const CombatEnv& env) {
    if (!env.world) throw AttributeError("'CombatEnv' object has no attribute 'world'");
    return *env.world;
}

const InitialData& data_of(const CombatEnv& env) {
    if (!env.initial_data)
        throw AttributeError("'CombatEnv' object has no attribute 'initial_data'");
    return *env.initial_data;
}

// The environment's own configuration decides the colours and the radar properties.
acmi::LineStyle live_style(const CombatEnv& env) {
    // Evaluated as an argument of the frame builders, so a missing configuration throws before
    // anything is appended to the output.
    const InitialData& d = data_of(env);
    return acmi::LineStyle{d.num_blue, d.fully_combat, true};
}

}  // namespace

std::string_view TcpRender::head_text() { return kHead; }

// The port is stored unchecked; its range is tested when the listener is opened. tcp_use starts
// false because the configuration may be null until the body has tested it.
TcpRender::TcpRender(long port_, std::shared_ptr<InitialData> data, std::string host_)
    : port(port_), initial_data(std::move(data)), tcp_use(false), host(std::move(host_)) {
    if (!initial_data) throw std::invalid_argument("TcpRender needs a configuration object");
    tcp_use = initial_data->tcp_use;
    // Registration comes last, so a constructor that throws leaves no dangling pointer in the set.
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry().insert(this);
}

TcpRender::~TcpRender() {
    {
        // Leaving the set first means close_all() can no longer reach this object; if it is
        // already running, the destructor waits here until it has finished.
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry().erase(this);
    }
    close_quietly();
}

std::string TcpRender::address_text(const std::pair<std::string, int>& a) {
    return "('" + a.first + "', " + std::to_string(a.second) + ")";
}

std::pair<std::string, int> TcpRender::socket_name(int fd, bool peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0) throw OsError::from_errno(errno);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return {text, ntohs(sa.sin_port)};
}

void TcpRender::_initial_tcp(const InterruptCheck& check, const PrintLine& print) {
    if (!tcp_use) return;
    // Tested before any socket exists, and it makes the later cast to 16 bits lossless. Port 0
    // passes and lets the system choose a free port.
    if (port < 0 || port > 65535) throw std::invalid_argument("port must be 0-65535.");
    const in_addr addr = resolve(host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw OsError::from_errno(errno);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = addr;
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw OsError::from_errno(err);
    }
    // A listener of an earlier call (at another port) goes: this one takes its place.
    const int old_server = server_fd_.exchange(fd);
    // Reached only after bind and listen have succeeded, so a failed second call leaves the
    // earlier listener open.
    if (old_server >= 0) ::close(old_server);
    try {
        listen_and_accept(fd, check, print);
    } catch (...) {
        // Nothing of this call stays open: the port is free again and an accepted viewer sees
        // the end of the stream; the attributes of the call are absent, as before it.
        const int client = client_fd_.load();
        // The flag spares a viewer accepted by an earlier call when this call fails before
        // accepting its own.
        if (client >= 0 && accepted_now_) {
            ::close(client);
            client_fd_.store(kNone);
            has_head_ = false;
        }
        ::close(fd);
        server_fd_.store(kNone);
        throw;
    }
}

void TcpRender::listen_and_accept(int fd, const InterruptCheck& check, const PrintLine& print) {
    accepted_now_ = false;
    const auto say = [&print](const std::string& line) {
        if (print) {
            print(line);
        } else {
            std::cout << line << std::endl;
        }
    };
    say("-----1----");
    int client = -1;
    sockaddr_in peer{};
    // Accept is tried before waiting, and again after each wait, since readiness may have gone by
    // then. ECONNABORTED means the peer gave up while queued, so the wait goes on for another one.
    for (;;) {
        socklen_t len = sizeof peer;
        client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) break;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
            wait_for(fd, POLLIN, check);
            continue;
        }
        throw OsError::from_errno(errno);
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    peer_ = {text, ntohs(peer.sin_port)};
    const int old_client = client_fd_.exchange(client);
    if (old_client >= 0) ::close(old_client);
    accepted_now_ = true;
    // Lets close() work again when the object is reopened after an earlier close.
    closed_ = false;
    say("-----2----");
    say(address_text(peer_));
    head.assign(kHead);
    has_head_ = true;
    // log_ZUV is read from the shared configuration now, unlike tcp_use, which was copied at
    // construction. When it is set, the head is still built and _send_head() can send it later.
    if (!initial_data->log_ZUV) _send_head(check);
}

void TcpRender::_send_head(const InterruptCheck& check) {
    if (!has_client_socket()) no_connection();
    if (!has_head_) throw AttributeError("'TcpRender' object has no attribute 'head'");
    send_text(head, check);
}

void TcpRender::send_text(std::string_view text, const InterruptCheck& check) {
    const int fd = client_fd_.load();
    if (fd == kNone) no_connection();
    if (fd < 0) throw OsError::from_errno(EBADF);
    // Each pass drops what the kernel took: if 200 of the 358 head bytes go out, the next send
    // starts at byte 200 with 158 left. Empty text sends nothing but still needs an open
    // connection.
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_for(fd, POLLOUT, check);
            continue;
        }
        throw OsError::from_errno(errno);
    }
}

void TcpRender::append_render_frame(std::string& out, const CombatEnv& env) {
    const World& w = world_of(env);
    // Ticks become time at 0.01 each: a time_count of 250 is stamped 2.5.
    acmi::append_acmi_frame(out, w, 0.01 * double(env.time_count), live_style(env));
}

void TcpRender::append_zuv_frame(std::string& out, const CombatEnv& env) {
    const World& w = world_of(env);
    acmi::append_zuv_frame(out, w, 0.01 * double(env.time_count), live_style(env));
}

void TcpRender::send_data_render(const CombatEnv& env, const InterruptCheck& check) {
    // Clearing keeps the capacity for the next frame. Both frame senders share this buffer, so
    // their calls on one object must not overlap.
    frame_.clear();
    append_render_frame(frame_, env);
    send_text(frame_, check);
}

void TcpRender::send_data_ZUV(const CombatEnv& env, const InterruptCheck& check) {
    frame_.clear();
    append_zuv_frame(frame_, env);
    send_text(frame_, check);
}

// Values go by position: 0 to 4 are blue, 5 to 9 red, so values[5] follows ",Red_Score=". They are
// inserted as given, without escaping.
std::string TcpRender::end_line(char winner, const std::array<std::string, 10>& values) {
    static constexpr const char* kFields[10] = {
        ",Blue_Score=", ",Blue_Fighters=", ",Blue_Time=", ",Blue_Bloods=", ",Blue_Missiles=",
        ",Red_Score=",  ",Red_Fighters=",  ",Red_Time=",  ",Red_Bloods=",  ",Red_Missiles="};
    std::string line = "End,Winner=";
    line += winner;
    for (int i = 0; i < 10; ++i) {
        line += kFields[i];
        line += values[static_cast<std::size_t>(i)];
    }
    return line;
}

void TcpRender::send_end_data(char winner, const std::array<std::string, 10>& values,
                              const InterruptCheck& check) {
    send_text(end_line(winner, values), check);
}

void TcpRender::close() {
    if (closed_) return;
    // When this throws, a listener that is already open stays open.
    if (!has_client_socket()) no_connection();
    close_quietly();
}

void TcpRender::close_quietly() noexcept {
    if (closed_) return;
    const int client = client_fd_.load();
    if (client >= 0) {
        // The end of the stream first, then the viewer's unread input, so that the close sends
        // no reset that could destroy what is still in flight.
        ::shutdown(client, SHUT_WR);
        char buf[4096];
        std::size_t total = 0;
        // The limit is tested before each read, so the total can pass it by less than one buffer.
        // An empty queue, the peer's end of stream or an error other than EINTR ends the loop.
        while (total < kDiscardBytes) {
            const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(client);
        // Storing -1 rather than kNone keeps the connection "present", so a later send reports
        // EBADF instead of a missing attribute.
        client_fd_.store(-1);
    }
    const int server = server_fd_.load();
    if (server >= 0) {
        ::close(server);
        server_fd_.store(-1);
    }
    // Closed only once there was a viewer: after an interrupted accept the destructor closes
    // the listener alone, and close() reports the missing connection.
    if (client != kNone) closed_ = true;
}

void TcpRender::close_all() {
    // Held for the whole loop, so no listed object can finish its destructor meanwhile.
    // close_quietly() must therefore never take this mutex.
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (TcpRender* r : registry()) {
        // Objects without a viewer are passed over, their listeners included; ones already closed
        // return at once.
        if (r->has_client_socket()) r->close_quietly();
    }
}

}  // namespace skyrook
