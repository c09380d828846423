#include "flightrec/trace_book.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <set>
#include <stdexcept>

#include "common/errors.h"
#include "common/num_text.h"
#include "env/combat_arena.h"
#include "flightrec/acmi_lines.h"

namespace skyrook {

// ---- RecordFile ----

const char* const RecordFile::kHeldElsewhere =
    "record file held open by another live process: parallel runs need their own working "
    "folders, or log_tacview, log_ZUV and log_csv off";

const char* const RecordFile::kOpenedByParent =
    "record file opened by another process: a forked process needs an environment of its own "
    "(built after the fork), or log_tacview, log_ZUV and log_csv off";

namespace {

using FileKey = std::pair<unsigned long long, unsigned long long>;  // device, inode

// This process's claims on record files (see the header): per file, the descriptor that keeps
// the lock and the number of open RecordFiles holding it. Made for the process id `pid`; a
// forked child starts from an empty table.
struct Claim {
    int lock_fd;  // -1 where the file system gave no lock, or in a forked child
    int holders;
};
struct ClaimTable {
    std::mutex mutex;
    long pid = 0;
    std::map<FileKey, Claim> files;

    // Makes the table this process's (call with the mutex held): a child forgets the parent's
    // claims (the fork handler has closed its copies of their lock descriptors).
    void own() {
        const long me = long(::getpid());
        if (pid == me) return;
        files.clear();
        pid = me;
    }
};
ClaimTable& claims() {
    static auto* t = new ClaimTable;  // never destroyed: used at process exit
    return *t;
}

// This process's id without a system call per write: read when the first record file opens,
// and read again in the child of every later fork() by the fork handlers, registered at that
// first open, so before any record file can be inherited. Around a fork the claim table is
// locked, so that the child finds it whole; the child then closes its copies of the lock
// descriptors: each lock is on a description of its own (see claim), so the parent keeps its
// locks and the child holds none of them, however long it lives.
std::atomic<long> process_id{0};

void before_fork() { claims().mutex.lock(); }
void after_fork_in_parent() { claims().mutex.unlock(); }
void after_fork_in_child() {
    process_id.store(long(::getpid()), std::memory_order_relaxed);
    ClaimTable& t = claims();
    for (auto& [key, c] : t.files) {
        if (c.lock_fd >= 0) ::close(c.lock_fd);
        c.lock_fd = -1;
    }
    t.mutex.unlock();
}

long this_process() {
    static const bool registered = [] {
        process_id.store(long(::getpid()), std::memory_order_relaxed);
        return ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;
    }();
    (void)registered;
    return process_id.load(std::memory_order_relaxed);
}

// A second description of the regular file open on `fd` (st: its fstat), for the lock alone.
int lock_description(int fd, const struct stat& st, const std::string& path) {
    int l = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
    if (l < 0) l = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // no /proc: by its path
    if (l < 0) throw OsError::from_errno(errno, path);
    struct stat again {};
    if (::fstat(l, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        ::close(l);
        throw OsError::from_errno(ESTALE, path);  // replaced between the two opens
    }
    return l;
}

// Claims the regular file open on `fd` for this process, or joins this process's claim on it;
// returns the claiming process id. OsError EBUSY when another process holds the file.
long claim(int fd, const struct stat& st, const std::string& path) {
    const FileKey key{st.st_dev, st.st_ino};
    ClaimTable& t = claims();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.own();
    const auto it = t.files.find(key);
    if (it != t.files.end()) {
        ++it->second.holders;
        return t.pid;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
    int lock_fd = lock_description(fd, st, path);
    if (::fcntl(lock_fd, F_OFD_SETLK, &fl) != 0) {
        const int e = errno;
        ::close(lock_fd);
        lock_fd = -1;
        if (e == EAGAIN || e == EACCES) throw OsError(EBUSY, path, RecordFile::kHeldElsewhere);
    }  // else the file system has no such lock: the file is written unguarded
    t.files.emplace(key, Claim{lock_fd, 1});
    return t.pid;
}

// Gives up one holder's claim made by process `pid` (nothing for a claim of a parent process).
void release(const FileKey& key, long pid) {
    if (pid == 0) return;
    ClaimTable& t = claims();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (pid != t.pid || pid != long(::getpid())) return;
    const auto it = t.files.find(key);
    if (it == t.files.end() || --it->second.holders > 0) return;
    if (it->second.lock_fd >= 0) ::close(it->second.lock_fd);
    t.files.erase(it);
}

}  // namespace

RecordFile::~RecordFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    release_claim();
}

void RecordFile::release_claim() {
    release({dev_, ino_}, claim_pid_);
    claim_pid_ = 0;
}

void RecordFile::open(const std::string& path, long r, std::string head) {
    // Not truncated on open: the file is emptied only once this process holds it.
    const long opener = this_process();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw OsError::from_errno(errno, path);
    struct stat st {};
    FileKey key{0, 0};
    long pid = 0;
    try {
        if (::fstat(fd, &st) != 0) throw OsError::from_errno(errno, path);
        // Only a regular file is claimed and emptied (a device or a pipe is written as it is).
        if (S_ISREG(st.st_mode)) {
            const FileKey k{st.st_dev, st.st_ino};
            pid = claim(fd, st, path);
            if (::ftruncate(fd, 0) != 0) {
                const int e = errno;
                release(k, pid);
                throw OsError::from_errno(e, path);
            }
            key = k;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        release_claim();
    }
    fd_ = fd;
    dev_ = key.first;
    ino_ = key.second;
    claim_pid_ = pid;
    opener_ = opener;
    whole_ = 0;
    head_ = std::move(head);
    name = path;
    round = r;
}

void RecordFile::write(std::string_view bytes) {
    if (fd_ < 0) throw OsError::from_errno(EBADF, name);
    // A forked child shares the descriptor, its write position and its lock: it is refused
    // before a byte goes out, so the opener's file stays whole.
    if (opener_ != process_id.load(std::memory_order_relaxed))
        throw OsError(EBUSY, name, kOpenedByParent);
    iovec iov[2];
    int n = 0;
    long long total = 0;
    if (whole_ == 0 && !head_.empty()) {
        iov[n++] = {head_.data(), head_.size()};
        total += (long long)head_.size();
    }
    if (!bytes.empty()) {
        iov[n++] = {const_cast<char*>(bytes.data()), bytes.size()};
        total += (long long)bytes.size();
    }
    iovec* v = iov;
    while (n > 0) {
        ssize_t k = ::writev(fd_, v, n);
        if (k < 0) {
            const int e = errno;
            if (e == EINTR) continue;
            // Back to the end of the last whole write: no cut line stays, and the next write
            // starts there.
            (void)::ftruncate(fd_, off_t(whole_));
            (void)::lseek(fd_, off_t(whole_), SEEK_SET);
            throw OsError::from_errno(e, name);
        }
        while (n > 0 && size_t(k) >= v->iov_len) {
            k -= ssize_t(v->iov_len);
            ++v;
            --n;
        }
        if (n > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + k;
            v->iov_len -= size_t(k);
        }
    }
    whole_ += total;
}

void RecordFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    const int rc = ::close(fd);
    const int e = errno;
    release_claim();
    if (rc != 0 && e != EINTR) throw OsError::from_errno(e, name);
}

// ---- TraceBook ----

namespace {

std::mutex registry_mutex;
std::set<TraceBook*>& registry() {
    static auto* r = new std::set<TraceBook*>;  // never destroyed: used at process exit
    return *r;
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y_%m_%d", &tm);
    return buf;
}

const World& world_of(const CombatEnv& env) {
    if (!env.world) throw AttributeError("'CombatEnv' object has no attribute 'world'");
    return *env.world;
}

std::string round_path(const std::string& dir, const char* prefix, long epoch, const char* ext) {
    return dir + prefix + std::to_string(epoch) + ext;
}

// Opens the round's file into `slot` with its header, in place of the previous round's file,
// which is closed once the new one is open (a failed open leaves the slot as it was).
void open_round(std::shared_ptr<RecordFile>& slot, const std::string& path, long epoch,
                std::string head) {
    auto f = std::make_shared<RecordFile>();
    f->open(path, epoch, std::move(head));
    if (slot) {
        std::shared_ptr<RecordFile> old = std::move(slot);
        slot = std::move(f);
        old->close();
    } else {
        slot = std::move(f);
    }
}

// The writer's file of the current round, or null (then noted once on standard error, through
// the environment's outlets).
RecordFile* current(const std::shared_ptr<RecordFile>& slot, const CombatEnv& env, bool& noted,
                    const char* writer) {
    const long epoch = env.epoch;
    if (slot && !slot->closed() && slot->round == epoch) return slot.get();
    if (!noted) {
        noted = true;
        const std::string line = "trace_book: " + std::string(writer) + " has no file of round " +
                                 std::to_string(epoch) +
                                 " (its switch was turned on during the round, or its file could "
                                 "not be opened); it records again from the next round's start";
        if (env.outlets)
            env.outlets->note(line);
        else
            EnvOutlets::note_on_stderr(line);
    }
    return nullptr;
}

// Builds the frame into `buf` (after what it holds) and writes it; a builder that throws
// leaves the complete lines before it written.
template <typename Build>
void write_frame(RecordFile& file, std::string& buf, Build build) {
    try {
        build(buf);
    } catch (...) {
        acmi::cut_to_last_line(buf);
        file.write(buf);
        throw;
    }
    file.write(buf);
}

Num scaled(Num n, int k) {
    return n.times(k);
}

}  // namespace

TraceBook::TraceBook(std::shared_ptr<InitialData> data_initial)
    : initial_data(std::move(data_initial)), file_dir("./tmp/train_video_" + local_date()) {
    if (!initial_data) throw std::invalid_argument("TraceBook needs a configuration object");
    // As os.makedirs(exist_ok=True): a directory is fine, anything else in the way is EEXIST.
    std::error_code ec;
    if (std::filesystem::exists(file_dir, ec) && !std::filesystem::is_directory(file_dir, ec))
        throw OsError::from_errno(EEXIST, file_dir);
    std::filesystem::create_directories(file_dir, ec);
    if (ec) throw OsError::from_errno(ec.value(), file_dir);
    frame_.reserve(4096);
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry().insert(this);
}

TraceBook::~TraceBook() {
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry().erase(this);
    }
    try {
        close_files();
    } catch (...) {
        // Nothing waits in a buffer: every frame reached the system when it was recorded.
    }
}

void TraceBook::close_files() {
    for (auto* slot : {&acmi_obj, &acmi_obj_Z, &csv_obj_state})
        if (*slot) (*slot)->close();
}

void TraceBook::close_all() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (TraceBook* t : registry()) {
        try {
            t->close_files();
        } catch (...) {
        }
    }
}

