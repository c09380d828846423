// The record writer on the hand-set scene: directory, round files, opening rules, whole frames,
// the CSV table, the failure paths, one process per file and the cut back after a failed write. Each test runs in a fresh temporary working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sstream>
#include <string>

#include "common/errors.h"
#include "common/num_text.h"
#include "flightrec/acmi_lines.h"
#include "flightrec/trace_book.h"
#include "scene.h"

namespace {

using namespace skyrook;
using flightrec_test::Scene;
namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" row ends of the CSV files as they are on disk. A file that can't be
// opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts newline characters, so text after the last newline is not counted and a CSV row end
// "\r\n" counts once.
int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// The record directory is a relative path under "./tmp", so the fixture moves the process into a
// new directory before a test and back afterwards. Without this, tests would share one dated
// directory and see each other's round files.
class TraceBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/trace_book_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The process leaves the directory before it is deleted. The error_code overloads keep a
        // failed clean-up from throwing out of TearDown.
        fs::current_path(old_);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // A round's start (both tick counts 0) and its built-in step (tick 10).
    static void at_tick(Scene& s, long epoch, long ticks) {
        // The environment and its world hold separate tick counts, and both are set so that a
        // writer sees one consistent time. The epoch picks the file name and tick 0 is what makes
        // a writer open its file, so this has to run before the record calls.
        s.env->epoch = epoch;
        s.env->time_count = ticks;
        s.world().time_count = ticks;
    }
    fs::path old_, dir_;
};

TEST_F(TraceBookTest, DirectoryIsDatedAndCreatedWithItsParents) {
    Scene s;
    TraceBook t(s.data);
    const std::string prefix = "./tmp/train_video_";
    ASSERT_EQ(t.file_dir.substr(0, prefix.size()), prefix);
    const std::string date = t.file_dir.substr(prefix.size());
    // An assertion and not an expectation, because the next two checks index positions 4 and 7 of
    // this string.
    ASSERT_EQ(date.size(), 10u);
    EXPECT_EQ(date[4], '_');
    EXPECT_EQ(date[7], '_');
    EXPECT_TRUE(fs::is_directory(t.file_dir));
    // Constructing the book creates the directory but opens no round file; the three null file
    // pointers below say the same.
    EXPECT_TRUE(fs::is_empty(t.file_dir));
    EXPECT_EQ(t.acmi_obj, nullptr);
    EXPECT_EQ(t.acmi_obj_Z, nullptr);
    EXPECT_EQ(t.csv_obj_state, nullptr);
}

TEST_F(TraceBookTest, ExistingDirectoryKeepsItsOtherFilesAndRoundFilesAreTruncated) {
    Scene s;
    std::string dir;
    {
        // This short-lived book serves to create the directory and learn its dated name, so that
        // files can be planted there before the book under test exists.
        TraceBook t(s.data);
        dir = t.file_dir;
    }
    std::ofstream(dir + "/notes.txt") << "keep me";
    // Far longer than the header and one frame, so a file that was overwritten without being
    // truncated would still end in a run of x. The temporary stream closes at the end of the
    // statement, which puts the text on disk before the writer opens the file.
    std::ofstream(dir + "/trained_epoch_0.txt") << std::string(100000, 'x');
    TraceBook t(s.data);
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    EXPECT_EQ(slurp(dir + "/notes.txt"), "keep me");
    const std::string acmi = slurp(dir + "/trained_epoch_0.txt");
    EXPECT_EQ(acmi.find("xx"), std::string::npos);
    EXPECT_EQ(acmi.substr(0, acmi::kFileHeader.size()), acmi::kFileHeader);
    // Four header lines, then one frame of five lines: the time line and one line for each of the
    // four fighters. No missile flies here, so nothing else is added.
    EXPECT_EQ(count_lines(acmi), 4 + 5);
}

TEST_F(TraceBookTest, AFileInTheWayOfTheDirectoryIsAnOsError) {
    fs::create_directory("tmp");
    Scene s;
    std::string dir;
    {
        TraceBook probe(s.data);
        dir = probe.file_dir;
    }
    // The probe left the directory empty, so a plain remove is enough to free the name for an
    // ordinary file.
    fs::remove(dir);
    std::ofstream(dir) << "a file";
    try {
        TraceBook t(s.data);
        FAIL() << "constructed over a file";
    } catch (const OsError& e) {
        EXPECT_EQ(e.filename, dir);
        EXPECT_EQ(e.err, EEXIST);
    }
}

