/*
 * Tests the loader that finds the live-link library in the chosen installation's bin folder, loads
 * it and hands out its scene and query interfaces. place puts one of the stub library builds, or a
 * file that is not a library, into the bin folder or the current folder. The stubs count created
 * and destroyed live objects in environment variables, which counter reads back even after the
 * library is unloaded. log_text reads the log the loader writes into the installation's resources
 * folder. Each test writes a version key, calls orv_get_scene_api or orv_get_query_api, and checks
 * the interfaces, counters and log.
 */
#include <regex>
#include <sstream>

#include "installation.h"
#include "platform/env.h"
#include "sceneapi/dev/lumivexlive_loader.h"

namespace live_test {
namespace {

enum class Where { bin, current };

struct Placement {
  Where where;
  const char* file_name;
  const char* library;  // "good", "hollow", "null", "noinit", or "garbage" for a non-library
};

// An unset or empty variable counts as zero.
int counter(const char* name) {
  const auto value = platform::get_environment(name);
  return value && !value->empty() ? std::stoi(*value) : 0;
}

class Loader : public InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    install_ = make_install("r");
    current_ = dir_ / "current";
    fs::create_directories(current_);
    // The working directory is the current folder, so a library the loader found there would be
    // loaded and would show up as a test failure.
    fs::current_path(current_);
    // The counters start at zero in each test, since they live in the process environment.
    platform::set_environment("LVTEST_LIVE_CREATED", "0");
    platform::set_environment("LVTEST_LIVE_DESTROYED", "0");
  }

  void install(int version) { install_registry(key(kCurrentUser, version, install_)); }

  void place(const Placement& p) {
    const fs::path target = (p.where == Where::bin ? install_.bin : current_) / p.file_name;
    if (std::string(p.library) == "garbage") {
      std::ofstream(target, std::ios::binary) << "not a library";
    } else {
      // overwrite_existing lets a test put a good library where a failed one was released.
      fs::copy_file(bin_folder() / (std::string("lvtest_live_") + p.library + ".so"), target,
                    fs::copy_options::overwrite_existing);
    }
  }

