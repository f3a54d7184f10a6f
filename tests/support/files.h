// Files, folders and programs as the tests meet them: a scratch folder of
// the test's own, whole files read back (what a program wrote, its standard
// streams redirected to files), and the programs built beside the tests,
// found and run one way on both systems.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/env.h"
#include "platform/fs.h"

namespace test_support {

// A path as UTF-8 text, the form the platform layer takes.
inline std::string utf8_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The folder the tests run in, which is where the programs are built (UTF-8).
inline std::string here() { return utf8_of(std::filesystem::current_path()); }

// A program built beside the tests, by absolute path; name.exe where that
// exists, so one test reads alike on both systems.
inline std::string program(const std::string& name) {
  std::string windows = platform::join_path(here(), name + ".exe");
  return platform::is_readable_file(windows) ? windows : platform::join_path(here(), name);
}

// True where programs are Windows programs (the system's separator is '\').
inline bool on_windows() { return platform::path_separator() == '\\'; }

// The file's bytes; empty when it cannot be opened.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A folder of the test's own under the system's temporary folder, named
// with the prefix and a random number, created at once and removed with
// everything in it when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "lv-test") {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  // A folder named exactly so, emptied first: for a test whose death-test
  // child (a fresh process on Windows) must find the folder its parent made.
  struct FixedName {};
  ScratchFolder(const std::string& name, FixedName) {
    path_ = std::filesystem::temp_directory_path() / name;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 path of name inside the folder.
  std::string file(const std::string& name) const { return utf8_of(path_ / name); }
  // The bytes of the file name inside the folder; empty when there is none.
  std::string read(const std::string& name) const { return readFile(path_ / name); }

 private:
  std::filesystem::path path_;
};

// The command line for the system's command interpreter (sh here, cmd
// under Windows, whose "> file" and "2> file" read the same) that runs the
// program (a path) with the rest of the line. cmd drops the first and the
// last quote of a line that starts with one, so there the whole line is
// quoted once more.
inline std::string shell_line(const std::string& program, const std::string& rest) {
  const std::string line = "\"" + program + "\" " + rest;
  return on_windows() ? "\"" + line + "\"" : line;
}

// A program's exit code from what std::system returns: POSIX reports it
// shifted into the second byte, Windows reports the code itself.
inline int exit_status(int status) { return status >= 256 ? status >> 8 : status; }

struct RunResult {
  int status;
  std::string out, err;
};

// Runs a program (a path) with the arguments through the command
// interpreter, its standard output and error going to out.txt and err.txt in
// folder, and reads them back.
inline RunResult run_program(const std::string& program, const std::string& arguments,
                             const ScratchFolder& folder) {
  const int status = std::system(shell_line(program, arguments + " > \"" + folder.file("out.txt") +
                                                         "\" 2> \"" + folder.file("err.txt") + "\"")
                                     .c_str());
  return {exit_status(status), folder.read("out.txt"), folder.read("err.txt")};
}

// Sets an environment variable for as long as it lives.
class EnvironmentSetting {
 public:
  EnvironmentSetting(std::string name, const std::string& value)
      : name_(std::move(name)), before_(platform::get_environment(name_)) {
    platform::set_environment(name_, value);
  }
  ~EnvironmentSetting() {
    if (before_) {
      platform::set_environment(name_, *before_);
    } else {
      platform::unset_environment(name_);
    }
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace test_support
