#include "flightrec/trace_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/errors.h"
#include "common/num_text.h"
#include "env/combat_arena.h"
#include "flightrec/acmi_lines.h"

namespace skyrook {

// ---- RecordFile ----

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordFile::open(const std::string& path, long r) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw OsError::from_errno(errno, path);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    name = path;
    round = r;
}

void RecordFile::write(std::string_view bytes) {
    if (fd_ < 0) throw OsError::from_errno(EBADF, name);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OsError::from_errno(errno, name);
        }
        bytes.remove_prefix(size_t(n));
    }
}

void RecordFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw OsError::from_errno(errno, name);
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

// Opens the round's file into `slot`, in place of the previous round's file, which is closed
// once the new one is open (a failed open leaves the slot as it was).
void open_round(std::shared_ptr<RecordFile>& slot, const std::string& path, long epoch) {
    auto f = std::make_shared<RecordFile>();
    f->open(path, epoch);
    if (slot) {
        std::shared_ptr<RecordFile> old = std::move(slot);
        slot = std::move(f);
        old->close();
    } else {
        slot = std::move(f);
    }
}

// The writer's file of the current round, or null (then noted once on standard error).
RecordFile* current(const std::shared_ptr<RecordFile>& slot, long epoch, bool& noted,
                    const char* writer) {
    if (slot && !slot->closed() && slot->round == epoch) return slot.get();
    if (!noted) {
        noted = true;
        std::fprintf(stderr,
                     "trace_book: %s has no file of round %ld (its switch was turned on during the "
                     "round, or its file could not be opened); it records again from the next "
                     "round's start\n",
                     writer, epoch);
        std::fflush(stderr);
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
    n.value *= k;
    return n;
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
        open_round(acmi_obj, round_path(file_dir, "/trained_epoch_", env.epoch, ".txt"), env.epoch);
        acmi_noted_ = false;
        frame_ += acmi::kFileHeader;
    }
    RecordFile* file = current(acmi_obj, env.epoch, acmi_noted_, "record_tacview");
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
        open_round(acmi_obj_Z, round_path(file_dir, "/trained_Z_", env.epoch, ".txt"), env.epoch);
        zuv_noted_ = false;
        frame_ += acmi::kFileHeader;
    }
    RecordFile* file = current(acmi_obj_Z, env.epoch, zuv_noted_, "record_ZUV");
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
        open_round(csv_obj_state, round_path(file_dir, "/csv_NQW_", env.epoch, ".csv"), env.epoch);
        csv_noted_ = false;
        append_csv_header(frame_, w.fighter_count());
    }
    RecordFile* file = current(csv_obj_state, env.epoch, csv_noted_, "record_csv");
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
