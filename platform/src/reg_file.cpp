/*
 * Builds a RegistryTree from the bytes of a registry export. The bytes are decoded to UTF-8 and
 * split into lines. The header line is checked, and hex values continued over several lines are
 * joined. Each line then goes to the key or value handler of Importer. Importer remembers the
 * current key in key_, so each value line lands under the last accepted key line. Key paths and
 * value names are stored ASCII-folded. Only the named key is stored, and registry_key_exists
 * counts a key as present when it or any key below it is stored. A bad line gives a warning and is
 * skipped. A file without the header is ignored whole.
 */
#include "platform/reg_file.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace platform {

namespace {

// The first non-blank line must equal this after trimming, or the whole file is ignored.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Trailing '\r' is also stripped, so CRLF lines split on '\n' lose their carriage return.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The file as valid UTF-8, whatever its encoding; malformed bytes become U+FFFD.
std::string decode(std::string_view bytes) {
  // A leading FF FE marks UTF-16LE, and each byte pair after it becomes one code unit, low byte
  // first. For example, FF FE 41 00 gives the unit 0x0041, which is "A". An odd last byte is
  // dropped by the i + 1 bound.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return utf16_to_utf8(units);
  }
  // A UTF-8 byte order mark is removed, so it cannot make the header line mismatch.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf16_to_utf8(utf8_to_utf16(bytes));
}

// The data is UTF-16LE plus two zero bytes. For example, "ab" gives 61 00 62 00 00 00, and an
// empty text gives only 00 00.
std::vector<uint8_t> utf16_bytes_with_terminator(std::string_view utf8) {
  std::vector<uint8_t> out;
  for (char16_t u : utf8_to_utf16(utf8)) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to max_digits hex digits, nothing else.
std::optional<uint32_t> parse_hex_number(std::string_view s, size_t max_digits) {
  // With max_digits at most 8 the shifts stay within 32 bits. For example, "2a" gives 0x2A, while
  // "0x2a" fails on 'x'.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// Reads a quoted text starting at s[0] == '"', with the escapes \\ and \".
// Advances s past the closing quote. Empty optional when unterminated or
// when another escape appears.
std::optional<std::string> parse_quoted(std::string_view& s, std::string& error) {
  std::string out;
  // Index 0 is the opening quote. For example, for `"a\"b"=1` out becomes `a"b` and s is left as
  // `=1`.
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
        out.push_back(s[++i]);
        continue;
      }
      error = "unknown escape in quoted text";
      return std::nullopt;
    }
    out.push_back(c);
  }
  error = "quoted text without its closing quote";
  return std::nullopt;
}

// Items are separated by commas and each is one or two hex digits, with blanks allowed around it.
// For example, "01, ff" gives {0x01, 0xFF}. An empty text gives an empty vector, but an empty
// item, such as one after a trailing comma, fails the whole value.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view s) {
  std::vector<uint8_t> out;
  s = trim(s);
  if (s.empty()) return out;
  while (true) {
    const size_t comma = s.find(',');
    const std::string_view item = trim(s.substr(0, comma));
    const auto byte = parse_hex_number(item, 2);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*byte));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The folded full name of the root, or empty when the root is one this
// system never reads (classes, users, configuration); nullopt when unknown.
std::optional<std::string> root_name(std::string_view root) {
  // The comparison runs on the folded name, so "HKLM", "hklm" and "HKEY_LOCAL_MACHINE" all reach
  // the same stored root.
  const std::string folded = fold_registry_name(root);
  if (folded == "hkey_current_user" || folded == "hkcu") return std::string("hkey_current_user");
  if (folded == "hkey_local_machine" || folded == "hklm") return std::string("hkey_local_machine");
  if (folded == "hkey_classes_root" || folded == "hkey_users" || folded == "hkey_current_config" ||
      folded == "hkcr" || folded == "hku" || folded == "hkcc") {
    return std::string();
  }
  return std::nullopt;
}

// Importer holds references to the file name, the tree and the warning stream, so it must not
// outlive them. key_ is the full folded path that later value lines write into.
class Importer {
 public:
  Importer(const std::string& file_name, RegistryTree& tree, std::ostream& warnings)
      : file_name_(file_name), tree_(tree), warnings_(warnings) {}

