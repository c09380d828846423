// The live view: a TCP server that accepts one viewer (normally Tacview) and streams it the
// engagement, one frame per environment step.
//
// Life: constructed (port, configuration, the tcp_use copy; nothing opened) -> _initial_tcp():
// with the tcp_use copy false it returns at once; else it listens on `host`:`port` (backlog
// 128, SO_REUSEADDR so that connections of an earlier run in TIME_WAIT do not hold the port),
// prints "-----1----", accepts one viewer, prints "-----2----" and the viewer's address as
// "('127.0.0.1', 50514)", builds the 358-byte head (telemetry handshake and ACMI 2.2 header)
// and sends it unless the configuration's log_ZUV is set at that moment ->
// frames (send_data_render: live ACMI; send_data_ZUV: live ZUV) and the end-of-match line ->
// close(). An _initial_tcp that fails or is interrupted once it listens (the check or the
// print throws, the accept or the head send fails) closes its listener and the viewer it
// accepted before the error leaves: the port is free at once, and the listener, the viewer
// connection and the head are absent again.
//
// Host: the loopback interface by default; "" or "0.0.0.0" binds every IPv4 interface, so
// that a viewer on another machine can connect; any other dotted address binds that interface.
//
// Invariants:
//  - Nothing is read from the viewer before close(), which reads once, a bounded non-blocking
//    discard of what the viewer sent, so that the close does not reset the connection.
//  - No further viewer is accepted; later connection attempts wait in the listener's backlog.
//  - Every text goes out whole: sends complete partial writes, retry on EINTR and never raise
//    SIGPIPE (MSG_NOSIGNAL); a viewer that has gone gives OsError (EPIPE, ECONNRESET).
//  - Every blocking wait (accept, a send the viewer does not take) wakes at least every
//    kPollMillis to run the caller's interrupt check, which may throw to give the wait up.
//  - A send without a viewer connection throws AttributeError naming new_client_socket and
//    sends nothing; after close() a send throws OsError (EBADF).
//  - close(): AttributeError before any connection; else shuts the sending side, discards the
//    viewer's input, closes the viewer connection, then the listener; a second call does
//    nothing and no descriptor is ever closed twice. The destructor and close_all() (interpreter
//    exit) close the same way.
//  - The frame builders touch no Python object and no socket: they can run with the Python
//    interpreter's lock held while the sends run without it (python/include/viewlink_py.h
//    does so for the Python faces; a C++ caller without Python calls send_data_render and
//    send_data_ZUV directly).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "config/ScenarioCfg.h"

namespace skyrook {

class CombatEnv;

class TcpRender {
public:
    // Runs between short waits; throws to give the wait up (Ctrl-C from the Python face).
    using InterruptCheck = std::function<void()>;
    // Writes one console line (the Python face writes through sys.stdout and flushes).
    using PrintLine = std::function<void(const std::string&)>;

    static constexpr int kBacklog = 128;
    static constexpr int kPollMillis = 50;
    static constexpr std::size_t kDiscardBytes = 1 << 20;  // the most close() reads
    static constexpr const char* kLoopback = "127.0.0.1";
    // The handshake (pieces 1-4, 60 bytes, the NUL last) and the ACMI 2.2 header: 358 bytes.
    static std::string_view head_text();

    long port;
    std::shared_ptr<InitialData> initial_data;
    bool tcp_use;
    std::string host;
    std::string head;  // built by _initial_tcp (has_head())

    TcpRender(long port, std::shared_ptr<InitialData> initial_data, std::string host = kLoopback);
    ~TcpRender();
    TcpRender(const TcpRender&) = delete;
    TcpRender& operator=(const TcpRender&) = delete;

    // Which of the attributes of _initial_tcp exist: the listener from its creation on, the
    // viewer connection and the head once a viewer is accepted. They stay after close().
    bool has_server_socket() const { return server_fd_.load() != kNone; }
    bool has_client_socket() const { return client_fd_.load() != kNone; }
    bool has_head() const { return has_head_; }
    bool closed() const { return closed_; }
    // The descriptors (-1 once closed), for fileno() and the address queries.
    int server_fd() const { return server_fd_.load(); }
    int client_fd() const { return client_fd_.load(); }
    // The viewer's address as accepted: dotted IPv4 text and port.
    const std::pair<std::string, int>& peer() const { return peer_; }
    // "('127.0.0.1', 50514)".
    static std::string address_text(const std::pair<std::string, int>& a);
    // The local (or, with `peer`, the remote) address of a socket: dotted IPv4 text and port;
    // OsError when the system refuses (a closed descriptor: EBADF).
    static std::pair<std::string, int> socket_name(int fd, bool peer);

    // OsError for a failed socket call, std::invalid_argument for a port outside 0-65535,
    // whatever `check` or `print` throws; after any of them this call has left nothing open.
    void _initial_tcp(const InterruptCheck& check = {}, const PrintLine& print = {});
    void _send_head(const InterruptCheck& check = {});
    void close();

    // One frame per call, built whole and sent in one piece. AttributeError for an environment
    // without world or initial_data (nothing sent).
    void send_data_render(const CombatEnv& env, const InterruptCheck& check = {});
    void send_data_ZUV(const CombatEnv& env, const InterruptCheck& check = {});
    // The end-of-match line from its winner code ('0', '1', '2') and the ten value texts in the
    // order of the line, sent without a line end.
    void send_end_data(char winner, const std::array<std::string, 10>& values,
                       const InterruptCheck& check = {});

    // The frames and the end line alone (no socket), for the Python face, tests and benchmarks.
    static void append_render_frame(std::string& out, const CombatEnv& env);
    static void append_zuv_frame(std::string& out, const CombatEnv& env);
    static std::string end_line(char winner, const std::array<std::string, 10>& values);

    // Sends `text` whole on the viewer connection (the send path of every operation).
    void send_text(std::string_view text, const InterruptCheck& check = {});

    // Closes every streamer of the process (interpreter exit); errors are swallowed.
    static void close_all();

private:
    static constexpr int kNone = -2;  // the attribute does not exist; -1: closed
    std::atomic<int> server_fd_{kNone};
    std::atomic<int> client_fd_{kNone};
    std::pair<std::string, int> peer_;
    bool has_head_ = false;
    bool closed_ = false;
    bool accepted_now_ = false;  // the viewer connection is the current _initial_tcp's
    std::string frame_;  // reused frame buffer

    void listen_and_accept(int fd, const InterruptCheck& check, const PrintLine& print);

    void close_quietly() noexcept;
};

}  // namespace skyrook
