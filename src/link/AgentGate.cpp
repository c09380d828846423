#include "link/AgentGate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/console.h"
#include "link/CommandText.h"

namespace skyrook::link {

namespace {

// The port is stored in network byte order, so ntohs is needed: 42674 is 0xA6B2 and lies in memory
// as A6 B2, which a little-endian host would otherwise read as 0xB2A6.
std::pair<std::string, int> address_of(const sockaddr_in& a) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return {buf, int(ntohs(a.sin_port))};
}

[[noreturn]] void throw_os(int err, const char* call) {
    (void)call;  // the errno alone, as the socket module reports it
    throw OsError::from_errno(err);
}

// Waits until `fd` is readable, running `check` every kPollMillis; EINTR counts as a wake.
void wait_readable(int fd, const InterruptCheck& check) {
    // Hang-up and error conditions also make poll return above zero, so a dead connection leaves
    // this loop and the recv or accept that follows reports it. The check runs only after a
    // timeout or a signal; a descriptor that is already readable returns without it.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollMillis);
        if (r > 0) return;
        if (r < 0 && errno != EINTR) throw_os(errno, "poll");
        if (check) check();
    }
}

}  // namespace

const char* os_error_name(int err) {
    switch (err) {
        case ECONNRESET: return "ConnectionResetError";
        case ECONNABORTED: return "ConnectionAbortedError";
        case ECONNREFUSED: return "ConnectionRefusedError";
        case EPIPE: return "BrokenPipeError";
        case ETIMEDOUT: return "TimeoutError";
        default: return "OSError";
    }
}

// ---------------------------------------------------------------------------------------------
// Socket

Socket::~Socket() {
    if (close_when_released_ && fd_ >= 0) ::close(fd_);
}

void Socket::drop() {
    // Shutdown rather than close, because a reader may still be using fd_. The descriptor number
    // stays taken until the last holder goes, so the kernel cannot give it to another file while
    // that reader still calls recv on it.
    if (close_when_released_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::pair<std::string, int> Socket::getsockname() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw_os(errno, "getsockname");
    return address_of(a);
}

std::pair<std::string, int> Socket::getpeername() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw_os(errno, "getpeername");
    return address_of(a);
}

bool Socket::try_take_send() {
    std::lock_guard<std::mutex> lock(send_mu_);
    if (sending_) return false;
    sending_ = true;
    return true;
}

void Socket::take_send(const InterruptCheck& check) {
    std::unique_lock<std::mutex> lock(send_mu_);
    while (sending_) {
        // The loop tests sending_ again after each wake, since a wake may be a timeout, spurious,
        // or come after another thread has already taken the right.
        send_cv_.wait_for(lock, std::chrono::milliseconds(kPollMillis));
        if (sending_ && check) {
            // The check runs unlocked so that the holder can call give_send meanwhile. If it
            // throws, the right has not been taken and there is nothing to give back.
            lock.unlock();
            check();
            lock.lock();
        }
    }
    sending_ = true;
}

void Socket::give_send() {
    {
        std::lock_guard<std::mutex> lock(send_mu_);
        sending_ = false;
    }
    // One wake is enough, because only one waiter can take the right. Notifying after the inner
    // scope has released the mutex lets that waiter lock it at once.
    send_cv_.notify_one();
}

void Socket::send_all(const char* data, std::size_t size, const InterruptCheck& check) {
    take_send(check);
    // Declared after take_send has returned, so a check that throws while waiting for the right
    // does not give back a right that another thread holds.
    struct Give {
        Socket* s;
        ~Give() { s->give_send(); }
    } give{this};
    send_held(data, size, check);
}

// Resumes at the first unsent byte after each partial send: if 6 of 10 bytes go out, the next call
// starts at offset 6 with 4 left. Without a check, the waiting happens inside send itself.
void Socket::send_held(const char* data, std::size_t size, const InterruptCheck& check) {
    std::size_t done = 0;
    while (done < size) {
        // With a check the send never blocks: a full socket is waited on in short polls.
        const ssize_t n = ::send(fd_, data + done, size - done,
                                 check ? (MSG_NOSIGNAL | MSG_DONTWAIT) : MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (check && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                const int r = ::poll(&p, 1, kPollMillis);
                if (r < 0 && errno != EINTR) throw_os(errno, "poll");
                // Zero is a timeout and a negative result here is EINTR; both run the check. A
                // positive result goes straight back to send, which either makes progress or
                // reports the socket's error.
                if (r <= 0) check();
                continue;
            }
            throw_os(errno, "send");
        }
        done += std::size_t(n);
    }
}

