// Files and programs as the tests meet them: whole files read back (what a
// program wrote, its standard streams redirected to files) and the programs
// built beside the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs.h"

namespace test_support {

// The folder the tests run in, which is where the programs are built (UTF-8).
inline std::string here() {
  std::u8string path = std::filesystem::current_path().u8string();
  return std::string(path.begin(), path.end());
}

// A program built beside the tests, by absolute path; name.exe where that
// exists, so one test reads alike on both systems.
inline std::string program(const std::string& name) {
  std::string windows = platform::join_path(here(), name + ".exe");
  return platform::is_readable_file(windows) ? windows : platform::join_path(here(), name);
}

// The file's bytes; empty when it cannot be opened.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace test_support
