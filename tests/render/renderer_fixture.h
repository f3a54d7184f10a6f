// What the end-to-end tests of lvlink against real renderer processes share:
// a temporary folder, an installation in the registry whose renderer is
// lvtest_renderer (which starts lvsim the way the test asks), and lvlink run
// by its absolute path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "render_designs.h"
#include "support/files.h"
#include "support/reg_fixture.h"

namespace renderer_fixture {

namespace fs = std::filesystem;

inline constexpr unsigned kWaitMs = 60000;

using test_support::readFile;

inline bool waitFor(const std::function<bool()>& condition, unsigned timeoutMs = kWaitMs) {
  const uint64_t start = platform::tick_milliseconds();
  while (!condition()) {
    if (platform::tick_milliseconds() - start > timeoutMs) return false;
    platform::sleep_milliseconds(50);
  }
  return true;
}

struct RunResult {
  int status;
  std::string err;
  uint64_t elapsedMs;
  std::string out;
};

class RendererFixture : public ::testing::Test {
 protected:
  struct Options {
    // The temporary folder's name starts with this.
    const char* folderPrefix;
    // Ports are chosen at random in slots of ten from portBase on, so that
    // test programs run one after another do not meet a lingering listener.
    int portBase;
    int portSlots;
    const char* launchPolls;
    // lvsim writes each held scene into dir_/dump.
    bool dumpScenes;
    // Stopping the renderers also waits until their instance records are gone.
    bool awaitRecordsOnStop;
  };

  explicit RendererFixture(const Options& options) : options_(options) {}

  void SetUp() override {
    bin_ = fs::current_path();
    ASSERT_TRUE(platform::is_readable_file(program("lvsim")))
        << "the tests run in the build's bin folder, beside lvsim and lvlink (ctest does this)";
    scratch_.emplace(options_.folderPrefix);
    dir_ = scratch_->path();
    std::random_device seed;
    for (const char* sub : {"renderer", "instances", "resources"}) {
      fs::create_directories(dir_ / sub);
    }
    if (options_.dumpScenes) fs::create_directories(dir_ / "dump");
    firstPort_ = options_.portBase + static_cast<int>(seed() % options_.portSlots) * 10;
    platform::set_environment("LVTEST_RENDERER_DIR", reg_fixture::utf8_of(dir_ / "renderer"));
    platform::set_environment("LVTEST_LVSIM", program("lvsim"));
    platform::set_environment("LUMIVEX_POLL_INTERVAL_MS", "100");
    platform::set_environment("LUMIVEX_LAUNCH_POLLS", options_.launchPolls);
    std::vector<std::string> arguments;
    if (options_.dumpScenes) arguments = {"--dump", reg_fixture::utf8_of(dir_ / "dump")};
    arguments.push_back("--log");
    arguments.push_back(reg_fixture::utf8_of(dir_ / "lvsim.log"));
    setMode("run", arguments);
    install({9}, program("lvtest_renderer"));
  }

  void TearDown() override {
    stopRenderers();
    removeInstallation();
  }

  // Clears the registry, the environment and the temporary folder.
  void removeInstallation() {
    reg_fixture::install(dir_ / "empty.reg", "[-HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n\n");
    for (const char* name : {"LVTEST_RENDERER_DIR", "LVTEST_LVSIM", "LUMIVEX_POLL_INTERVAL_MS",
                             "LUMIVEX_LAUNCH_POLLS"}) {
      platform::unset_environment(name);
    }
    scratch_.reset();
  }

  static std::string program(const std::string& name) { return test_support::program(name); }
  static bool onWindows() { return test_support::on_windows(); }