// The count in sent is both input and output, so on EAGAIN the caller knows exactly which prefix
// has gone and can pass on the rest. Failures are returned rather than thrown, which lets
// send_parallel record one and carry on with the other connections.
int Socket::send_now(const char* data, std::size_t size, std::size_t& sent) {
    while (sent < size) {
        const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return EAGAIN;
            return errno;
        }
        sent += std::size_t(n);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// RecvQueue

bool RecvQueue::put(std::string text) {
    std::unique_lock<std::mutex> lock(mu_);
    // The end is part of the condition so that finish can release a producer stuck on a full
    // queue. Once ended, the text is refused even if there is room.
    not_full_.wait(lock, [&] { return texts_.size() < capacity_ || end_; });
    if (end_) return false;
    texts_.push_back(std::move(text));
    not_empty_.notify_one();
    return true;
}

void RecvQueue::finish(RecvItem item) {
    std::lock_guard<std::mutex> lock(mu_);
    // The first end wins, so a later failure cannot hide the original cause from the consumer.
    if (end_) return;
    end_ = std::move(item);
    not_empty_.notify_all();
    not_full_.notify_all();
}

bool RecvQueue::take(RecvItem& out, long timeout_ms, const InterruptCheck& check) {
    using clock = std::chrono::steady_clock;
    // Fixed once, so that wakes and checks do not stretch the timeout. A negative timeout gives a
    // deadline that is never consulted below.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        // Texts are tested before the end, so everything received before a failure is still
        // delivered first.
        if (!texts_.empty()) {
            out = RecvItem{RecvItem::Text, std::move(texts_.front()), 0};
            texts_.pop_front();
            not_full_.notify_one();
            return true;
        }
        if (end_) {
            // Copied, not moved, because every later take must find the same end here.
            out = *end_;
            return true;
        }
        auto wake = clock::now() + std::chrono::milliseconds(kPollMillis);
        if (timeout_ms >= 0) {
            // Tested after the queue, so a timeout of 0 still takes an item that is ready. With
            // 120 ms and no arrivals, the waits last about 50, 50 and 20 ms, and then false is
            // returned.
            if (clock::now() >= deadline) return false;
            wake = std::min(wake, deadline);
        }
        not_empty_.wait_until(lock, wake);
        // Skipped when something has arrived, so that it is handed over first. The mutex is
        // released for the check, which lets the reader add items; the loop then looks at the
        // queue again.
        if (check && texts_.empty() && !end_) {
            lock.unlock();
            check();  // may throw: nothing is taken
            lock.lock();
        }
    }
}

