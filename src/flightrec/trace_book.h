// The flight-record writer of one environment: the dated record directory and, per round, the
// ACMI, ZUV and CSV files that the environment's switches select.
//
// Directory: "./tmp/train_video_" + the local date at construction ("%Y_%m_%d"), created with
// its parents at construction and fixed for the life of the writer. Round files inside it:
// "trained_epoch_<epoch>.txt" (ACMI), "trained_Z_<epoch>.txt" (ZUV), "csv_NQW_<epoch>.csv".
//
// Life of a round file: a writer opens its file at the round's first record call, tick 0
// (ACMI: world tick 0 and epoch >= 0, so never a file -1; ZUV and CSV: env.time_count 0, round
// -1 included, so a switch on by default opens its file in the environment's constructor),
// writes one frame per call and closes the previous round's file once the new one is open. The
// file's header goes out with its first frame. Every call hands its whole frame to the system
// in one write at its end: nothing waits in a user-space buffer, so a round's file holds every
// frame of the calls that returned, whole, whether the run ends normally, by an exception or
// Ctrl-C (a write that a handled signal cuts short goes on where it stopped). Only a process
// killed while it writes (SIGKILL, or a signal it has no handler for) can leave a cut frame:
// the system stops a write at a page boundary of the file, so the file may end with the first
// lines of the frame being written, the last of them unterminated. Nothing is synced, so a
// machine crash loses what the system had not yet stored. Files close when the writer goes, or
// at interpreter exit (close_all).
//
// One process per record file. Two runs in one working folder on one day would write the same
// round files. A round file is therefore opened without truncation, then claimed, and only then
// emptied: a file that another live process holds is refused (OsError EBUSY naming the file,
// saying that parallel runs need their own working folders or the three switches off) before
// a byte of it changes. The claim is an open-file-description lock (F_OFD_SETLK, write lock on
// the whole file). Such a lock belongs to one open file description, so it conflicts with every
// other opener, this process's own included, and it is dropped only when the last descriptor
// of that description closes (a POSIX record lock would instead be dropped when any descriptor
// of the file in the process closes, e.g. an older writer's). The lock is taken on a second
// description of the file, opened for it alone (through /proc/self/fd, else by the path, checked
// to be the same file), so that only one descriptor refers to it. A process-wide table, keyed by
// the file's device and inode, holds for each claimed file that descriptor and the number of
// this process's RecordFiles that hold the file: a second RecordFile of this process for a held
// file (an environment made after another that still lives) joins the claim and empties the
// file as usual, and the lock stays until the last holder closes. Where the file system offers
// no such lock (EINVAL, ENOLCK) the file is written unguarded, as without the claim. A process
// that ends drops its locks, so runs one after another in one folder are never refused.
//
// Forked children. A child made by fork() inherits the table, the lock descriptors and the open
// round files themselves (same description, same write position), so neither the lock nor the
// claim could tell it from its parent. Fork handlers (pthread_atfork, registered at the first
// open, before any record file can be inherited) therefore make the child another process:
// the table is locked around the fork so that the child finds it whole; in the child, the
// copies of the lock descriptors are closed (the parent keeps its locks, the child holds none,
// so a file its parent has closed is free for every process however long the child lives) and
// the table is per process id, so the child is refused at the parent's current files like any
// other process. Each RecordFile keeps the id of the process that opened it, and a write from
// any other process is refused before a byte goes out (OsError EBUSY naming the file, saying
// that a forked process needs an environment of its own or its records off): the opener's file
// stays whole. The check costs no system call: the process id is cached and set again in the
// child by the fork handler (a raw clone() that runs no handlers is not seen). A child that
// opens a round file of its own (a reset of the inherited environment) is that file's opener.
//
// Whole lines only. A RecordFile counts the bytes of its complete writes: that count is the end
// of its last whole frame, known without a system call. When a write fails part-way (disk full,
// a file-size limit) the file is cut back to that end (ftruncate) and its write position set
// there before the error is raised, so the file never keeps a cut line and, once writing works
// again, the next frame starts on a line of its own. The header is written in front of the
// first frame that reaches the empty file, so a header whose write failed goes out again with
// the next frame.
//
// Invariants: a writer only ever writes into the file of the round the call belongs to
// (env.epoch). A writer without a file of the current round (its switch turned on mid-round, or
// its open failed) writes nothing, says so once on standard error (through the environment's
// outlets: sys.stderr under Python), and records again from the next round's tick-0 call. A
// failed open or write throws OsError with the path; a write failure leaves the file as it was
// after the last whole frame; when a read fails while a frame is built, the whole lines built
// before it are written and the frame stays incomplete.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/ScenarioCfg.h"

namespace skyrook {

class CombatEnv;

// One round file: a descriptor written through without a user-space buffer, claimed for this
// process while it is open (see above).
class RecordFile {
public:
    std::string name;   // the path it was opened with
    long round = 0;     // the epoch it belongs to

    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    bool closed() const { return fd_ < 0; }
    // Opens `path` for writing (created), claims it and empties it; `head` goes out in front of
    // the first bytes written. A file another live process holds is OsError EBUSY, the file
    // untouched; any other failure is OsError too. A file already open here is closed once
    // the new one is open.
    void open(const std::string& path, long round, std::string head = {});
    // Writes all of `bytes` (retrying partial writes), after the head while none is on disk.
    // On a failure the file is cut back to its last whole write: OsError naming the file. A
    // process other than the opener (a forked child) is OsError EBUSY, nothing written.
    void write(std::string_view bytes);
    // Closes the file and gives up its claim; a second call does nothing. OsError when the
    // system reports a loss.
    void close();

    // The message of a refused open (the file is held by another live process).
    static const char* const kHeldElsewhere;
    // The message of a refused write (the file was opened by another process, the parent).
    static const char* const kOpenedByParent;

private:
    void release_claim();

    int fd_ = -1;
    long long whole_ = 0;      // bytes of complete writes: the end of the last whole frame
    std::string head_;         // written in front of the first bytes while whole_ is 0
    unsigned long long dev_ = 0, ino_ = 0;  // the claimed file (key of the claim table)
    long claim_pid_ = 0;       // the process that made the claim (0: none)
    long opener_ = 0;          // the process that opened the file: the only one that writes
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
