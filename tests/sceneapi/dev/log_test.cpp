/*
 * Checks the log from outside: the pure helpers that format the time stamp, the line header and
 * the level names, then, through the FileLog fixture, the file that FILE_LOG_AT statements write
 * into the installation's resource folder. Output2FILE keeps its open file between statements, so
 * tests that change the file underneath it call close_for_tests and the next statement opens it
 * again.
 */
#include <regex>
#include <sstream>

#include "installation.h"
#include "sceneapi/FILELog.h"

namespace live_test {
namespace {

// Reads the whole file; a missing file reads as an empty string, so the find checks below fail
// instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);  // text mode: the log's line ends read as "\n" everywhere
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LogTimeStamp, MillisecondsSinceTheFirstStampModuloOneThousand) {
  const struct {
    std::optional<std::string> time_text;
    uint64_t elapsed;
    const char* stamp;
  } cases[] = {
      {"11:52:07", 0, "11:52:07.000"},        {"11:52:07", 7, "11:52:07.007"},
      {"11:52:07", 250, "11:52:07.250"},      {"11:52:08", 1250, "11:52:08.250"},
      {"11:52:08", 999, "11:52:08.999"},      {"11:52:08", 1000, "11:52:08.000"},
      {"23:59:59", 86400123, "23:59:59.123"}, {std::nullopt, 250, "Error in NowTime()"},
  };
  // The elapsed count modulo 1000 becomes the milliseconds after the clock text, so 1250 gives
  // ".250" and 86400123 gives ".123"; the clock text is never advanced, and a missing one replaces
  // the whole stamp.
  for (const auto& c : cases) {
    EXPECT_EQ(format_time_stamp(c.time_text, c.elapsed), c.stamp);
  }
  EXPECT_TRUE(std::regex_match(NowTime(), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << NowTime();
}

TEST(LogLineHeader, FileNameLineStampAndLevel) {
  const struct {
    LogLevel level;
    const char* path;
    const char* header;
  } cases[] = {
      {WARNING, "C:\\src\\importers\\sceneapi\\dev\\lumivexlive_loader.cpp",
       "lumivexlive_loader.cpp:12 - T WARNING:  "},
      {DEBUG4, "src/importers/sceneapi/dev/lumivexlive_loader.cpp",
       "lumivexlive_loader.cpp:12 - T DEBUG4:  "},
      {ERROR, "a/b\\c/d\\mixed.cpp", "mixed.cpp:12 - T ERROR:  "},
      {INFO, "plain.cpp", "plain.cpp:12 - T INFO:  "},
      {DEBUG, "folder/", ":12 - T DEBUG:  "},
  };
  // Only the part after the last slash or backslash is kept, so "folder/" gives an empty name
  // before ":12".
  for (const auto& c : cases) {
    EXPECT_EQ(log_line_header(c.level, c.path, 12, "T"), c.header);
  }
  const char* names[] = {"ERROR",  "WARNING", "INFO",   "DEBUG", "DEBUG1",
                         "DEBUG2", "DEBUG3",  "DEBUG4", "NONE"};
  // Indexing names by the enum value relies on ERROR being 0 and the levels running without gaps
  // up to NONE.
  for (int level = ERROR; level <= NONE; ++level) {
    EXPECT_STREQ(log_level_text(static_cast<LogLevel>(level)), names[level]);
  }
}

class FileLog : public InstallationTest {
 protected:
  // The installation is built but not registered until install(), so a test can first run with
  // none.
  void SetUp() override {
    InstallationTest::SetUp();
    install_ = make_install("r");
    log_ = install_.resources / "sceneapi.log";
  }
  void install() { install_registry(key(kLocalMachine, 9, install_)); }
  Install install_;
  fs::path log_;
};

TEST_F(FileLog, LineFormatInTheResourceFolder) {
  install();
  // The second message brings its own line end and the log still adds one, hence the blank line at
  // the end of the pattern.
  FILE_LOG_AT(WARNING, "x\\y/loader.cpp", 234) << "NO shared handle";
  FILE_LOG_AT(DEBUG4, "loader.cpp", 7) << "ends with its own line end\n";
  const std::string text = slurp(log_);
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex("loader\\.cpp:234 - \\d\\d:\\d\\d:\\d\\d\\.\\d{3} WARNING:  NO shared handle\n"
                 "loader\\.cpp:7 - \\d\\d:\\d\\d:\\d\\d\\.\\d{3} DEBUG4:  ends with its own "
                 "line end\n\n")))
      << text;
}

TEST_F(FileLog, LevelAboveTheReportingLevelIsNotWritten) {
  install();
  FILE_LOG_AT(NONE, "loader.cpp", 1) << "never";
  FILE_LOG_AT(ERROR, "loader.cpp", 2) << "always";
  const std::string text = slurp(log_);
  EXPECT_EQ(text.find("never"), std::string::npos);
  EXPECT_NE(text.find("ERROR:  always"), std::string::npos);
}

TEST_F(FileLog, AppendsBelowTwentyMebibytesAndStartsAfreshFromThere) {
  install();
  const struct {
    uint64_t existing;
    bool restarted;
  } cases[] = {{0, false}, {20971519, false}, {20971520, true}, {30000000, true}};
  // Each case fills the log with zero bytes to the given size: at 20971519 the line is appended,
  // from 20971520 the file starts empty; closing first makes the next statement reopen and see the
  // new size.
  for (const auto& c : cases) {
    Output2FILE::close_for_tests();
    { std::ofstream(log_, std::ios::binary | std::ios::trunc); }
    fs::resize_file(log_, c.existing);
    FILE_LOG_AT(INFO, "loader.cpp", 1) << "after " << c.existing;
    Output2FILE::close_for_tests();
    const uint64_t size = fs::file_size(log_);
    const uint64_t kept = c.restarted ? 0 : c.existing;
    // The line is taken to be under 100 bytes, and its header must start right at the old size.
    EXPECT_GT(size, kept) << c.existing;
    EXPECT_LT(size, kept + 100) << c.existing;
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kept));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("loader.cpp:1 - ", 0), 0u) << c.existing << ": " << line;
  }
}

