// The agent link: a TCP server on the loopback interface for four outside agents, one
// connection per fighter (accepted in the order Blue_0, Blue_1, Red_0, Red_1), each with a
// reader thread that receives the agent's commands into a queue, and a per-step send of the four
// observation messages in parallel.
//
// Threads and ownership. Every socket, queue and reader is held through shared_ptr by whoever
// uses it (the gate, the connection records, the running threads), so a dropped AgentGate never
// leaves a running thread with freed memory; the sockets of a served gate are never closed:
// they live until the process ends, and so do the reader threads (detached, never joined:
// process exit waits for no agent). A gate whose constructor fails or is interrupted leaves
// nothing open: its listener and the connections it accepted are closed on the way out, so
// the port can be bound again at once and its agents see the end of the stream. The reader
// threads touch no Python object and no static object; they report their own failure on
// standard error, naming their slot.
//
// Invariants.
//  - One receive of at most 1024 bytes is one queue item (the protocol has no framing), with one
//    mend: a character that the end of a receive cuts goes whole to the next item (its first
//    bytes are held back and lead the next receive), so valid UTF-8 is never refused for where
//    the receives fall; a receive that ends on a whole character is its item as it came. A
//    stream that ends inside a character, or a held-back start followed by a byte that cannot
//    continue it, is refused as bytes that are not UTF-8.
//  - A queue holds at most kQueueCapacity texts; a full queue pauses its reader, so TCP flow
//    control holds back a flooding agent and nothing received is dropped.
//  - The end of a reader is sticky: after the texts received before it, every take gets the end
//    (the empty text for an orderly close, or the reader's error) at once, on every call.
//  - Sends complete partial writes, retry on EINTR and never raise SIGPIPE (MSG_NOSIGNAL); one
//    connection is never written by two threads at once, and a message once begun is finished
//    before another one's bytes go out (the right to send is handed on with the message).
//  - Every blocking wait of the caller's thread (accept, a take, the writers' completion) wakes
//    at least every kPollMillis to run the caller's interrupt check, which may throw (the Python
//    face raises KeyboardInterrupt there); an interrupted send leaves its writers to finish on
//    their own, with shared ownership of what they use.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace skyrook::link {

constexpr std::size_t kRecvBytes = 1024;
constexpr std::size_t kQueueCapacity = 1024;
constexpr int kPollMillis = 50;
constexpr int kListenBacklog = 10;
constexpr long kDefaultPort = 42674;
// The error of a send whose writer thread could not be started (not an errno).
constexpr int kNoWriterThread = -1;

// Runs between waits of the caller's thread; throws to abandon the wait.
using InterruptCheck = std::function<void()>;

// A socket file descriptor, never closed unless it was made to be dropped: then it is shut
// (both ways: a reader waiting on it wakes to the end of the stream) by drop() and closed when
// its last holder lets it go, until keep() makes it a socket that is never closed.
class Socket {
public:
    explicit Socket(int fd, bool close_when_released = false)
        : fd_(fd), close_when_released_(close_when_released) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void keep() { close_when_released_ = false; }
    // Ends the connection now (shutdown of both directions); the descriptor goes with the last
    // holder. For a socket that keep() has not made permanent.
    void drop();

    int fileno() const { return fd_; }
    // Local and peer address as (dotted IPv4 text, port); OsError when the call fails.
    std::pair<std::string, int> getsockname() const;
    std::pair<std::string, int> getpeername() const;

    // Sends all of `data` (MSG_NOSIGNAL, partial writes completed, EINTR retried); OsError on
    // failure. Holds the right to send meanwhile (below). With a `check`, every wait (for the
    // right, for room in a full socket) is a series of polls of kPollMillis that run it (it may
    // throw: the rest of the message is not sent).
    void send_all(const char* data, std::size_t size, const InterruptCheck& check = {});

    // The right to send on this socket: one holder at a time, so that the bytes of two messages
    // never mix. It may be handed from thread to thread: a message begun on one thread is
    // finished on another before any other message goes out.
    bool try_take_send();
    void take_send(const InterruptCheck& check = {});
    void give_send();
    // With the right held: all of `data`, as send_all.
    void send_held(const char* data, std::size_t size, const InterruptCheck& check = {});
    // With the right held: what the socket takes without waiting; `sent` grows by what went
    // out. Returns 0 when all of it went, EAGAIN when the rest must wait, else the errno of the
    // failure.
    int send_now(const char* data, std::size_t size, std::size_t& sent);

private:
    int fd_;
    bool close_when_released_;
    std::mutex send_mu_;
    std::condition_variable send_cv_;
    bool sending_ = false;
};

// What a take from a reader's queue gives.
struct RecvItem {
    enum Kind {
        Text,        // `data` is a received text (valid UTF-8)
        End,         // the agent closed its end: the empty text
        OsFailure,   // the receive failed with `err`
        BadUtf8,     // `data` holds the received bytes that are not UTF-8
        Internal,    // the reader failed otherwise; `data` says how
    };
    Kind kind = Text;
    std::string data;
    int err = 0;

