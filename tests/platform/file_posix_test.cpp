// What only a POSIX system has at a path: pipes, devices, symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

TEST(ReadRegularFilePosix, PipesAndDevicesAreRefusedAtOnce) {
  const test_support::ScratchFolder scratch("lv_platform_special");
  const fs::path& dir = scratch.path();
  const std::string fifo = (dir / "pipe.gltf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // A pipe without a writer would hold a blocking open for ever, and the
  // zero device would be read until memory runs out.
  const Case cases[] = {{fifo, "it is a pipe, not a regular file"},
                        {"/dev/zero", "it is a device, not a regular file"},
                        {"/dev/null", "it is a device, not a regular file"}};
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::string out, why;
    EXPECT_FALSE(platform::read_regular_file(c.path, 1 << 20, out, why)) << c.path;
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(platform::regular_file_problem(c.path), c.reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
  }
}

}  // namespace