TEST_F(FileLog, NoInstallationMeansNoLogAndNoComplaint) {
  install_registry("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Output2FILE::file(), nullptr);
  FILE_LOG_AT(ERROR, "loader.cpp", 1) << "dropped";
  // No installation prints nothing, unlike the unwritable log below.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Once the renderer is installed, the next statement opens the log.
  install();
  FILE_LOG_AT(ERROR, "loader.cpp", 2) << "kept";
  EXPECT_NE(slurp(log_).find("ERROR:  kept"), std::string::npos);
}

// The log knows no installation of its own: without a lookup it writes
// nothing even with a renderer installed, and with one it writes where the
// lookup says.
TEST_F(FileLog, WritesInTheFolderItsLookupGivesAndNowhereWithoutOne) {
  install();
  Output2FILE::set_folder_lookup(nullptr);
  EXPECT_EQ(Output2FILE::file(), nullptr);
  // The lambda captures nothing, so its folder lives in a static.
  static fs::path elsewhere;
  elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  Output2FILE::set_folder_lookup([] { return utf8_of(elsewhere); });
  FILE_LOG_AT(ERROR, "loader.cpp", 3) << "handed in";
  Output2FILE::close_for_tests();
  EXPECT_NE(slurp(elsewhere / "sceneapi.log").find("ERROR:  handed in"), std::string::npos);
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(FileLog, AnUnwritableLogIsReportedAtEveryStatementUntilItOpens) {
  install();
  fs::create_directories(log_);  // a folder where the file should be: no open can succeed
  // Both attempts complain: a failed open is not remembered, and each message is lost.
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStderr();
    FILE_LOG_AT(ERROR, "loader.cpp", 1) << "lost";
    const std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_EQ(complaint.rfind("could not open log file:\nopening log: ", 0), 0u) << complaint;
  }
  fs::remove(log_);
  testing::internal::CaptureStderr();
  FILE_LOG_AT(ERROR, "loader.cpp", 2) << "written";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string text = slurp(log_);
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("ERROR:  written"), std::string::npos);
}

TEST_F(FileLog, ALogThatIsASymbolicLinkIsRefusedAndReportedOnce) {
  Output2FILE::close_for_tests();
  install();
  // Another file, past the size at which the log starts afresh.
  const fs::path other = install_.resources / "precious.txt";
  { std::ofstream(other, std::ios::binary) << "keep me"; }
  fs::resize_file(other, 20971520 + 10);
  std::error_code linked;
  fs::create_symlink(other, log_, linked);
  if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
  std::string reports;
  // Three statements give exactly one report, so the refusal is remembered, unlike a failed open.
  for (int statement = 0; statement < 3; ++statement) {
    testing::internal::CaptureStderr();
    FILE_LOG_AT(ERROR, "loader.cpp", statement) << "not through the link";
    reports += testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(reports, "the log file " + utf8_of(log_) + " is a symbolic link; no log is written\n");
  // Unchanged size and first bytes show nothing was written or truncated through the link.
  EXPECT_EQ(fs::file_size(other), 20971520u + 10);
  std::ifstream in(other, std::ios::binary);
  std::string start(7, '\0');
  in.read(start.data(), 7);
  EXPECT_EQ(start, "keep me");
  Output2FILE::close_for_tests();
}

}  // namespace
}  // namespace live_test