  std::string log_text() {
    std::ifstream in(install_.resources / "sceneapi.log");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  size_t log_count(const std::string& text) {
    const std::string log = log_text();
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping occurrences are counted too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  Install install_;
  fs::path current_;
};

// Which candidate loads: only from the bin folder, never from the current
// folder (a library planted there would run inside the host); "32.so" before
// "64.so", the first file that loads is used whatever it holds, and files
// that do not load are passed over.
TEST_F(Loader, CandidatesInOrder) {
  // Versions below 6 look for the old names without "6_". In "first that loads is used", the
  // noinit file loads but has no entry point, so the good 64 file is never tried.
  const struct {
    const char* name;
    int version;
    std::vector<Placement> files;
    bool live;
  } cases[] = {
      {"bin 32", 9, {{Where::bin, "orvlumivexlive6_32.so", "good"}}, true},
      {"bin 64", 9, {{Where::bin, "orvlumivexlive6_64.so", "good"}}, true},
      {"current 32", 9, {{Where::current, "orvlumivexlive6_32.so", "good"}}, false},
      {"current 64", 9, {{Where::current, "orvlumivexlive6_64.so", "good"}}, false},
      {"version 5 bin 32", 5, {{Where::bin, "orvlumivexlive32.so", "good"}}, true},
      {"version 5 current 64", 5, {{Where::current, "orvlumivexlive64.so", "good"}}, false},
      {"version 5 ignores the 6 names", 5, {{Where::bin, "orvlumivexlive6_64.so", "good"}}, false},
      {"version 9 ignores the old names", 9, {{Where::bin, "orvlumivexlive64.so", "good"}}, false},
      {"32 before 64",
       9,
       {{Where::bin, "orvlumivexlive6_32.so", "good"},
        {Where::bin, "orvlumivexlive6_64.so", "null"}},
       true},
      {"bin before current",
       9,
       {{Where::bin, "orvlumivexlive6_64.so", "null"},
        {Where::current, "orvlumivexlive6_32.so", "good"}},
       false},
      {"first that loads is used",
       9,
       {{Where::bin, "orvlumivexlive6_32.so", "noinit"},
        {Where::bin, "orvlumivexlive6_64.so", "good"}},
       false},
      {"a file that does not load is passed over",
       9,
       {{Where::bin, "orvlumivexlive6_32.so", "garbage"},
        {Where::bin, "orvlumivexlive6_64.so", "good"}},
       true},
      {"nothing that loads in the bin folder, a good one in the current folder",
       9,
       {{Where::bin, "orvlumivexlive6_32.so", "garbage"},
        {Where::current, "orvlumivexlive6_64.so", "good"}},
       false},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh folders for every case, so no library path is ever reused.
    install_ = make_install("case" + std::to_string(++case_number));
    current_ = dir_ / ("current" + std::to_string(case_number));
    fs::create_directories(current_);
    fs::current_path(current_);
    for (const Placement& p : c.files) place(p);
    install(c.version);
    // The range 5..20 admits both versions used in the table, 5 and 9.
    LiveQuery* query = orv_get_query_api(5, 20);
    EXPECT_EQ(query != nullptr, c.live);
    if (query) {
      EXPECT_STREQ(query->listInstances(), "<instances/>");
    }
    // Unloading between cases makes the next case load from scratch.
    unload_live_library();
  }
}

TEST_F(Loader, LoadsOnceAndAgainAfterUnloading) {
  place({Where::bin, "orvlumivexlive6_64.so", "good"});
  install(9);
  orvScene_api* scene = orv_get_scene_api(9, 10);
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(scene->begin_group("g", false));
  LiveQuery* query = orv_get_query_api(9, 10);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->openInstance(42));
  EXPECT_STREQ(query->instanceScene(), "<scene pid=\"42\"/>");
  query->closeInstance();
  EXPECT_STREQ(query->instanceScene(), "<scene pid=\"0\"/>");
  EXPECT_EQ(orv_get_scene_api(9, 10), scene);
  // The loaded library is cached, so later calls ignore their bounds and return the same
  // interface.
  EXPECT_EQ(orv_get_scene_api(50, 60), scene);  // bounds only matter before the first load
  EXPECT_EQ(counter("LVTEST_LIVE_CREATED"), 1);
  // One "initialize" log line means the library was loaded once.
  EXPECT_EQ(log_count("initialize shared handle: "), 1u);

  unload_live_library();
  EXPECT_EQ(counter("LVTEST_LIVE_DESTROYED"), 1);
  // A second unload finds nothing to destroy, so the count stays at 1.
  unload_live_library();  // nothing loaded: nothing happens
  EXPECT_EQ(counter("LVTEST_LIVE_DESTROYED"), 1);

  EXPECT_NE(orv_get_query_api(9, 10), nullptr);
  // After unloading, the next call loads again and creates a second live object.
  EXPECT_EQ(counter("LVTEST_LIVE_CREATED"), 2);
  EXPECT_EQ(log_count("initialize shared handle: "), 2u);
}

TEST_F(Loader, AFailedLoadLeavesNothingLoadedSoTheNextCallTriesAgain) {
  install(9);
  EXPECT_EQ(orv_get_query_api(9, 10), nullptr);  // no library anywhere
  // A load that finds no library still logs the initialize line, followed by one warning.
  EXPECT_EQ(log_count("WARNING:  NO shared handle"), 1u);

  place({Where::bin, "orvlumivexlive6_32.so", "null"});
  EXPECT_EQ(orv_get_scene_api(9, 10), nullptr);
  EXPECT_EQ(orv_get_scene_api(9, 10), nullptr);
  // The total of 3 counts the failed attempt above plus the two calls here: a null result is not
  // cached.
  EXPECT_EQ(log_count("initialize shared handle: "), 3u);  // every call loaded again

  // The failed library was released, so it can be replaced in place.
  place({Where::bin, "orvlumivexlive6_32.so", "good"});
  EXPECT_NE(orv_get_scene_api(9, 10), nullptr);
  // The null build never creates a live object, so only the good one is counted.
  EXPECT_EQ(counter("LVTEST_LIVE_CREATED"), 1);
}

// The hollow build creates an object whose interfaces are null, and it stays loaded until
// unload_live_library destroys it.
TEST_F(Loader, NullInterfacesKeepTheLibraryLoaded) {
  place({Where::bin, "orvlumivexlive6_32.so", "hollow"});
  install(9);
  EXPECT_EQ(orv_get_scene_api(9, 10), nullptr);
  EXPECT_EQ(orv_get_query_api(9, 10), nullptr);
  EXPECT_EQ(counter("LVTEST_LIVE_CREATED"), 1);
  EXPECT_EQ(counter("LVTEST_LIVE_DESTROYED"), 0);
  unload_live_library();
  EXPECT_EQ(counter("LVTEST_LIVE_DESTROYED"), 1);
}

TEST_F(Loader, NoInstallationInRangeLoadsNothingAndLogsOnlyTheQueryLine) {
  place({Where::bin, "orvlumivexlive6_32.so", "good"});
  install(9);
  // With the range 10..12, the version-9 installation is not chosen, so no load is attempted.
  EXPECT_EQ(orv_get_query_api(10, 12), nullptr);
  EXPECT_EQ(orv_get_scene_api(10, 12), nullptr);
  EXPECT_EQ(counter("LVTEST_LIVE_CREATED"), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("orv_get_query_api -> lumivex_live_loader: "), std::string::npos);
  EXPECT_EQ(log.find("initialize shared handle"), std::string::npos);
  EXPECT_EQ(log.find("NO shared handle"), std::string::npos);
}

TEST_F(Loader, LogLinesAtTheirFixedPositions) {
  place({Where::bin, "orvlumivexlive6_64.so", "good"});
  install(9);
  ASSERT_NE(orv_get_query_api(9, 10), nullptr);
  unload_live_library();
  fs::remove(install_.bin / "orvlumivexlive6_64.so");
  EXPECT_EQ(orv_get_query_api(9, 10), nullptr);
  const std::string log = log_text();
  // This matches the separator and time stamp, such as " - 12:34:56.789 ".
  const std::string stamp = " - \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
  const std::string bin = utf8_of(install_.bin);
  std::string bin_pattern;
  for (char c : bin) {
    // Each character of the bin path other than a letter or digit is escaped, so the path matches
    // itself in the regex.
    if (!std::isalnum(static_cast<unsigned char>(c))) bin_pattern += '\\';
    bin_pattern += c;
  }
  // The first call logs the query, the bin folder, the handle and the live object. After the file
  // is removed, the handle line may be empty and a warning ends the log.
  const std::string expected[] = {
      "lumivexlive_loader\\.cpp:282" + stamp +
          "DEBUG4:  orv_get_query_api -> lumivex_live_loader: .*",
      "lumivexlive_loader\\.cpp:153" + stamp + "DEBUG4:  " + bin_pattern,
      "lumivexlive_loader\\.cpp:218" + stamp + "DEBUG4:  initialize shared handle: .+",
      "lumivexlive_loader\\.cpp:245" + stamp + "DEBUG4:  Lumivex live: .+",
      "lumivexlive_loader\\.cpp:282" + stamp +
          "DEBUG4:  orv_get_query_api -> lumivex_live_loader: .*",
      "lumivexlive_loader\\.cpp:153" + stamp + "DEBUG4:  " + bin_pattern,
      "lumivexlive_loader\\.cpp:218" + stamp + "DEBUG4:  initialize shared handle: .*",
      "lumivexlive_loader\\.cpp:234" + stamp + "WARNING:  NO shared handle",
  };
  std::istringstream lines(log);
  std::string line;
  for (const std::string& pattern : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << log;
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line << "\n  vs " << pattern;
  }
  // No log lines beyond these eight may follow.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

}  // namespace
}  // namespace live_test
