// The --log file: what it refuses to open (the --record file refuses the same), how it
// creates one, and that runs appending to one log at the same time never mix within a block.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "log/log_file.h"
#include "text/quoted_text.h"
#include "log/record_file.h"

namespace {

using tessarin::log::LogFile;
namespace fs = std::filesystem;

// Gives each test an empty directory under the system's temporary folder and takes it away
// afterwards. The directory's name holds the process id, so test processes running at once keep
// apart, while tests of one process reuse the same path in turn.
class LogFileTest : public ::testing::Test {
protected:
    // Clears first, since an earlier process with the same id may have ended before TearDown; a
    // leftover name would make mkfifo or create_symlink fail.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("log-file-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Reads in binary so the bytes compare exactly. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path dir_;
};

TEST_F(LogFileTest, RefusesWhatIsNotTheUsersOwnRegularFile) {
    const std::string target = Path("root-only");
    std::ofstream(target) << "kept\n";
    fs::create_symlink(target, Path("planted"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("folder"));

    struct Refusal {
        std::string path;
        std::string reason;
    };
    // The reasons are compared word for word. "Is a directory" is the C library's text for EISDIR;
    // the others are the log's own wording.
    const Refusal refusals[] = {
        {Path("planted"), "is a symbolic link, which a log never follows"},
        {Path("fifo"), "is not a regular file"},  // no reader: would hang a blocking open
        {"/dev/null", "is not a regular file"},
        {Path("folder"), "Is a directory"},
    };
    // Both files a run appends to are opened by one rule.
    const std::pair<const char*, bool (*)(const std::string&, std::string&)> openers[] = {
        {"log", [](const std::string& path, std::string& why) { return LogFile::Open(path, why).has_value(); }},
        {"record", [](const std::string& path,
                      std::string& why) { return tessarin::log::RecordFile::Open(path, why).has_value(); }},
    };
    // SIGALRM keeps its default action, which ends the whole process without TearDown. The ten
    // seconds cover all eight opens together: two openers by four paths.
    alarm(10);  // a hanging open fails the test instead of holding it
    for (const auto& [name, open] : openers) {
        for (const Refusal& r : refusals) {
            std::string why;
            EXPECT_FALSE(open(r.path, why)) << name << " " << r.path;
            EXPECT_EQ(why, r.reason) << name << " " << r.path;
        }
    }
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
    EXPECT_EQ(Read(target), "kept\n") << "the link's target is untouched";
}

TEST_F(LogFileTest, CreatesTheFileForItsOwnerOnlyAndAppends) {
    // With no mask, the file's mode is exactly what the open asked for. Under a mask of 077 a
    // request for 0666 would also come out as 0600 and the check below would prove nothing. The
    // mask belongs to the process, so it is put back before an assertion can leave the test.
    const mode_t old = umask(0);
    std::string why;
    {
        auto log = LogFile::Open(Path("new.log"), why);
        umask(old);
        ASSERT_TRUE(log) << why;
        ASSERT_TRUE(log->Append("first\n", why)) << why;
    }
    // The first log went out of scope with its block, so this open meets an existing file and must
    // keep "first" in it.
    auto again = LogFile::Open(Path("new.log"), why);
    ASSERT_TRUE(again) << why;
    ASSERT_TRUE(again->Append("second\n", why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(Path("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Read(Path("new.log")), "first\nsecond\n");
}

TEST_F(LogFileTest, AsRootRefusesAFileAnotherUserPrepared) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string planted = Path("prepared.log");
    std::ofstream(planted) << "";
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);  // nobody
    std::string why;
    EXPECT_FALSE(LogFile::Open(planted, why));
    EXPECT_EQ(why, "belongs to another user (uid 65534), and a run as root writes no other user's file");
    EXPECT_EQ(fs::file_size(planted), 0u);
}

// As root the path is opened folder by folder: a link on the way (a user's
// `records -> ../rootonly`) or a folder another user may change stops the open; a sticky
// folder such as /tmp is passed through to root's own entries.
TEST_F(LogFileTest, AsRootFollowsNoLinkOnTheWayAndNoFolderAnotherUserMayChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    fs::create_directories(dir_ / "rootonly");
    // The mode 755 in the refusal expected below comes from this call, which asks for 0777 under a
    // umask of 022.
    fs::create_directories(dir_ / "user" / "sub");
    ASSERT_EQ(chown((dir_ / "user").c_str(), 65534, 65534), 0);  // nobody's, with root's folder in it
    // Link targets resolve from the link's own folder, so this one and the next both lead to
    // root's rootonly. The next lies in a folder of root's and is refused all the same.
    fs::create_directory_symlink("../rootonly", dir_ / "user" / "records");
    fs::create_directory_symlink("rootonly", dir_ / "link");
    fs::create_directories(dir_ / "open");
    ASSERT_EQ(chmod((dir_ / "open").c_str(), 0777), 0);
    fs::create_directories(dir_ / "sticky" / "mine");
    ASSERT_EQ(chmod((dir_ / "sticky").c_str(), 01777), 0);
    fs::create_directories(dir_ / "sticky" / "theirs");
    ASSERT_EQ(chown((dir_ / "sticky" / "theirs").c_str(), 65534, 65534), 0);

    const std::string user = Path("user");
    // The reason names the folder at fault, not the last one. For user/sub it is user, whose owner
    // could swap sub, though sub is root's. For user/records the link itself is named, although
    // user is another's folder too. For sticky/theirs it is sticky, because the entry taken from
    // it is not root's; its mode 1777 is shown as 777.
    const std::pair<std::string, std::string> refused[] = {
        {Path("user/records/run.log"),
         "the folder " + user + "/records on the way is a symbolic link, which a run as root never follows"},
        {Path("link/run.log"),
         "the folder " + Path("link") + " on the way is a symbolic link, which a run as root never follows"},
        {Path("user/sub/run.log"), "the folder " + user +
                                       " on the way can be changed by another user (uid 65534, mode 755), and a run as "
                                       "root writes through no folder another user may change"},
        {Path("open/run.log"), "the folder " + Path("open") +
                                   " on the way can be changed by another user (uid 0, mode 777), and a run as root "
                                   "writes through no folder another user may change"},
        {Path("sticky/theirs/run.log"), "the folder " + Path("sticky") +
                                            " on the way can be changed by another user (uid 0, mode 777), and a run "
                                            "as root writes through no folder another user may change"},
    };
    for (const auto& [path, reason] : refused) {
        std::string why;
        EXPECT_FALSE(LogFile::Open(path, why)) << path;
        EXPECT_EQ(why, reason) << path;
        EXPECT_FALSE(tessarin::log::RecordFile::Open(path, why)) << "the record opens by the same rule: " << path;
    }
    // These checks must come before the loop below, whose last path creates run.log in rootonly.
    EXPECT_TRUE(fs::is_empty(dir_ / "rootonly")) << "nothing made through the links";
    EXPECT_TRUE(fs::is_empty(dir_ / "open"));
    for (const std::string& path :
         {Path("sticky/mine/run.log"), Path("sticky/run.log"), Path("rootonly/../rootonly/run.log")}) {
        std::string why;
        EXPECT_TRUE(LogFile::Open(path, why)) << path << ": " << why;
    }
}

TEST_F(LogFileTest, AFailedWriteIsReported) {
    const std::string path = Path("limited.log");
    // The size limit and the ignored signal apply to a whole process, so a child takes them and
    // the test process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit stands in for a full disk: the write fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // The block is 65 bytes and only 16 fit: a first write can be cut short at 16, and the
        // next one, starting at the limit, fails with EFBIG.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        auto log = LogFile::Open(path, why);
        // The child reports by exit status alone, as a failed expectation in it would not reach
        // the parent. _exit also keeps it from running TearDown on the directory the parent still
        // uses.
        if (!log) _exit(3);
        const bool written = log->Append(std::string(64, 'x') + "\n", why);
        _exit(!written && why == "cannot be written: File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LogFileTest, ConcurrentRunsNeverInterleaveWithinABlock) {
    const std::string path = Path("shared.log");
    constexpr int kRuns = 4;
    constexpr int kBlocks = 200;
    pid_t children[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        children[run] = fork();
        ASSERT_GE(children[run], 0);
        if (children[run] != 0) continue;
        std::string why;
        // Each child opens the log after the fork, so the runs share only the path, as separately
        // started programs do.
        auto log = LogFile::Open(path, why);
        if (!log) _exit(3);
        for (int block = 0; block < kBlocks; ++block) {
            // Every line carries its run's number, so a stray one can be told. A block is 42
            // lines, 564 bytes.
            std::string text = "begin " + std::to_string(run) + "\n";
            for (int line = 0; line < 40; ++line)
                text += "run " + std::to_string(run) + " line " + std::to_string(line) + "\n";
            text += "end " + std::to_string(run) + "\n";
            if (!log->Append(text, why)) _exit(1);
        }
        // Without this the child would go on with the loop and fork runs of its own.
        _exit(0);
    }
    // All the runs must have ended before the log is read. Status 0 means that each Append of that
    // run reported success.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(Read(path));
    std::string line;
    std::string open;  // the run whose block is being read
    std::map<std::string, int> blocks;
    // Between blocks `open` is empty. A begin line sets it, only the matching end line clears it,
    // and every other line must belong to it.
    while (std::getline(lines, line)) {
        if (line.rfind("begin ", 0) == 0) {
            ASSERT_TRUE(open.empty()) << "a block began inside run " << open << "'s";
            open = line.substr(6);
        } else if (line.rfind("end ", 0) == 0) {
            ASSERT_EQ(line.substr(4), open);
            ++blocks[open];
            open.clear();
        } else {
            // With run 2 open the line must start with "run 2 ". With none open the prefix is "run
            // " with two blanks, which no run writes, so a line outside a block fails too.
            ASSERT_EQ(line.rfind("run " + open + " ", 0), 0u) << line << " inside run " << open << "'s block";
        }
    }
    EXPECT_TRUE(open.empty());
    // Catches lost blocks, which the reading above would not notice: each run must have its 200. A
    // run missing altogether counts as 0.
    for (int run = 0; run < kRuns; ++run) EXPECT_EQ(blocks[std::to_string(run)], kBlocks);
}

TEST(RunRecordLines, HeaderAndFooterStayOneLineWhateverTheArguments) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1778000430));  // 2026-05-05T17:00:30Z
    // The argument list leaves out the program's name, which the header adds itself. A blank
    // brings single quotes; an apostrophe closes them, is escaped and reopens them; a line feed
    // becomes \x0A inside $'...', which keeps the header on one line. Cyrillic letters need no
    // quoting.
    EXPECT_EQ(tessarin::log::RunHeaderLine(at, "tessarinctl", "1.0.0",
                                           {"write", "--log", "my log", "it's", "a\nb", "Клавиатура.json"}, 4242),
              "2026-05-05T17:00:30Z tessarinctl 1.0.0 pid 4242 started: tessarinctl write --log 'my log' "
              "'it'\\''s' $'a\\x0Ab' Клавиатура.json");
    // The pid is the same as in the header, which pairs the two lines when several runs share a
    // log.
    EXPECT_EQ(tessarin::log::RunFooterLine(at, "tessarinctl", 4242, 143),
              "2026-05-05T17:00:30Z tessarinctl pid 4242 exited with status 143");
    // An empty argument has to show as a pair of quotes, or it would vanish from the command line.
    EXPECT_EQ(tessarin::ShellQuoted(""), "''");
}

}  // namespace