  void run(const std::string& text) {
    // A final newline adds no empty line, because the loop stops when nothing remains after it.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    size_t first = 0;
    while (first < lines.size() && trim(lines[first]).empty()) ++first;
    if (first == lines.size() || trim(lines[first]) != kHeader) {
      warnings_ << file_name_ << ": not a registry export (no \"" << kHeader
                << "\" line); file ignored\n";
      return;
    }
    for (size_t i = first + 1; i < lines.size(); ++i) {
      // Line numbers start at 1 and name the first physical line of a joined value.
      const size_t line_number = i + 1;
      std::string logical(trim(lines[i]));
      // Long hex values continue on the next lines after a trailing backslash.
      if (!logical.empty() && (logical[0] == '"' || logical[0] == '@') &&
          logical.find("=hex") != std::string::npos) {
        while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
          logical.pop_back();
          logical += trim(lines[++i]);
        }
      }
      line(logical, line_number);
    }
  }

 private:
  void warn(size_t line_number, std::string_view reason) {
    warnings_ << file_name_ << ":" << line_number << ": " << reason << "; line skipped\n";
  }

  void line(std::string_view s, size_t line_number) {
    // Blank lines and lines starting with ';' are skipped without a warning.
    if (s.empty() || s[0] == ';') return;
    if (s[0] == '[') return section(s, line_number);
    if (s[0] == '"' || s[0] == '@') return value(s, line_number);
    warn(line_number, "neither a key nor a value");
  }

  void section(std::string_view s, size_t line_number) {
    key_.reset();  // values below a refused section must not land in the previous key
    foreign_root_ = false;
    // s is never empty here, because line() sends only text starting with '['.
    if (s.back() != ']') return warn(line_number, "key line without its closing bracket");
    s = s.substr(1, s.size() - 2);
    const bool remove = !s.empty() && s[0] == '-';
    if (remove) s.remove_prefix(1);
    // One trailing backslash is tolerated, so "[HKCU\A\]" names the same key as "[HKCU\A]".
    if (!s.empty() && s.back() == '\\') s.remove_suffix(1);
    const size_t slash = s.find('\\');
    const auto root = root_name(s.substr(0, slash));
    if (!root) return warn(line_number, "unknown root key");
    std::vector<std::string> parts{*root};
    if (slash != std::string_view::npos) {
      std::string_view path = s.substr(slash + 1);
      while (true) {
        const size_t next = path.find('\\');
        const std::string_view part = path.substr(0, next);
        // A doubled separator, as in "A\\B", gives an empty part and refuses the whole line.
        if (part.empty()) return warn(line_number, "empty key name in path");
        parts.push_back(fold_registry_name(part));
        if (next == std::string_view::npos) break;
        path.remove_prefix(next + 1);
      }
    }
    // The path is checked before the root is tested, so a malformed path under a root that is
    // never read still warns.
    if (root->empty()) {
      foreign_root_ = true;  // a root this system never reads: its values are ignored
      return;
    }
    // Parts are joined with backslashes. For example, "[HKCU\Software\X]" becomes
    // "hkey_current_user\software\x".
    std::string full;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) full += '\\';
      full += parts[k];
    }
    // Only the key itself is stored: its parents exist through it (see
    // registry_key_exists), so a long key line costs memory in proportion to
    // its length, not to the square of it.
    if (remove) {
      // The prefix ends in a separator, so "...\x" removes "...\x\y" but not its sibling "...\xy".
      // Because the map is sorted, all descendants follow lower_bound one after another. key_ is
      // already reset, so values under a removing line warn as being outside a key.
      const std::string prefix = full + '\\';
      tree_.erase(full);
      for (auto it = tree_.lower_bound(prefix);
           it != tree_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = tree_.erase(it);
      }
      // The parent stays, as it would in the registry.
      const size_t cut = full.rfind('\\');
      // Storing the parent keeps it present even when the erased key was the only thing below it.
      if (cut != std::string::npos) tree_[full.substr(0, cut)];
      return;
    }
    // operator[] creates an empty value set when the key is new. A repeated key line keeps the
    // values already stored.
    tree_[full];
    key_ = full;
  }

  void value(std::string_view s, size_t line_number) {
    std::string name;
    std::string error;
    // '@' names the default value, stored under the empty name.
    if (s[0] == '@') {
      s.remove_prefix(1);
    } else {
      auto quoted = parse_quoted(s, error);
      if (!quoted) return warn(line_number, error);
      name = *quoted;
    }
    s = trim(s);
    if (s.empty() || s[0] != '=') return warn(line_number, "value without \"=\"");
    s = trim(s.substr(1));
    // The name and the '=' are checked first, so syntax errors still warn. Values under a foreign
    // root are dropped silently, while values after a refused or removing key line warn.
    if (!key_) return foreign_root_ ? void() : warn(line_number, "value outside a key");
    RegistryValues& values = tree_[*key_];
    const std::string folded = fold_registry_name(name);
    // "=-" deletes the value, and deleting a value that is absent does nothing.
    if (s == "-") {
      values.erase(folded);
      return;
    }
    RegistryValue v;
    if (!s.empty() && s[0] == '"') {
      auto text = parse_quoted(s, error);
      if (!text) return warn(line_number, error);
      if (!trim(s).empty()) return warn(line_number, "text after the closing quote");
      v.type = kRegSz;
      v.data = utf16_bytes_with_terminator(*text);
    } else if (s.substr(0, 6) == "dword:") {
      // For example, "dword:0000002a" gives 42, stored little-endian as 2A 00 00 00.
      const auto number = parse_hex_number(trim(s.substr(6)), 8);
      if (!number) return warn(line_number, "dword value is not 1 to 8 hex digits");
      v.type = kRegDword;
      for (int k = 0; k < 4; ++k) v.data.push_back(static_cast<uint8_t>(*number >> (8 * k)));
    } else if (s.substr(0, 4) == "hex:" || s.substr(0, 4) == "hex(") {
      // rest is either ":bytes" or "(type):bytes". Without a type the value keeps kRegBinary, and
      // with one the hex number in the parentheses becomes v.type.
      std::string_view rest = s.substr(3);
      v.type = kRegBinary;
      if (rest[0] == '(') {
        const size_t close = rest.find(')');
        // A missing ')' and a type that is not 1 to 8 hex digits both fail here.
        const auto type = close == std::string_view::npos
                              ? std::nullopt
                              : parse_hex_number(rest.substr(1, close - 1), 8);
        if (!type) return warn(line_number, "hex value with a bad type");
        v.type = *type;
        rest.remove_prefix(close + 1);
      }
      if (rest.empty() || rest[0] != ':') return warn(line_number, "hex value without \":\"");
      auto bytes = parse_hex_bytes(rest.substr(1));
      if (!bytes) return warn(line_number, "hex value with a bad byte");
      v.data = std::move(*bytes);
    } else {
      return warn(line_number, "value of unknown form");
    }
    // Names are folded, so "Name" and "name" are the same value, and a later line overwrites an
    // earlier one.
    values[folded] = std::move(v);
  }

  const std::string& file_name_;
  RegistryTree& tree_;
  std::ostream& warnings_;
  std::optional<std::string> key_;
  // foreign_root_ stays true from a key line under a root that is never read until the next key
  // line, and it silences warnings for the values below.
  bool foreign_root_ = false;
};

}  // namespace

// Only ASCII capital letters change, and other bytes, including multi-byte UTF-8, are copied
// unchanged.
std::string fold_registry_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void apply_reg_file(std::string_view bytes, const std::string& file_name, RegistryTree& tree,
                    std::ostream& warnings) {
  // The tree is changed in place, so entries from earlier files stay unless this file overwrites
  // or removes them.
  Importer(file_name, tree, warnings).run(decode(bytes));
}

// For example, if only "hklm\a\b" is stored, "hklm\a" exists through the prefix "hklm\a\". A
// stored "hklm\a\bc" does not make "hklm\a\b" exist, because the prefix ends in a separator.
bool registry_key_exists(const RegistryTree& tree, const std::string& folded_path) {
  if (tree.count(folded_path) != 0) return true;
  const std::string prefix = folded_path + '\\';
  const auto below = tree.lower_bound(prefix);
  return below != tree.end() && below->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace platform
