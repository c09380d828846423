// The flight-record writer of one environment: the dated record directory and, per round, the
// ACMI, ZUV and CSV files that the environment's switches select.
//
// Directory: "./tmp/train_video_" + the local date at construction ("%Y_%m_%d"), created with
// its parents at construction and fixed for the life of the writer. Round files inside it:
// "trained_epoch_<epoch>.txt" (ACMI), "trained_Z_<epoch>.txt" (ZUV), "csv_NQW_<epoch>.csv".
//
// Life of a round file: a writer opens (truncating) its file at the round's first record call,
// tick 0 (ACMI: world tick 0 and epoch >= 0, so never a file -1; ZUV and CSV: env.time_count 0,
// round -1 included), writes one frame per call and closes the previous round's file once the
// new one is open. Every call hands its whole frame (header included) to the system in one
// write at its end: nothing waits in a user-space buffer, so a round's file is complete on disk
// after every call, however the run ends. Files close when the writer goes, or at interpreter
// exit (close_all).
//
// Invariants: a writer only ever writes into the file of the round the call belongs to
// (env.epoch). A writer without a file of the current round (its switch turned on mid-round, or
// its open failed) writes nothing, says so once on standard error, and records again from the
// next round's tick-0 call. A failed open or write throws OsError with the path; the lines built
// before a failing read are written, the frame in progress is left incomplete.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/ScenarioCfg.h"

namespace skyrook {

class CombatEnv;

// One round file: a descriptor written through without a user-space buffer.
class RecordFile {
public:
    std::string name;   // the path it was opened with
    long round = 0;     // the epoch it belongs to

    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    bool closed() const { return fd_ < 0; }
    // Opens `path` for writing, created or truncated. OsError.
    void open(const std::string& path, long round);
    // Writes all of `bytes` (retrying partial writes). OsError naming the file.
    void write(std::string_view bytes);
    // Closes the file; a second call does nothing. OsError when the system reports a loss.
    void close();

private:
    int fd_ = -1;
};

class TraceBook {
public:
    std::shared_ptr<InitialData> initial_data;
    std::string file_dir;

    // Absent until the writer's first round file; then the current one. Opening the next
    // round's file makes a new object and closes the one before (a holder of it sees it closed).
    std::shared_ptr<RecordFile> acmi_obj;
    std::shared_ptr<RecordFile> acmi_obj_Z;
    std::shared_ptr<RecordFile> csv_obj_state;

    // Computes file_dir from the local date and creates it with its parents (OsError when it
    // cannot be had, e.g. a file of that name is in the way).
    explicit TraceBook(std::shared_ptr<InitialData> data_initial);
    ~TraceBook();
    TraceBook(const TraceBook&) = delete;
    TraceBook& operator=(const TraceBook&) = delete;

    void record_tacview(const CombatEnv& env);
    void record_ZUV(const CombatEnv& env);
    void record_csv(const CombatEnv& env);

    // Closes every open file of this writer.
    void close_files();
    // Closes every open file of every writer of the process (interpreter exit).
    static void close_all();

    // The CSV header row and one data row (without a file), for the tests and the benchmarks.
    static void append_csv_header(std::string& out, int fighter_count);
    static void append_csv_row(std::string& out, const CombatEnv& env);

private:
    std::string frame_;  // reused frame buffer
    bool acmi_noted_ = false, zuv_noted_ = false, csv_noted_ = false;
};

}  // namespace skyrook