TEST_F(TraceBookTest, RoundFilesOpenAtTickZeroByTheirRules) {
    Scene s;
    TraceBook t(s.data);
    // The construction round (-1): ZUV and CSV files, no ACMI file.
    at_tick(s, -1, 0);
    t.record_tacview(*s.env);
    t.record_ZUV(*s.env);
    t.record_csv(*s.env);
    at_tick(s, -1, 10);
    t.record_tacview(*s.env);
    t.record_ZUV(*s.env);
    t.record_csv(*s.env);
    EXPECT_FALSE(fs::exists(t.file_dir + "/trained_epoch_-1.txt"));
    EXPECT_EQ(t.acmi_obj, nullptr);
    const std::string z = slurp(t.file_dir + "/trained_Z_-1.txt");
    EXPECT_EQ(z.substr(0, acmi::kFileHeader.size()), acmi::kFileHeader);
    // The header is written once per file and not once per frame: 4 lines, then two frames of 5,
    // which makes 14.
    EXPECT_EQ(count_lines(z), 4 + 2 * 5);
    EXPECT_NE(z.find("\n#0.0\n"), std::string::npos);
    EXPECT_NE(z.find("\n#0.1\n"), std::string::npos);
    // One header row and the rows of ticks 0 and 10.
    EXPECT_EQ(count_lines(slurp(t.file_dir + "/csv_NQW_-1.csv")), 3);

    // Round 0: every writer opens its file; the round -1 files are closed and complete.
    auto z_before = t.acmi_obj_Z;
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    t.record_ZUV(*s.env);
    t.record_csv(*s.env);
    at_tick(s, 0, 10);
    t.record_tacview(*s.env);
    // z_before was copied before the round changed, so it still refers to the round -1 file after
    // the book has moved its own pointer to round 0.
    EXPECT_TRUE(z_before->closed());
    EXPECT_FALSE(t.acmi_obj_Z->closed());
    EXPECT_EQ(slurp(t.file_dir + "/trained_Z_-1.txt"), z);
    // Every call's frame is on disk at once (one write per frame, no user-space buffer).
    const std::string a = slurp(t.file_dir + "/trained_epoch_0.txt");
    EXPECT_EQ(a.substr(0, acmi::kFileHeader.size()), acmi::kFileHeader);
    EXPECT_EQ(count_lines(a), 4 + 2 * 5);
    EXPECT_EQ(a.substr(acmi::kFileHeader.size(), 5), "#0.0\n");
    EXPECT_EQ(t.acmi_obj->name, t.file_dir + "/trained_epoch_0.txt");
}

TEST_F(TraceBookTest, TimeLinesAreTheDoubleProductOfDtAndTicks) {
    Scene s;
    TraceBook t(s.data);
    // With a dt of 0.01, ticks 70 and 140 give products whose shortest exact text is
    // 0.7000000000000001 and 1.4000000000000001. Rounding the time before writing it would change
    // these lines.
    for (long tick : {0L, 10L, 70L, 140L}) {
        at_tick(s, 0, tick);
        t.record_ZUV(*s.env);
    }
    const std::string z = slurp(t.file_dir + "/trained_Z_0.txt");
    // The newlines on both sides make the search match a whole line, so "#0.1" can't be found
    // inside a longer number.
    for (const char* line : {"\n#0.0\n", "\n#0.1\n", "\n#0.7000000000000001\n", "\n#1.4000000000000001\n"})
        EXPECT_NE(z.find(line), std::string::npos) << line;
}

TEST_F(TraceBookTest, SwitchTurnedOnMidRoundWritesNothingUntilTheNextRound) {
    Scene s;
    TraceBook t(s.data);
    // Round 0 records; round 1's start is missed (switch off then), its steps find no file.
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    t.record_csv(*s.env);
    const std::string acmi0 = slurp(t.file_dir + "/trained_epoch_0.txt");
    const std::string csv0 = slurp(t.file_dir + "/csv_NQW_0.csv");
    testing::internal::CaptureStderr();
    // Neither tick is 0, so no file opens for round 1, while the book still holds the ACMI and CSV
    // files of round 0. The writers have to notice that the round differs, or these frames would
    // land at the end of round 0's files.
    for (long tick : {20L, 30L}) {
        at_tick(s, 1, tick);
        t.record_tacview(*s.env);
        t.record_csv(*s.env);
        t.record_ZUV(*s.env);  // never opened at all
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(t.file_dir + "/trained_epoch_0.txt"), acmi0);
    EXPECT_EQ(slurp(t.file_dir + "/csv_NQW_0.csv"), csv0);
    EXPECT_FALSE(fs::exists(t.file_dir + "/trained_epoch_1.txt"));
    EXPECT_EQ(t.acmi_obj_Z, nullptr);
    // Noted once per writer.
    EXPECT_EQ(count_lines(err), 3) << err;
    EXPECT_NE(err.find("record_tacview has no file of round 1"), std::string::npos) << err;
    // The next round's start records again.
    at_tick(s, 2, 0);
    t.record_tacview(*s.env);
    EXPECT_TRUE(fs::exists(t.file_dir + "/trained_epoch_2.txt"));
}

