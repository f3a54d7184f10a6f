/*
 * Tests the importer that reads registry export text into a RegistryTree: `import_text` feeds
 * bytes to `platform::apply_reg_file` under the name "fixture.reg" and collects its warnings, and
 * `value` looks one entry up again. The tree is searched with lowercased key paths and value
 * names, because the importer stores them that way. String values are compared as UTF-16 with low
 * bytes first, built by `utf16z`. The tests cover the accepted file encodings, each value form,
 * warnings that name the line, deletions, long key lines, files without a header and random input.
 */
#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/reg_fixture.h"

namespace {

using platform::RegistryTree;
using platform::RegistryValue;

// The key used in most fixtures, lowercased as it is stored in the tree.
constexpr const char* kKey = "hkey_current_user\\software\\orvane\\lumivex 9";

// Warnings go to a local stream so callers can ignore them by passing null. Each warning starts
// with "fixture.reg", which the tests search for.
RegistryTree import_text(std::string_view bytes, std::string* warnings = nullptr) {
  RegistryTree tree;
  std::ostringstream w;
  platform::apply_reg_file(bytes, "fixture.reg", tree, w);
  if (warnings) *warnings = w.str();
  return tree;
}

// Builds the bytes a string value holds: each UTF-16 unit with its low byte first, then a two-byte
// terminator. For example, u"A" gives 41 00 00 00.
std::vector<uint8_t> utf16z(std::u16string_view text) {
  std::vector<uint8_t> out;
  for (char16_t u : text) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Returns null when either the key or the value name is missing. The pointer points into `tree`,
// so it is valid only while that tree lives.
const RegistryValue* value(const RegistryTree& tree, const std::string& key,
                           const std::string& name) {
  const auto k = tree.find(key);
  if (k == tree.end()) return nullptr;
  const auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

// The same export in the encodings regedit and editors produce.
TEST(RegFile, ValuesOfEveryFormInEachEncoding) {
  // The body covers each form once: doubled backslashes and an escaped quote, a dword with all 8
  // digits and one with 2, the default value "@", a hex list continued onto the next line by a
  // trailing backslash, hex(2), and a name and value that are not ASCII.
  const std::string body =
      "; a comment\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n"
      "\"BinName\"=\"C:\\\\Apps\\\\LumiVex 9\\\\lv \\\"x\\\".exe\"\n"
      "\"LiveLinkPort\"=dword:00000bb8\n"
      "\"Short\"=dword:1f\n"
      "@=\"default\"\n"
      "\"Blob\"=hex:01,ff,\\\n"
      "  0a\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
      "\"Caf\xC3\xA9\"=\"\xE2\x82\xAC\"\n";
  // The UTF-8 copies get a header with CRLF line ends. The UTF-16 copy is built by the fixture
  // helper from the body alone.
  const std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n" + body;
  for (const std::string& bytes :
       {reg_fixture::utf16_file_bytes(body), utf8, "\xEF\xBB\xBF" + utf8}) {
    std::string warnings;
    const RegistryTree tree = import_text(bytes, &warnings);
    EXPECT_EQ(warnings, "");
    const RegistryValue* bin = value(tree, kKey, "binname");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->type, platform::kRegSz);
    EXPECT_EQ(bin->data, utf16z(u"C:\\Apps\\LumiVex 9\\lv \"x\".exe"));
    const RegistryValue* port = value(tree, kKey, "livelinkport");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->type, platform::kRegDword);
    // Dword text is read as a number and stored with its low byte first, so 00000bb8 becomes b8 0b
    // 00 00. The short form "1f" is zero-padded the same way.
    EXPECT_EQ(port->data, (std::vector<uint8_t>{0xb8, 0x0b, 0, 0}));
    EXPECT_EQ(value(tree, kKey, "short")->data, (std::vector<uint8_t>{0x1f, 0, 0, 0}));
    EXPECT_EQ(value(tree, kKey, "")->data, utf16z(u"default"));
    EXPECT_EQ(value(tree, kKey, "blob")->type, platform::kRegBinary);
    EXPECT_EQ(value(tree, kKey, "blob")->data, (std::vector<uint8_t>{0x01, 0xff, 0x0a}));
    EXPECT_EQ(value(tree, kKey, "expand")->type, platform::kRegExpandSz);
    EXPECT_EQ(value(tree, kKey, "expand")->data, utf16z(u"%A%"));
    ASSERT_NE(value(tree, kKey, "caf\xC3\xA9"), nullptr);
    EXPECT_EQ(value(tree, kKey, "caf\xC3\xA9")->data, utf16z(u"\u20AC"));
    // Parents of a key exist as keys, as in the registry.
    EXPECT_TRUE(platform::registry_key_exists(tree, "hkey_current_user\\software\\orvane"));
    EXPECT_TRUE(platform::registry_key_exists(tree, "hkey_current_user"));
    // "orv" is only a prefix of a key name, so existence is checked by whole names.
    EXPECT_FALSE(platform::registry_key_exists(tree, "hkey_current_user\\software\\orv"));
  }
}

TEST(RegFile, MalformedLineIsSkippedWithWarningAndTheRestCounts) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // Each case pairs a bad line with a phrase its warning must contain. For example, "C:\Apps" in
  // quotes has a lone backslash before "A", which is an unknown escape, and dword:123456789 has 9
  // digits, one more than 8.
  const Case cases[] = {
      {"\"Bad\"=\"C:\\Apps\"", "unknown escape"},
      {"\"Bad\"=\"open", "closing quote"},
      {"\"Bad\"=\"text\" tail", "text after the closing quote"},
      {"\"Bad\"=dword:123456789", "dword"},
      {"\"Bad\"=dword:zz", "dword"},
      {"\"Bad\"=hex:1,2g", "bad byte"},
      {"\"Bad\"=hex(zz):01", "bad type"},
      {"\"Bad\"=hex(2)01", "\":\""},
      {"\"Bad\"=number:5", "unknown form"},
      {"\"Bad\" \"x\"", "without \"=\""},
      {"Bad=\"x\"", "neither a key nor a value"},
      {"[HKEY_CURRENT_USER\\SOFTWARE\\Broken", "closing bracket"},
      {"[HKEY_NOWHERE\\SOFTWARE]", "unknown root"},
      {"[HKEY_CURRENT_USER\\SOFTWARE\\\\Twice]", "empty key name"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("Windows Registry Editor Version 5.00\n\n") +
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n" + c.line +
                             "\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n"
                             "\"After\"=\"kept\"\n";
    std::string warnings;
    const RegistryTree tree = import_text(text, &warnings);
    SCOPED_TRACE(c.line);
    EXPECT_NE(warnings.find("fixture.reg:4: "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(c.reason), std::string::npos) << warnings;
    EXPECT_EQ(value(tree, kKey, "bad"), nullptr);
    ASSERT_NE(value(tree, kKey, "after"), nullptr);
  }
}

TEST(RegFile, ValuesAfterARefusedKeyLineDoNotLandInThePreviousKey) {
  std::string warnings;
  const RegistryTree tree = import_text(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n"
      "[HKEY_NOWHERE\\X]\n"
      "\"Stray\"=\"x\"\n"
      "[HKEY_CLASSES_ROOT\\.lvs]\n"
      "@=\"ignored\"\n",
      &warnings);
  EXPECT_EQ(value(tree, kKey, "stray"), nullptr);
  EXPECT_NE(warnings.find("fixture.reg:4: value outside a key"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("fixture.reg:6"), std::string::npos) << warnings;  // a root we never read
}

// "A"=- removes one value and [-...] removes a key. Sub survives because only "LumiVex 10" is
// deleted.
TEST(RegFile, DeletionsApplyInFileOrder) {
  const RegistryTree tree = import_text(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 9]\n"
      "\"A\"=\"1\"\n"
      "\"B\"=\"2\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 9\\Sub]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 10]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 9]\n"
      "\"A\"=-\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 10]\n");
  const std::string key = "hkey_local_machine\\software\\orvane\\lumivex 9";
  EXPECT_EQ(value(tree, key, "a"), nullptr);
  EXPECT_NE(value(tree, key, "b"), nullptr);
  EXPECT_EQ(tree.count(key + "\\sub"), 1u);
  EXPECT_EQ(tree.count("hkey_local_machine\\software\\orvane\\lumivex 10"), 0u);

  // Deleting a parent removes each key below it, yet the deleted key's own parent still exists.
  const RegistryTree cleared = import_text(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LumiVex 9\\Sub]\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n");
  EXPECT_EQ(cleared.count(key), 0u);
  EXPECT_EQ(cleared.count(key + "\\sub"), 0u);
  EXPECT_TRUE(platform::registry_key_exists(cleared, "hkey_local_machine\\software"));
}

// A key line of many levels costs memory in proportion to its length: the
// parents it creates are not stored one by one. 200,000 levels would need
// 400 GB stored apart; they fit in a few megabytes.
TEST(RegFile, LongKeyLinesCostMemoryInProportionToTheirLength) {
  std::string line = "[HKEY_CURRENT_USER";
  for (int i = 0; i < 200000; ++i) line += "\\k";
  const RegistryTree tree =
      import_text("Windows Registry Editor Version 5.00\n" + line + "]\n\"V\"=dword:1\n");
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.begin()->first.size(), line.size() - 1);
  EXPECT_TRUE(platform::registry_key_exists(tree, "hkey_current_user\\k\\k"));
}

// An empty file, a file with no header and one with the "REGEDIT4" header are all refused whole.
// The warning has no line number.
TEST(RegFile, FileWithoutHeaderIsIgnoredWithWarning) {
  for (const char* text : {"", "[HKEY_CURRENT_USER\\SOFTWARE\\X]\n\"A\"=\"1\"\n",
                           "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\X]\n"}) {
    std::string warnings;
    EXPECT_TRUE(import_text(text, &warnings).empty());
    EXPECT_NE(warnings.find("fixture.reg: not a registry export"), std::string::npos);
  }
}

// Whatever precedes it, a well-formed key after a blank line still counts.
TEST(RegFile, AnyBytesNeverCrashNorSpoilLaterLines) {
  // A fixed seed makes any failing round repeat. Every third round, starting at round 0, uses
  // arbitrary bytes; the others draw from characters of the format. Odd rounds are UTF-8 with a
  // header, even rounds UTF-16.
  std::mt19937 random(12345);
  const std::string alphabet = "[]\\\"=@-:,;hexdword()0123456789abcdef \r\n\xFF\xFE\xC3";
  // The tail starts with blank lines, so an unfinished garbage line is ended before the key line.
  const std::string tail =
      "\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n\"After\"=\"kept\"\n";
  for (int round = 0; round < 3000; ++round) {
    std::string garbage;
    const int length = static_cast<int>(random() % 200);
    for (int k = 0; k < length; ++k) {
      garbage += round % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    }
    const std::string bytes = round % 2 ? "Windows Registry Editor Version 5.00\n" + garbage + tail
                                        : reg_fixture::utf16_file_bytes(garbage + tail);
    std::string warnings;
    const RegistryTree tree = import_text(bytes, &warnings);
    ASSERT_NE(value(tree, kKey, "after"), nullptr) << "round " << round;
  }
  // Cut and unpaired UTF-16 is decoded, not read past.
  for (const std::string& bytes : {std::string("\xFF\xFE"
                                               "W\0",
                                               4),
                                   std::string("\xFF\xFE\x00\xD8"
                                               "W",
                                               5),
                                   std::string("\xFF\xFE", 2), std::string("\xFF", 1)}) {
    // None of these short byte strings yields a readable header. Each must end as an empty tree
    // with the not-an-export warning, not a read past the end.
    std::string warnings;
    EXPECT_TRUE(import_text(bytes, &warnings).empty());
    EXPECT_NE(warnings.find("not a registry export"), std::string::npos);
  }
}

}  // namespace