    bool is_end() const { return kind != Text; }
};

// The bounded first-in first-out queue of one connection: one producer (its reader), one
// consumer (the caller's thread), with a sticky end.
class RecvQueue {
public:
    explicit RecvQueue(std::size_t capacity = kQueueCapacity) : capacity_(capacity) {}

    // Producer: appends a text, waiting while the queue is full. Returns false when the queue
    // has been ended (nothing to do any more).
    bool put(std::string text);
    // Producer: ends the queue with `item` (an end kind). Later ends are ignored.
    void finish(RecvItem item);

    // Consumer: the oldest text, or the end once the texts are used up (the end stays). Waits
    // while empty: for ever (timeout_ms < 0) or up to timeout_ms; false on timeout. `check`
    // runs between short waits and may throw.
    bool take(RecvItem& out, long timeout_ms = -1, const InterruptCheck& check = {});

    // Texts waiting, plus one for an end that has been reached and not yet passed.
    std::size_t qsize() const;
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<std::string> texts_;
    std::optional<RecvItem> end_;
};

// The reader of one connection: receives up to kRecvBytes at a time, checks UTF-8, one queue
// item per receive (a cut-off last character held back for the next), until the end of the
// stream or an error.
class ServerReadThread : public std::enable_shared_from_this<ServerReadThread> {
public:
    explicit ServerReadThread(std::shared_ptr<Socket> conn);

    std::shared_ptr<Socket> conn;
    std::shared_ptr<RecvQueue> recv_data_que;
    std::string name;  // the slot, in reports ("Blue_0"); the gate sets it

    // Starts the reader on its own detached thread; a second start is refused (std::logic_error).
    void start();
    // The reader's loop on the calling thread (waking every kPollMillis for `check`), for a
    // reader that was not started; std::logic_error when it was.
    void run(const InterruptCheck& check = {});
    bool is_alive() const { return alive_.load(); }

private:
    void loop(const InterruptCheck& check);
    void report(const std::string& what) const;
    std::atomic<bool> started_{false};
    std::atomic<bool> alive_{false};
};

// One accepted agent connection.
class TCPThread {
public:
    TCPThread(std::shared_ptr<Socket> conn, std::pair<std::string, int> address);

    std::shared_ptr<Socket> conn;
    std::pair<std::string, int> address;
    std::shared_ptr<ServerReadThread> read_thread;

    void listen_start() { read_thread->start(); }
    // Sends one observation message; OsError when the send fails.
    void write(const std::string& message, const InterruptCheck& check = {}) {
        conn->send_all(message.data(), message.size(), check);
    }
};

// The server. The constructor binds 127.0.0.1:port (SO_REUSEADDR, so that connections of an
// earlier run left in TIME_WAIT do not hold the port), listens with a backlog of 10, and
// accepts four connections, printing its progress through `print` (one call per line, without
// the line end); then it starts the four readers in slot order. When anything in it fails or
// is interrupted (a hook that throws), the listener and every connection accepted so far are
// closed before the error leaves.
class AgentGate {
public:
    struct Hooks {
        std::function<void(const std::string&)> print;  // one console line
        InterruptCheck check;                           // between waits of accept
    };

    AgentGate(long port, const Hooks& hooks);

    int client_num = 4;
    int client_num_conn = 0;
    std::shared_ptr<Socket> server_socket;
    std::shared_ptr<TCPThread> Blue_0, Blue_1, Red_0, Red_1;

    static constexpr std::array<const char*, 4> slot_names{"Blue_0", "Blue_1", "Red_0", "Red_1"};
    std::array<std::shared_ptr<TCPThread>, 4> slots() const { return {Blue_0, Blue_1, Red_0, Red_1}; }
    std::shared_ptr<TCPThread>& slot(int i);

    // Sends messages[i] on connection i and waits until all are done. What a socket takes at
    // once goes from the calling thread; the rest of a message that must wait goes on a writer
    // thread of its own, so no connection waits for another. Returns, per connection, 0, the
    // errno of its failed send or kNoWriterThread; a connection given no message (nullopt)
    // sends nothing and reports 0. `check` runs between waits; if it throws, the writers are
    // left to finish on their own.
    static std::array<int, 4> send_parallel(const std::array<std::shared_ptr<TCPThread>, 4>& conns,
                                            std::array<std::optional<std::string>, 4> messages,
                                            const InterruptCheck& check = {});

    // The console texts.
    static std::string start_text();   // the line after the empty line
    static std::string connection_text(const std::pair<std::string, int>& address, int count,
                                       int total);
    static std::string banner_text();
};

// The Python class name of the OSError an errno maps to ("ConnectionResetError"), for reports
// written where no interpreter may be used.
const char* os_error_name(int err);

}  // namespace skyrook::link