std::size_t RecvQueue::qsize() const {
    std::lock_guard<std::mutex> lock(mu_);
    // The end is not removed by a take, so it keeps counting: three texts and an end give 4, and
    // after those texts are taken the size stays at 1.
    return texts_.size() + (end_ ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// ServerReadThread

ServerReadThread::ServerReadThread(std::shared_ptr<Socket> c)
    : conn(std::move(c)), recv_data_que(std::make_shared<RecvQueue>()) {}

void ServerReadThread::start() {
    // The exchange tests and sets in one step, so of two racing calls to start or run just one
    // goes on. The flag is not reset, so a reader cannot be run again after it ends.
    if (started_.exchange(true)) throw std::logic_error("threads can only be started once");
    // Set before the thread exists; set afterwards, it could overwrite the false of a reader that
    // had already finished.
    alive_ = true;
    try {
        // The thread owns the reader (and through it the socket and the queue) while it runs.
        std::thread([self = shared_from_this()] {
            try {
                // The empty check makes the loop block directly in recv and keeps it from
                // rethrowing the failures it has caught.
                self->loop({});
            } catch (...) {
                // loop() ends its slot and reports every failure itself; nothing may leave the
                // thread (that would be std::terminate), not even a failed report.
                self->alive_ = false;
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the slot ends at once, so that a take never waits for a reader
        // that does not exist.
        alive_ = false;
        recv_data_que->finish(RecvItem{RecvItem::Internal, "can't start new thread", 0});
        throw std::runtime_error("can't start new thread");
    }
}

void ServerReadThread::run(const InterruptCheck& check) {
    if (started_.exchange(true)) throw std::logic_error("the reader already runs");
    alive_ = true;
    loop(check);
}

void ServerReadThread::report(const std::string& what) const {
    // Straight to the file descriptor: no stream object that process exit may have destroyed.
    const std::string line = "Exception in thread " + (name.empty() ? std::string("reader") : name) +
                             " (ServerReadThread):\n" + what + "\n";
    write_stderr_fd(line);
}

void ServerReadThread::loop(const InterruptCheck& check) {
    RecvQueue& q = *recv_data_que;
    // Refuses `bytes` (not UTF-8) as the end of the slot.
    const auto refuse = [&](std::string bytes, const Utf8Fault& fault) {
        const std::string msg = utf8_fault_message(bytes, fault);
        q.finish(RecvItem{RecvItem::BadUtf8, std::move(bytes), 0});
        report("UnicodeDecodeError: " + msg);
    };
    try {
        char buf[kRecvBytes];
        // The first bytes of a character that the last receive cut off (at most 3): they lead
        // the next receive's bytes.
        std::string carry;
        for (;;) {
            if (check) wait_readable(conn->fileno(), check);
            const ssize_t n = ::recv(conn->fileno(), buf, sizeof buf, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                q.finish(RecvItem{RecvItem::OsFailure, {}, err});
                report(std::string(os_error_name(err)) + ": [Errno " + std::to_string(err) + "] " +
                       std::strerror(err));
                break;
            }
            if (n == 0) {
                Utf8Fault fault;
                if (!carry.empty() && !utf8_valid(carry, &fault)) {
                    refuse(std::move(carry), fault);  // the stream ended inside a character
                } else {
                    q.finish(RecvItem{RecvItem::End, {}, 0});
                }
                break;
            }
            std::string bytes = std::move(carry);
            carry.clear();
            bytes.append(buf, std::size_t(n));
            Utf8Fault fault;
            if (!utf8_valid(bytes, &fault)) {
                if (!fault.cut) {
                    refuse(std::move(bytes), fault);
                    break;
                }
                carry.assign(bytes, fault.start, std::string::npos);
                bytes.resize(fault.start);
                // A receive that holds no whole character gives no text: its bytes go on.
                if (bytes.empty()) continue;
            }
            if (!q.put(std::move(bytes))) break;
        }
    } catch (const std::exception& e) {
        q.finish(RecvItem{RecvItem::Internal, e.what(), 0});
        report(std::string("RuntimeError: ") + e.what());
        alive_ = false;
        if (check) throw;  // the caller's interrupt
        return;
    } catch (...) {
        q.finish(RecvItem{RecvItem::Internal, "unknown failure", 0});
        report("RuntimeError: unknown failure");
        alive_ = false;
        if (check) throw;
        return;
    }
    alive_ = false;
}

// ---------------------------------------------------------------------------------------------
// TCPThread

TCPThread::TCPThread(std::shared_ptr<Socket> c, std::pair<std::string, int> addr)
    : conn(std::move(c)), address(std::move(addr)),
      read_thread(std::make_shared<ServerReadThread>(conn)) {}

// ---------------------------------------------------------------------------------------------
// AgentGate

std::string AgentGate::start_text() { return "服务端已开始监听，正在等待客户端连接..."; }

std::string AgentGate::connection_text(const std::pair<std::string, int>& address, int count,
                                       int total) {
    return "接收到了客户端的连接，客户端的信息：('" + address.first + "', " +
           std::to_string(address.second) + "), 已连接的客户端数量：" + std::to_string(count) +
           " / " + std::to_string(total);
}

std::string AgentGate::banner_text() {
    std::string dashes;
    for (int i = 0; i < 18; ++i) dashes += "\u2014";
    return " " + dashes + " listen_start " + dashes + " ";
}

// Returns a reference so that the constructor can fill the slot, whereas slots() gives copies of
// the pointers. The order here must match slots() and slot_names.
std::shared_ptr<TCPThread>& AgentGate::slot(int i) {
    switch (i) {
        case 0: return Blue_0;
        case 1: return Blue_1;
        case 2: return Red_0;
        case 3: return Red_1;
        default: throw std::out_of_range("no such slot");
    }
}

AgentGate::AgentGate(long port, const Hooks& hooks) {
    // Checked before the cast to uint16_t below, which would wrap 65536 to 0 and make the system
    // choose a port.
    if (port < 0 || port > 65535) throw std::out_of_range("bind(): port must be 0-65535.");
    client_num = 4;
    client_num_conn = 0;
    // Every socket made here closes when its holders let go, until the gate serves: an error or
    // an interrupt on the way leaves neither the port bound nor an agent connected.
    try {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw_os(errno, "socket");
        // Wrapped at once, so that every throw from here on releases the descriptor.
        server_socket = std::make_shared<Socket>(fd, true);
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw_os(errno, "setsockopt");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw_os(errno, "bind");
        if (::listen(fd, kListenBacklog) != 0) throw_os(errno, "listen");
        if (hooks.print) {
            hooks.print("");
            hooks.print(start_text());
        }
        while (client_num_conn < client_num) {
            wait_readable(fd, hooks.check);
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (c < 0) {
                // A connection that went away before it was taken, or a signal: wait again.
                if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
                throw_os(errno, "accept");
            }
            auto conn = std::make_shared<Socket>(c, true);
            const auto address = address_of(peer);
            // Printed before the slot is filled, hence the added 1. If print throws, conn is the
            // sole holder and closes the connection as it unwinds.
            if (hooks.print) hooks.print(connection_text(address, client_num_conn + 1, client_num));
            auto t = std::make_shared<TCPThread>(conn, address);
            // Set before the reader starts, because its thread reads the name without a lock.
            t->read_thread->name = slot_names[std::size_t(client_num_conn)];
            slot(client_num_conn) = std::move(t);
            ++client_num_conn;
        }
        if (hooks.print) hooks.print(banner_text());
        // Bytes that agents send before this point wait in the kernel's socket buffers.
        for (auto& t : slots()) t->listen_start();
    } catch (...) {
        // Readers already started (a later one could not be) see the end of their streams and
        // let their sockets go; the rest closes as the members go.
        for (auto& t : slots())
            if (t) t->conn->drop();
        throw;
    }
    // Nothing may be made permanent earlier, because the cleanup above relies on drop and on
    // closing at release, and both do nothing after keep.
    server_socket->keep();
    for (auto& t : slots()) t->conn->keep();
}

std::array<int, 4> AgentGate::send_parallel(const std::array<std::shared_ptr<TCPThread>, 4>& conns,
                                            std::array<std::optional<std::string>, 4> messages,
                                            const InterruptCheck& check) {
    // Shared with the writers, which may outlive an interrupted wait.
    struct State {
        std::mutex mu;
        std::condition_variable done_cv;
        int pending = 0;
        std::array<int, 4> errs{};
    };
    auto st = std::make_shared<State>();
    std::array<std::thread, 4> writers;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!messages[i] || !conns[i]) continue;
        Socket& sock = *conns[i]->conn;
        // What the socket takes at once goes now; a writer finishes the rest, holding the right
        // to send that it is handed. A socket still busy with an earlier message (an
        // interrupted send) gets a writer that waits for its turn.
        const bool held = sock.try_take_send();
        if (held) {
            std::size_t sent = 0;
            const int now = sock.send_now(messages[i]->data(), messages[i]->size(), sent);
            if (now != EAGAIN) {
                sock.give_send();
                // Written without the lock: no writer is started for this index, and the other
                // writers touch only their own elements.
                st->errs[i] = now;
                continue;
            }
            // Leaves just the unsent tail for the writer: if 3000 of 5000 bytes went out, the
            // writer gets the last 2000.
            messages[i]->erase(0, sent);
        }
        {
            std::lock_guard<std::mutex> lock(st->mu);
            // Counted before the thread starts; otherwise a fast writer could lower the count
            // before it was raised, and the wait below could miss it.
            ++st->pending;
        }
        try {
            // The captured conn keeps the socket alive and the moved message belongs to the
            // writer, so neither depends on this call still being active.
            writers[i] = std::thread([st, i, held, conn = conns[i], msg = std::move(*messages[i])] {
                int err = 0;
                try {
                    if (held) {
                        struct Give {
                            Socket& s;
                            ~Give() { s.give_send(); }
                        } give{*conn->conn};
                        // No check is passed, because it belongs to the caller's thread; the
                        // writer simply blocks until the socket takes everything.
                        conn->conn->send_held(msg.data(), msg.size());
                    } else {
                        conn->write(msg);
                    }
                } catch (const OsError& e) {
                    err = e.err;
                } catch (...) {
                    err = EIO;
                }
                // By now the right to send has been given back, so once the caller sees this
                // writer done, the next message need not wait for it.
                std::lock_guard<std::mutex> lock(st->mu);
                st->errs[i] = err;
                if (--st->pending == 0) st->done_cv.notify_all();
            });
        } catch (const std::system_error&) {
            // No writer to be had: this message is the failed one, the others go on.
            if (held) sock.give_send();
            std::lock_guard<std::mutex> lock(st->mu);
            st->errs[i] = kNoWriterThread;
            --st->pending;
        }
    }
    try {
        std::unique_lock<std::mutex> lock(st->mu);
        while (st->pending > 0) {
            st->done_cv.wait_for(lock, std::chrono::milliseconds(kPollMillis));
            if (st->pending > 0 && check) {
                lock.unlock();
                check();
                lock.lock();
            }
        }
    } catch (...) {
        // Destroying a joinable std::thread ends the process, so each writer is detached before
        // the exception leaves.
        for (auto& w : writers)
            if (w.joinable()) w.detach();
        throw;
    }
    // Every writer has already recorded its result, so these joins wait only for the threads to
    // exit.
    for (auto& w : writers)
        if (w.joinable()) w.join();
    return st->errs;
}

}  // namespace skyrook::link