void TraceBook::record_tacview(const CombatEnv& env) {
    const World& w = world_of(env);
    frame_.clear();
    if (env.epoch < 0 || w.time_count < 0) return;
    if (w.time_count == 0) {
        open_round(acmi_obj, round_path(file_dir, "/trained_epoch_", env.epoch, ".txt"), env.epoch,
                   std::string(acmi::kFileHeader));
        acmi_noted_ = false;
    }
    RecordFile* file = current(acmi_obj, env, acmi_noted_, "record_tacview");
    if (!file) return;
    const acmi::LineStyle style{scenario().num_blue, initial_data->fully_combat, false};
    write_frame(*file, frame_, [&](std::string& out) {
        acmi::append_acmi_frame(out, w, w.dt * double(env.time_count), style);
    });
}

void TraceBook::record_ZUV(const CombatEnv& env) {
    const World& w = world_of(env);
    frame_.clear();
    if (env.time_count == 0) {
        open_round(acmi_obj_Z, round_path(file_dir, "/trained_Z_", env.epoch, ".txt"), env.epoch,
                   std::string(acmi::kFileHeader));
        zuv_noted_ = false;
    }
    RecordFile* file = current(acmi_obj_Z, env, zuv_noted_, "record_ZUV");
    if (!file) return;
    const acmi::LineStyle style{scenario().num_blue, initial_data->fully_combat, false};
    write_frame(*file, frame_, [&](std::string& out) {
        acmi::append_zuv_frame(out, w, w.dt * double(env.time_count), style);
    });
}