TEST_F(TraceBookTest, RemovedDirectoryIsAnOsErrorWithThePathAndNoOlderFileIsWritten) {
    Scene s;
    TraceBook t(s.data);
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    at_tick(s, 0, 10);
    t.record_tacview(*s.env);
    const std::string kept = t.file_dir + "/kept.txt";
    // Renaming does not disturb a descriptor that is already open, so a stray write through the
    // old file would show up in round0.txt. Moving it out also keeps it from being deleted with
    // the directory.
    fs::rename(t.file_dir + "/trained_epoch_0.txt", dir_ / "round0.txt");
    fs::remove_all(t.file_dir);
    at_tick(s, 1, 0);
    try {
        t.record_tacview(*s.env);
        FAIL() << "no error";
    } catch (const OsError& e) {
        EXPECT_EQ(e.err, ENOENT);
        EXPECT_EQ(e.filename, t.file_dir + "/trained_epoch_1.txt");
    }
    const std::string round0 = slurp(dir_ / "round0.txt");
    testing::internal::CaptureStderr();
    // Tick 10 does not try to open a file again, so after the failed start the rest of round 1
    // goes unrecorded.
    at_tick(s, 1, 10);
    t.record_tacview(*s.env);  // no file of round 1: nothing, and not into round 0's file
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(dir_ / "round0.txt"), round0);
}

TEST_F(TraceBookTest, AFailedWriteIsAnOsErrorNamingTheFile) {
    RecordFile f;
    // On Linux this device can be opened for writing but fails writes with ENOSPC, which gives a
    // full disk without filling one.
    f.open("/dev/full", 0);
    try {
        f.write("x\n");
        FAIL() << "a write to a full device reported success";
    } catch (const OsError& e) {
        EXPECT_EQ(e.err, ENOSPC);
        EXPECT_EQ(e.filename, "/dev/full");
    }
    // Closing has to work after a failed write too, since the error leaves the file open.
    f.close();
    f.close();  // a second close does nothing
    EXPECT_TRUE(f.closed());
}

TEST_F(TraceBookTest, AFailingReadLeavesTheCompleteLinesBeforeIt) {
    Scene s(true);  // fighters without radar
    TraceBook t(s.data);
    s.data->fully_combat = false;  // the lines now want a radar that fighters lack
    at_tick(s, 0, 0);
    EXPECT_THROW(t.record_tacview(*s.env), AttributeError);
    const std::string a = slurp(t.file_dir + "/trained_epoch_0.txt");
    // The time line is already built when the first aircraft line fails, and it still reaches the
    // disk. A failing read thus keeps the lines finished before it, whereas a failed write is cut
    // back to the last whole frame.
    EXPECT_EQ(a, std::string(acmi::kFileHeader) + "#0.0\n");
}

TEST_F(TraceBookTest, CsvHeaderAndRows) {
    Scene s;
    TraceBook t(s.data);
    at_tick(s, 0, 0);
    t.record_csv(*s.env);
    // Set after the first row has been recorded, so row 1 shows the zeros of a new control record
    // and row 2 these values. Fighter 1 is then given its own input to cover a positive u[1] and a
    // negative zero.
    for (int i = 0; i < 4; ++i) s.fighter(i).action->u = ControlInput::of(1.0, -1.0, 0.5, 0.0);
    s.fighter(1).action->u = ControlInput::of(0.0, 0.5, -0.0, 0.0);
    at_tick(s, 0, 70);
    t.record_csv(*s.env);
    const std::string csv = slurp(t.file_dir + "/csv_NQW_0.csv");
    const auto rows = [&] {
        std::vector<std::string> r;
        size_t p = 0;
        while (p < csv.size()) {
            // The last row has to end in "\r\n" as well, since the loop expects to find the pair
            // for as long as text remains.
            const size_t e = csv.find("\r\n", p);
            EXPECT_NE(e, std::string::npos);
            r.push_back(csv.substr(p, e - p));
            p = e + 2;
        }
        return r;
    }();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(csv.find('"'), std::string::npos);
    const auto fields = [](const std::string& row) {
        std::vector<std::string> f;
        std::stringstream ss(row);
        std::string x;
        while (std::getline(ss, x, ',')) f.push_back(x);
        return f;
    };
    const auto head = fields(rows[0]);
    // One time column and 15 columns for each of four fighters: 1 + 4 * 15 = 61. Column j of
    // fighter i is therefore at 1 + 15 * i + j, counting from 0.
    ASSERT_EQ(head.size(), 61u);
    EXPECT_EQ(rows[0].substr(0, 53), "time_step,obj_index_0,fNorth0,fEast0,fDown0,fRollAngl");
    EXPECT_EQ(head[13], "control_input_00");
    EXPECT_EQ(head[10], "fPitchRate0");
    EXPECT_EQ(head[11], "fRollRate0");
    // The first digit of the name is the control and the second the fighter. Control 0 is column
    // 12 of a fighter's block, so for fighter 3 it stands at 1 + 45 + 12 = 58.
    EXPECT_EQ(head[58], "control_input_03");
    EXPECT_EQ(head[60], "control_input_23");
    EXPECT_EQ(rows[1].substr(0, 4), "0.0,");
    EXPECT_EQ(fields(rows[1])[1 + 15 * 3], "3");
    // Fighter 0 at tick 0: its values, controls the new record's real zeros.
    EXPECT_EQ(rows[1].substr(0, rows[1].find(",1,")),
              "0.0,0,0.0,-250.5,-10000.0,-0.0004,2.5,2.675,247.5,1.0,0.0,-12.5,0.1,0.0,0.0,0.0");
    const auto r2 = fields(rows[2]);
    EXPECT_EQ(r2[0], "0.7000000000000001");
    EXPECT_EQ(r2[13], "1.0");    // u[0]
    EXPECT_EQ(r2[14], "-3.0");   // u[1] -1 -> x 3
    EXPECT_EQ(r2[15], "150.0");  // u[2] 0.5 -> x 300
    // The factor of u[1] depends on its sign: 3 below zero, as for fighter 0, and 9 above it.
    // Adding 15 to a column of fighter 0 gives the same column of fighter 1.
    EXPECT_EQ(r2[15 + 14], "4.5");   // fighter 1: u[1] 0.5 -> x 9
    EXPECT_EQ(r2[15 + 15], "-0.0");  // u[2] -0.0 keeps its sign
}