  // Installation keys for the versions, all naming binName as the renderer;
  // ports, when given, replace the port values.
  void install(const std::vector<int>& versions, const std::string& binName,
               const std::optional<std::string>& ports = {}) {
    char portValues[128];
    std::snprintf(portValues, sizeof portValues,
                  "\"LiveLinkPort\"=dword:%08x\n\"LiveLinkMaxPort\"=dword:%08x\n", firstPort_,
                  firstPort_ + 9);
    std::string body =
        "[-HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n"
        "\"LiveInstanceFolder\"=" +
        reg_fixture::quoted(reg_fixture::utf8_of(dir_ / "instances")) + "\n";
    for (int version : versions) {
      body +=
          "\n[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex " + std::to_string(version) +
          "]\n\"BinName\"=" + reg_fixture::quoted(binName) +
          "\n\"BinFolder\"=" + reg_fixture::quoted(reg_fixture::utf8_of(bin_)) +
          "\n\"ResourceFolder\"=" + reg_fixture::quoted(reg_fixture::utf8_of(dir_ / "resources")) +
          "\n" + ports.value_or(portValues);
    }
    ASSERT_TRUE(reg_fixture::install(dir_ / ("install" + std::to_string(++imports_) + ".reg"),
                                     body + "\n"));
  }

  // What lvtest_renderer does when it is started next.
  void setMode(const std::string& mode, const std::vector<std::string>& arguments = {}) {
    std::ofstream out(dir_ / "renderer" / "mode", std::ios::trunc);
    out << mode << "\n";
    for (const auto& argument : arguments) out << argument << "\n";
  }

  // The process ids of the renderers lvtest_renderer has started.
  std::vector<std::string> launches() const {
    std::ifstream in(dir_ / "renderer" / "launches");
    std::vector<std::string> pids;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) pids.push_back(line);
    }
    return pids;
  }

  // Stops every lvsim the renderer started and waits until they are gone.
  void stopRenderers() {
    const fs::path stop = dir_ / "renderer" / "stop-all";
    std::ofstream(stop) << "stop\n";
    const bool stopped = waitFor([&] {
      for (const auto& pid : launches()) {
        if (!fs::exists(dir_ / "renderer" / ("ended-" + pid))) return false;
      }
      return true;
    });
    fs::remove(stop);
    EXPECT_TRUE(stopped) << "a launched renderer did not stop";
    if (options_.awaitRecordsOnStop) {
      waitFor([&] { return fs::is_empty(dir_ / "instances"); }, 5000);
    }
  }

  std::string writeDesign(const std::string& name, const render_designs::Spec& spec) const {
    const fs::path path = dir_ / name;
    const fs::path temporary = dir_ / (name + ".new");
    std::ofstream(temporary, std::ios::binary) << render_designs::json(spec);
    fs::rename(temporary, path);  // lvlink --watch never sees half a file
    return reg_fixture::utf8_of(path);
  }

  // How many scenes lvsim has logged as held, counting each update too.
  int heldScenes() const {
    const std::string log = readFile(dir_ / "lvsim.log");
    int count = 0;
    for (size_t at = log.find("\" held ("); at != std::string::npos;
         at = log.find("\" held (", at + 1)) {
      ++count;
    }
    return count;
  }

  // The command line for the shell: lvlink by its absolute path.
  std::string shellLine(const std::string& arguments, const std::string& redirections) const {
    return test_support::shell_line(program("lvlink"), arguments + " " + redirections);
  }

  static int exitStatus(int status) { return test_support::exit_status(status); }

  // Runs lvlink; err is its standard error without carriage returns.
  RunResult lvlink(const std::string& arguments) {
    // Files of their own for each run: a renderer this run starts inherits
    // them and keeps them open (on Windows, for writing).
    const std::string run = std::to_string(++runs_);
    const std::string out = reg_fixture::utf8_of(dir_ / ("stdout" + run + ".txt"));
    const std::string err = reg_fixture::utf8_of(dir_ / ("stderr" + run + ".txt"));
    const uint64_t start = platform::tick_milliseconds();
    const int status =
        std::system(shellLine(arguments, "> \"" + out + "\" 2> \"" + err + "\"").c_str());
    const uint64_t elapsed = platform::tick_milliseconds() - start;
    std::string text = readFile(err);
    std::erase(text, '\r');
    std::string output = readFile(out);
    std::erase(output, '\r');
    return {exitStatus(status), text, elapsed, output};
  }

  fs::path bin_, dir_;
  std::optional<test_support::ScratchFolder> scratch_;
  int firstPort_ = 0;
  int imports_ = 0;
  int runs_ = 0;

 private:
  Options options_;
};

}  // namespace renderer_fixture
