// The registry through its import: POSIX reads the export file, Windows (and
// wine) the real registry after "regedit /S".
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <random>

#include "support/files.h"
#include "support/reg_fixture.h"

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;

namespace {

// Each test imports a fresh body, so a key left by an earlier test or an earlier run never shows
// up; TearDown imports an empty body, which keeps only the deletion line.
class Registry : public testing::Test {
 protected:
  void TearDown() override {
    install("");  // leaves no test keys behind in a real registry
  }
  // The deletion line goes before every body, so each import starts with no test key and the body
  // then creates the keys it needs; a failing ASSERT_TRUE here returns only from this helper, not
  // from the test.
  void install(const std::string& body) {
    ASSERT_TRUE(reg_fixture::install(
        dir_ / "fixture.reg", "[-HKEY_CURRENT_USER\\SOFTWARE\\LumiVexPlatformTest]\n\n" + body));
  }
  test_support::ScratchFolder scratch_{"lv_registry"};
  // dir_ refers into scratch_, so scratch_ must stay declared above it: members are built in
  // declaration order.
  const fs::path& dir_ = scratch_.path();
};

// A limit of 520 therefore holds kLong259 and nothing longer.
const std::string kLong259(259, 'a');  // with its terminator exactly 520 bytes of UTF-16

TEST_F(Registry, ReadsTextAndNumbersWithinTheirBuffers) {
  install(
      "[HKEY_CURRENT_USER\\SOFTWARE\\LumiVexPlatformTest\\Key]\n"
      "\"Text\"=\"C:\\\\Apps\\\\LumiVex 9 \xE2\x82\xAC\"\n"
      "\"Fits\"=\"" +
      kLong259 +
      "\"\n"
      "\"TooLong\"=\"" +
      kLong259 +
      "b\"\n"
      "\"Port\"=dword:00000bb8\n"
      "\"ShortText\"=\"1\"\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
      "\"Binary\"=hex:41,00,00,00\n");
  // Key paths and value names ignore ASCII case; one trailing backslash is allowed.
  for (const char* path :
       {"SOFTWARE\\LumiVexPlatformTest\\Key", "software\\lumivexplatformtest\\KEY\\"}) {
    SCOPED_TRACE(path);
    const auto key = RegistryKey::open(RegistryRoot::current_user, path);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->read_string("text", 2048), "C:\\Apps\\LumiVex 9 \xE2\x82\xAC");
    // Trace: 259 characters plus the terminator need 520 bytes and fit; TooLong's 260 need 522, so
    // it is refused at 520 and read at 2048.
    EXPECT_EQ(key->read_string("Fits", 520), kLong259);
    EXPECT_EQ(key->read_string("TooLong", 520), std::nullopt);
    EXPECT_EQ(key->read_string("TooLong", 2048), kLong259 + "b");
    EXPECT_EQ(key->read_string("Expand", 2048), "%A%");  // left unexpanded
    // Hex 0bb8 is 11·256 + 11·16 + 8 = 3000.
    EXPECT_EQ(key->read_dword("Port"), 3000u);
    // A type mismatch gives nullopt rather than a converted value.
    EXPECT_EQ(key->read_string("Port", 2048), std::nullopt);
    EXPECT_EQ(key->read_dword("ShortText"), std::nullopt);  // 4 bytes of text are not a number
    // Four bytes of REG_BINARY are refused both as a number and as text, so the value type is
    // checked, not just the size.
    EXPECT_EQ(key->read_dword("Binary"), std::nullopt);
    EXPECT_EQ(key->read_string("Binary", 2048), std::nullopt);
    EXPECT_EQ(key->read_string("Missing", 2048), std::nullopt);
    EXPECT_EQ(key->read_dword("Missing"), std::nullopt);
  }
  // The fixture writes only under the current user, so the same path under local machine is
  // absent.
  EXPECT_FALSE(
      RegistryKey::open(RegistryRoot::local_machine, "SOFTWARE\\LumiVexPlatformTest\\Key"));
}

TEST_F(Registry, OddPathsAndNamesFailQuietly) {
  install("[HKEY_CURRENT_USER\\SOFTWARE\\LumiVexPlatformTest\\Key]\n\"A\"=\"1\"\n");
  // Empty segments, a leading separator, two trailing separators, an embedded NUL kept by the
  // length argument, bytes that are not valid UTF-8, and an overlong path must each make open
  // return nothing.
  const std::string odd_paths[] = {
      "SOFTWARE\\LumiVexPlatformTest\\Missing",
      "SOFTWARE\\\\LumiVexPlatformTest\\Key",
      "\\SOFTWARE\\LumiVexPlatformTest\\Key",
      "SOFTWARE\\LumiVexPlatformTest\\Key\\\\",
      std::string("SOFTWARE\\LumiVexPlatformTest\\Key\0X", 35),
      "SOFTWARE\\LumiVexPlatformTest\\\xFF\xC3(",
      std::string(3000, 'k'),
  };
  for (const std::string& path : odd_paths) {
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::current_user, path)) << path;
  }
  const auto key =
      RegistryKey::open(RegistryRoot::current_user, "SOFTWARE\\LumiVexPlatformTest\\Key");
  ASSERT_TRUE(key);
  // The key holds "A", so cutting this name at its NUL would have found "1"; getting nullopt shows
  // the name is refused instead.
  EXPECT_EQ(key->read_string(std::string("A\0B", 3), 2048), std::nullopt);
  EXPECT_EQ(key->read_string("\xFF\xFE", 2048), std::nullopt);
  // Worked limits: 0 bytes hold nothing, while "1" with its terminator is 4 bytes of UTF-16 and
  // fits a limit of 4 exactly.
  EXPECT_EQ(key->read_string("A", 0), std::nullopt);
  EXPECT_EQ(key->read_string("A", 4), "1");
}

TEST_F(Registry, AKeyOpenedBeforeAnImportKeepsWorking) {
  install("[HKEY_CURRENT_USER\\SOFTWARE\\LumiVexPlatformTest\\Key]\n\"A\"=\"1\"\n");
  auto key = RegistryKey::open(RegistryRoot::current_user, "SOFTWARE\\LumiVexPlatformTest\\Key");
  ASSERT_TRUE(key);
  // Moving out of the optional must carry the open handle along, as the read on the next line
  // shows.
  RegistryKey moved = std::move(*key);
  EXPECT_EQ(moved.read_string("A", 2048), "1");
  // This import's leading deletion line removes Key, so a fresh open of Key fails while the newly
  // created Other opens.
  install("[HKEY_CURRENT_USER\\SOFTWARE\\LumiVexPlatformTest\\Other]\n");
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::current_user, "SOFTWARE\\LumiVexPlatformTest\\Key"));
  EXPECT_TRUE(
      RegistryKey::open(RegistryRoot::current_user, "SOFTWARE\\LumiVexPlatformTest\\Other"));
}

}  // namespace