// The grammar of the record lines, read with a cursor (a plain scan: no <regex>).
//   number  -?(nan|inf|D+(.D+)?(e[+-]DD+)?)      D a decimal digit
//   time    #number
//   object  D+,T=number(|number){5}(, ?[A-Za-z]+=[^,\n]*)+
class LineScan {
public:
    // The view does not own its text, so the scanned string has to outlive the scanner. The cursor
    // moves forward only; a failed number() may leave it part way through, so callers give up at
    // the first failure and don't try another reading.
    explicit LineScan(std::string_view s) : s_(s) {}
    bool at_end() const { return i_ == s_.size(); }
    // Consumes the text when it matches and leaves the cursor alone when it doesn't, which lets
    // callers ignore the result for an optional piece.
    bool lit(std::string_view t) {
        if (s_.substr(i_, t.size()) != t) return false;
        i_ += t.size();
        return true;
    }
    std::size_t digits() { return skip([](char c) { return c >= '0' && c <= '9'; }); }
    std::size_t letters() {
        return skip([](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    }
    // May take nothing at all, so "Coalition=" is accepted, and it stops at a comma or newline but
    // not at "=", so "Name=a=b" is one piece.
    std::size_t value() { return skip([](char c) { return c != ',' && c != '\n'; }); }
    // For "-1.5e-07" it takes the sign, 1, the point, 5, then "e", "-" and two digits. "1." fails
    // for want of a digit after the point, "1e5" for want of a sign and "1e+5" because an exponent
    // needs two digits.
    bool number() {
        lit("-");
        if (lit("nan") || lit("inf")) return true;
        if (digits() == 0) return false;
        if (lit(".") && digits() == 0) return false;
        if (lit("e") && ((!lit("+") && !lit("-")) || digits() < 2)) return false;
        return true;
    }

private:
    // Moves past the longest run of matching characters and returns its length; zero tells the
    // caller that the piece is missing. The bounds test comes first so that the end of the text is
    // never read.
    template <class Pred>
    std::size_t skip(Pred p) {
        const std::size_t from = i_;
        while (i_ < s_.size() && p(s_[i_])) ++i_;
        return i_ - from;
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

bool is_time_line(std::string_view line) {
    LineScan c(line);
    // Without the end test a good start would be enough, and "#0.01 " with its trailing space
    // would pass.
    return c.lit("#") && c.number() && c.at_end();
}

bool is_object_line(std::string_view line) {
    LineScan c(line);
    if (c.digits() == 0 || !c.lit(",T=") || !c.number()) return false;
    // Five more numbers after the one read above make six. A seventh is caught by the loop below,
    // which wants a comma where it finds "|".
    for (int k = 0; k < 5; ++k)
        if (!c.lit("|") || !c.number()) return false;
    int pieces = 0;
    for (; !c.at_end(); ++pieces) {
        if (!c.lit(",")) return false;
        // One space is optional here; a second one makes letters() return 0 and the line is
        // refused.
        c.lit(" ");
        if (c.letters() == 0 || !c.lit("=")) return false;
        c.value();
    }
    // Six numbers with nothing after them are not an object line.
    return pieces > 0;
}

TEST(RecordLineGrammar, TellsGoodLinesFromBad) {
    for (const char* good : {"#0.01", "#12", "#-1.5e-07", "#nan", "#-inf", "#1e+100"})
        EXPECT_TRUE(is_time_line(good)) << good;
    for (const char* bad : {"#", "#1.", "#.5", "#1e5", "#1e+5", "#1.5e", "#0.01 ", "0.01", "#1,2"})
        EXPECT_FALSE(is_time_line(bad)) << bad;
    for (const char* good : {"101,T=160.1|24.9|10000|0.5|-1.5e-07|nan,Type=Air+FixedWing",
                             "3,T=1|2|3|4|5|6, Name=F16,Color=Red,Coalition=",
                             "7,T=-inf|0|0|0|0|0,Name=a=b"})
        EXPECT_TRUE(is_object_line(good)) << good;
    for (const char* bad : {"101,T=1|2|3|4|5|6", "101,T=1|2|3|4|5,Type=Air",
                            "101,T=1|2|3|4|5|6|7,Type=Air", "x,T=1|2|3|4|5|6,Type=Air",
                            "1,T=1|2|3|4|5|6,=x", "1,T=1|2|3|4|5|6,Type", "1,T=1|2|3|4|5|6,T2=x",
                            "1,T=1|2|3|4|5|6,  Type=x", "1,T=1|2|3|4|5|6;Type=x"})
        EXPECT_FALSE(is_object_line(bad)) << bad;
}

}  // namespace

// Every line of the files of a whole (hand-driven) match: a header line, a time line, or an
// identifier, "T=" with six numbers and key=value pieces; every CSV row has 61 fields.
TEST_F(TraceBookTest, EveryLineOfAMatchFollowsTheGrammar) {
    Scene s;
    s.data->log_ZUV = s.data->log_csv = true;
    TraceBook t(s.data);
    for (long epoch = 0; epoch < 2; ++epoch) {
        for (long k = 0; k <= 40; ++k) {
            at_tick(s, epoch, 10 * k);
            for (int i = 0; i < 4; ++i) {
                OutMsg& o = *s.fighter(i).fc_data;
                // The values drift by tiny steps or sit at extremes so that many text forms turn
                // up. In a Python-style repr, 1e-05 and 1e+17 carry exponents.
                o.fLongitude = 160.1 + 1e-5 * double(k * (i + 1));
                o.fRollAngle = 45.0 * std::sin(0.3 * double(k + i));
                o.fYawAngle = -179.9995 + 9.0 * double(k);
                o.fAltitude = 10000.0 + 1e-7 * double(k);
                s.fighter(i).state.ned_Pos = geo::Vec3{1e-5 * double(k), 1e17, -o.fAltitude};
            }
            // The missiles keep their state between rounds. Without this reset the medium-range
            // missile of round 0 would still be flying in frames 0 to 4 of round 1 and add five
            // lines to the count below.
            if (k == 0) s.close(0, 1).state = s.mid(3, 0).state = Num(0);  // round start
            if (k == 5) s.fly(s.close(0, 1), 2, 1), s.fly(s.mid(3, 0), 0, 2);
            if (k == 12) s.close(0, 1).state = Num(2.0);
            // Nothing launches the missile again in this round, so the NaN stays in its record up
            // to the last frame and those lines have to keep to the grammar too.
            if (k == 30) s.mid(3, 0).dataout.M_MA = std::nan("");
            s.fighter(2).combat_data->survive_info = k < 20;
            t.record_tacview(*s.env);
            t.record_ZUV(*s.env);
            t.record_csv(*s.env);
        }
    }
    for (const char* name : {"/trained_epoch_1.txt", "/trained_Z_1.txt"}) {
        const std::string text = slurp(t.file_dir + name);
        ASSERT_EQ(text.substr(0, acmi::kFileHeader.size()), acmi::kFileHeader);
        ASSERT_EQ(text.back(), '\n');
        // The header lines don't follow the line grammar, so they are taken off before the scan.
        std::stringstream ss(text.substr(acmi::kFileHeader.size()));
        std::string line;
        int frames = 0, missiles = 0;
        while (std::getline(ss, line)) {
            frames += line[0] == '#';
            missiles += line.find("Weapon") != std::string::npos;
            EXPECT_TRUE(is_time_line(line) || is_object_line(line))
                << name << ": " << line;
        }
        EXPECT_EQ(frames, 41) << name;
        // The short-range missile is written from k = 5 to 11, 7 frames, and the medium-range one
        // from k = 5 to 40, 36 frames, so 43 lines are expected.
        EXPECT_EQ(missiles, (12 - 5) + (40 - 5 + 1)) << name;
    }
    const std::string csv = slurp(t.file_dir + "/csv_NQW_1.csv");
    size_t p = 0, rows = 0;
    while (p < csv.size()) {
        const size_t e = csv.find("\r\n", p);
        ASSERT_NE(e, std::string::npos);
        const std::string row = csv.substr(p, e - p);
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 60) << row;
        EXPECT_EQ(row.find_first_of("\"\n\r"), std::string::npos);
        p = e + 2;
        ++rows;
    }
    EXPECT_EQ(rows, 1u + 41u);
}

// ---- One process per record file ----

namespace {

// Takes the lock that a record writer of another process would hold: an open-file-description
// write lock on a descriptor of its own. Returns that descriptor, or -1 when the file is held.
int foreign_lock(const std::string& path) {
    // A write lock needs a descriptor open for writing. The file is not created, so a missing one
    // also gives -1.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    // Zeroing the rest matters: start 0 and length 0 lock the whole file, and an
    // open-file-description lock requires a process id of 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Such a lock belongs to the open description and not to the process, so this descriptor
    // conflicts with the writer's lock even inside one test process. An ordinary F_SETLK lock
    // would be granted here and prove nothing. The call doesn't wait when the file is held.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tries to take the lock and gives it back at once by closing the descriptor. A file that can't be
// opened also counts as held, so the path has to exist for the answer to mean anything.
bool held(const std::string& path) {
    const int fd = foreign_lock(path);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

}  // namespace

TEST_F(TraceBookTest, ARoundFileHeldByAnotherOpenerIsRefusedUntouched) {
    Scene s;
    TraceBook t(s.data);
    const std::string path = t.file_dir + "/trained_epoch_0.txt";
    const std::string theirs = std::string(acmi::kFileHeader) + "#0.0\n";
    std::ofstream(path) << theirs;
    const int other = foreign_lock(path);
    ASSERT_GE(other, 0);
    at_tick(s, 0, 0);
    try {
        t.record_tacview(*s.env);
        FAIL() << "opened a file another process holds";
    } catch (const OsError& e) {
        EXPECT_EQ(e.err, EBUSY);
        EXPECT_EQ(e.filename, path);
        const std::string what = e.what();
        EXPECT_NE(what.find("parallel runs need their own working folders"), std::string::npos) << what;
        EXPECT_NE(what.find("log_tacview, log_ZUV and log_csv off"), std::string::npos) << what;
    }
    // The refusal has to come before the file is emptied, otherwise the other holder's frames
    // would already be lost.
    EXPECT_EQ(slurp(path), theirs);
    EXPECT_EQ(t.acmi_obj, nullptr);
    // Once the other opener is gone the same call works and rewrites the file.
    ::close(other);
    t.record_tacview(*s.env);
    EXPECT_EQ(count_lines(slurp(path)), 4 + 5);
    EXPECT_TRUE(held(path));
    t.close_files();
    EXPECT_FALSE(held(path));
}

// Writers of one process share one claim on a file: each later writer empties and rewrites it,
// and the file stays held until the last of them has closed it, in whichever order they close.
struct SharedClaimCase {
    const char* name;
    // True destroys the first book before the second, false the other way round. A claim tied to
    // one of the two writers would pass one order and fail the other.
    bool first_closes_first;
    friend void PrintTo(const SharedClaimCase& c, std::ostream* os) { *os << c.name; }
};

class SharedClaimTest : public TraceBookTest, public ::testing::WithParamInterface<SharedClaimCase> {};

TEST_P(SharedClaimTest, HeldUntilTheLastWriterOfTheProcessCloses) {
    Scene s;
    auto first = std::make_unique<TraceBook>(s.data);
    auto second = std::make_unique<TraceBook>(s.data);
    const std::string path = first->file_dir + "/trained_epoch_0.txt";
    at_tick(s, 0, 0);
    first->record_tacview(*s.env);
    at_tick(s, 0, 10);
    first->record_tacview(*s.env);
    // The second book needs tick 0 again to open a file, and as it shares the directory and round
    // it gets the same path.
    at_tick(s, 0, 0);
    second->record_tacview(*s.env);  // the file is emptied and rewritten
    // Five lines and not ten after the header: the two frames of the first book are gone, though
    // its file object stays open.
    EXPECT_EQ(count_lines(slurp(path)), 4 + 5);
    EXPECT_FALSE(first->acmi_obj->closed());
    // The same writer opening the same round again (epoch set by hand) also rewrites it.
    second->record_tacview(*s.env);
    EXPECT_EQ(count_lines(slurp(path)), 4 + 5);
    (GetParam().first_closes_first ? first : second).reset();
    EXPECT_TRUE(held(path));
    (GetParam().first_closes_first ? second : first).reset();
    EXPECT_FALSE(held(path));
}

INSTANTIATE_TEST_SUITE_P(Order, SharedClaimTest,
                         ::testing::Values(SharedClaimCase{"OlderClosesFirst", true},
                                           SharedClaimCase{"NewerClosesFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A bounded wait for a forked child: one that has not ended after 10 s is killed. Its status.
int reap_within_10s(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    for (int ms = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && ms < 10000; ++ms) ::usleep(1000);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return status;
}

}  // namespace

// A forked child is another process: it can neither open its parent's round file afresh nor
// write into the one it inherited (same descriptor, same lock), and the parent's file stays
// as it was.
struct ForkCase {
    const char* name;
    void (*in_child)(TraceBook& inherited, Scene& s, const std::string& path);  // at tick 10
    const char* message;  // a part of the refusal's message
    friend void PrintTo(const ForkCase& c, std::ostream* os) { *os << c.name; }
};

class ForkTest : public TraceBookTest, public ::testing::WithParamInterface<ForkCase> {};

TEST_P(ForkTest, TheChildIsRefusedAndTheParentsFileStaysWhole) {
    Scene s;
    TraceBook t(s.data);
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    const std::string path = t.acmi_obj->name;
    const std::string before = slurp(path);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 3;
        at_tick(s, 0, 10);
        try {
            GetParam().in_child(t, s, path);
            code = 1;
        } catch (const OsError& e) {
            code = e.err != EBUSY || e.filename != path                           ? 2
                   : std::string(e.what()).find(GetParam().message) == std::string::npos ? 4
                                                                                   : 0;
        } catch (...) {
        }
        ::_exit(code);
    }
    const int status = reap_within_10s(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: another error, 4: another message";
    EXPECT_EQ(slurp(path), before);
    // The parent goes on writing its file.
    at_tick(s, 0, 10);
    t.record_tacview(*s.env);
    EXPECT_EQ(count_lines(slurp(path)), 4 + 2 * 5);
}

INSTANTIATE_TEST_SUITE_P(
    Child, ForkTest,
    ::testing::Values(
        ForkCase{"OpensTheParentsFile",
                 [](TraceBook&, Scene&, const std::string& path) {
                     RecordFile f;
                     f.open(path, 0);
                 },
                 "held open by another live process"},
        ForkCase{"WritesTheInheritedFile",
                 [](TraceBook& t, Scene& s, const std::string&) { t.record_tacview(*s.env); },
                 "a forked process needs an environment of its own (built after the fork)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A forked child holds none of its parent's locks: while it lives, the parent closes its round
// file and a new writer of the parent claims and empties it; the child's write into the file
// it inherited is still refused, and the new writer's file stays as that writer left it.
TEST_F(TraceBookTest, AForkedChildHoldsNoneOfItsParentsLocks) {
    Scene s;
    TraceBook t(s.data);
    at_tick(s, 0, 0);
    t.record_tacview(*s.env);
    const std::string path = t.acmi_obj->name;
    // Two pipes: the child's word that it runs (its fork handler done), the parent's that it
    // has closed and reopened the file.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        ::close(ready[0]);
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        pollfd word{go[0], POLLIN, 0};
        char c = 0;
        if (::poll(&word, 1, 10000) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
        int code = 1;
        at_tick(s, 0, 10);
        try {
            t.record_tacview(*s.env);
        } catch (const OsError& e) {
            code = e.err == EBUSY && e.filename == path ? 0 : 2;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    ::close(go[0]);
    // The child is reaped (killed if it hangs) on every way out of this test.
    struct Reap {
        pid_t pid;
        int fd;
        int status = -1;
        int wait() {
            if (fd >= 0) ::close(fd);
            fd = -1;
            if (status == -1) status = reap_within_10s(pid);
            return status;
        }
        ~Reap() {
            if (status == -1) ::kill(pid, SIGKILL);
            wait();
        }
    } child{pid, go[1]};
    ::close(ready[1]);
    pollfd runs{ready[0], POLLIN, 0};
    char c = 0;
    const bool started = ::poll(&runs, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(started) << "the child did not start";
    t.close_files();
    EXPECT_FALSE(held(path)) << "the child still holds the parent's lock";
    RecordFile again;
    try {
        again.open(path, 0);
        again.write("mine\n");
    } catch (const OsError& e) {
        ADD_FAILURE() << "the parent could not open its own closed file: " << e.what();
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: another error, 3: no word from the parent";
    EXPECT_EQ(slurp(path), "mine\n");
}

// ---- A failed write leaves whole frames only ----

namespace {

// A file-size limit for this process (SIGXFSZ ignored, so a write past it fails with EFBIG),
// lifted again by raise() and by the destructor.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process, so it is ignored before the limit is lowered. Just the
    // soft limit changes, which lets an unprivileged process put it back. The limit covers the
    // whole process, so an object of this class should live briefly.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Restores the limit but leaves the signal ignored until the destructor, which calls this
    // again without harm.
    void raise() { ::setrlimit(RLIMIT_FSIZE, &old_); }
    ~FileSizeLimit() {
        raise();
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace

struct CutCase {
    const char* name;
    void (TraceBook::*writer)(const CombatEnv&);
    const char* file;
    rlim_t limit;         // bytes allowed before a write fails
    bool csv;             // time "<t>," at a row start; else a time line "#<t>\n"
    bool in_the_header;   // the first write fails: the header goes out with the next frame
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutBackTest : public TraceBookTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutBackTest, TheFileIsCutBackToItsLastWholeFrame) {
    const CutCase& c = GetParam();
    Scene s;
    TraceBook t(s.data);
    const std::string path = t.file_dir + c.file;
    long tick = 0, failed_at = -1;
    std::size_t cut = 0;
    {
        FileSizeLimit limit(c.limit);
        // Stops after 1000 frames if no write fails. The step also runs after the failing pass, so
        // tick is already failed_at + 10 when recording resumes below.
        for (; tick < 10 * 1000 && failed_at < 0; tick += 10) {
            at_tick(s, 0, tick);
            try {
                (t.*c.writer)(*s.env);
                // Remembers the size after each successful frame. A failing call skips this line,
                // so cut stays at the end of the last whole frame, or at 0 when the first write
                // failed.
                cut = fs::file_size(path);
            } catch (const OsError& e) {
                EXPECT_EQ(e.err, EFBIG);
                EXPECT_EQ(e.filename, path);
                failed_at = tick;
            }
        }
        ASSERT_GE(failed_at, 0) << "no write failed";
        EXPECT_EQ(failed_at == 0, c.in_the_header);
        // A write that crosses the limit can store its first bytes before the error comes, so the
        // file may briefly hold part of a frame.
        EXPECT_EQ(fs::file_size(path), cut) << "the file was not cut back to its last whole frame";
        limit.raise();
        for (int k = 0; k < 3; ++k, tick += 10) {
            at_tick(s, 0, tick);
            (t.*c.writer)(*s.env);
        }
    }
    const std::string text = slurp(path);
    // After the cut: the header if it had not gone out, then the frame after the failed one.
    std::string next;
    if (c.in_the_header) {
        if (c.csv)
            TraceBook::append_csv_header(next, 4);
        else
            next = acmi::kFileHeader;
    }
    next += c.csv ? "" : "#";
    // The frame that failed is dropped and not retried, so the next time in the file is two steps
    // after the last good one: a failure at tick 300 is followed by the time of tick 310.
    append_py_repr(next, s.world().dt * double(failed_at + 10));
    next += c.csv ? "," : "\n";
    ASSERT_GE(text.size(), cut);
    EXPECT_TRUE(cut == 0 || text[cut - 1] == '\n');
    EXPECT_EQ(text.substr(cut, next.size()), next);
    EXPECT_EQ(text.back(), '\n');
    // If the file were shortened but the write position left where it was, the next frame would
    // start beyond the end and the gap would read as zero bytes.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // Whole frames only: every time line is followed by the four aircraft lines (no missile
    // flies), every CSV row has its 61 fields.
    const auto aircraft = [](const std::string& line) {
        return line.size() > 4 && line[0] >= '1' && line[0] <= '4' && line.compare(1, 3, ",T=") == 0 &&
               is_object_line(line) &&
               (line.find(",Name=F-16,") != std::string::npos || line.find(",Name=Su-27,") != std::string::npos);
    };
    std::stringstream ss(text);
    std::string line;
    // Starts at 4 so that the first time line passes the check for a complete frame before it. CSV
    // files leave it unchanged.
    int lines = 0, since_time = 4;
    while (std::getline(ss, line)) {
        ++lines;
        if (c.csv) {
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 60) << line;
            // getline removes the "\n" alone, so a complete CSV row still ends in "\r".
            EXPECT_EQ(line.back(), '\r');
        } else if (lines > 4) {
            if (line[0] == '#') {
                EXPECT_EQ(since_time, 4) << "a cut frame before " << line;
                since_time = 0;
            } else {
                ++since_time;
                EXPECT_TRUE(aircraft(line))
                    << line;
            }
        }
    }
    // The loop checks a frame when the next time line arrives, so the last one needs its own
    // check.
    EXPECT_EQ(since_time, 4);
}

// A limit of 5000 bytes lets the header and some frames through before a write fails. With 40
// bytes the first write already fails, as the header is longer than that.
INSTANTIATE_TEST_SUITE_P(
    Writers, CutBackTest,
    ::testing::Values(
        CutCase{"AcmiMidRound", &TraceBook::record_tacview, "/trained_epoch_0.txt", 5000, false, false},
        CutCase{"ZuvMidRound", &TraceBook::record_ZUV, "/trained_Z_0.txt", 5000, false, false},
        CutCase{"CsvMidRound", &TraceBook::record_csv, "/csv_NQW_0.csv", 5000, true, false},
        CutCase{"AcmiInTheHeader", &TraceBook::record_tacview, "/trained_epoch_0.txt", 40, false, true},
        CutCase{"CsvInTheHeader", &TraceBook::record_csv, "/csv_NQW_0.csv", 40, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