void TraceBook::record_csv(const CombatEnv& env) {
    const World& w = world_of(env);
    frame_.clear();
    if (env.time_count == 0) {
        std::string head;
        append_csv_header(head, w.fighter_count());
        open_round(csv_obj_state, round_path(file_dir, "/csv_NQW_", env.epoch, ".csv"), env.epoch,
                   std::move(head));
        csv_noted_ = false;
    }
    RecordFile* file = current(csv_obj_state, env, csv_noted_, "record_csv");
    if (!file) return;
    if (w.time_count < 0) {
        file->write(frame_);
        return;
    }
    write_frame(*file, frame_, [&](std::string& out) { append_csv_row(out, env); });
}

void TraceBook::append_csv_header(std::string& out, int fighter_count) {
    static constexpr const char* kNames[] = {
        "obj_index_",  "fNorth",          "fEast",           "fDown",           "fRollAngle",
        "fPitchAngle", "fYawAngle",       "fGroundSpeed",    "fNormalLoad",     "fPitchRate",
        "fRollRate",   "fYawRate",        "control_input_0", "control_input_1", "control_input_2"};
    out += "time_step";
    for (int i = 0; i < fighter_count; ++i) {
        const std::string idx = std::to_string(i);
        for (const char* n : kNames) {
            out += ',';
            out += n;
            out += idx;
        }
    }
    out += "\r\n";
}

void TraceBook::append_csv_row(std::string& out, const CombatEnv& env) {
    const World& w = world_of(env);
    const auto real = [&out](double x) {
        out += ',';
        append_py_repr(out, x);
    };
    const auto num = [&out](const Num& x) {
        out += ',';
        append_py_repr(out, x);
    };
    append_py_repr(out, w.dt * double(env.time_count));
    for (int i = 0; i < w.fighter_count(); ++i) {
        const FighterAgent& f = *w.fighters[i];
        if (!f.state.ned_Pos)
            throw TypeError("fighter " + std::to_string(i) +
                                        " has no position yet (state.ned_Pos is None)");
        const auto& p = *f.state.ned_Pos;
        const OutMsg& o = *f.fc_data;
        out += ',';
        out += std::to_string(i);
        real(p[0]);
        real(p[1]);
        real(p[2]);
        real(o.fRollAngle);
        real(o.fPitchAngle);
        real(o.fYawAngle);
        real(o.fGroundSpeed);
        real(o.fNormalLoad);
        real(o.fPitchRate);
        real(o.fRollRate);
        real(o.fYawRate);
        const auto& u = f.action->u;
        const Num u0 = u[0], u1 = u[1], u2 = u[2];
        num(u0);
        num(u1.value >= 0 ? scaled(u1, 9) : scaled(u1, 3));
        num(scaled(u2, 300));
    }
    out += "\r\n";
}

}  // namespace skyrook
