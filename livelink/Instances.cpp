/*
 * Reads and writes per-process instance records in a folder, turns them into the XML instance
 * list, and gives out the secrets of renderers on a port. A record is a fixed header line followed
 * by "key value" lines; record_text writes one and parse_record rejects anything not in that
 * shape. publish_instance and withdraw_instance add and remove "<pid>.instance" files.
 * running_instances and secrets_for_port read them back, skipping a file whose name disagrees with
 * its process id or whose process has ended. remove_stale_records deletes files by their name
 * alone.
 */
#include "livelink/Instances.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "livelink/LinkProof.h"
#include "platform/checked_file.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/private_folder.h"
#include "platform/process_control.h"
#include "platform/registry.h"

namespace livelink {
namespace {

constexpr const char* kRecordHeader = "lumivex-instance 1";
constexpr const char* kRecordSuffix = ".instance";
// Passed as the read limit for each record file.
constexpr size_t kMaxRecordBytes = 4096;

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// At most 18 digits, so strtoll cannot overflow int64_t; signs, blanks and "+5" are rejected,
// while "0" is accepted.
std::optional<int64_t> decimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::string instance_folder() {
  for (auto root : {platform::RegistryRoot::current_user, platform::RegistryRoot::local_machine}) {
    auto key = platform::RegistryKey::open(root, "SOFTWARE\\Orvane\\");
    if (!key) continue;
    auto folder = key->read_string(kInstanceFolderValue, 2048);
    // The first root with a non-empty value decides: if private_folder refuses it, the result is
    // empty, with no fall back to the other root or the default folder.
    if (folder && !folder->empty()) return platform::private_folder(*folder).value_or("");
  }
  return default_instance_folder();
}

std::string default_instance_folder() {
  return platform::user_private_folder(kDefaultInstanceFolderName).value_or("");
}

std::string record_text(const InstanceRecord& record) {
  std::ostringstream out;
  out << kRecordHeader << "\nversion_major " << record.version << "\nprocess_id "
      << record.process_id << "\nlivelink_port " << record.port << "\n";
  // Optional lines are left out when empty or zero, which parse_record reads back as the same
  // defaults.
  if (!record.secret.empty()) out << "secret " << record.secret << "\n";
  if (record.max_stream_bytes > 0) out << "max_stream_bytes " << record.max_stream_bytes << "\n";
  return out.str();
}

std::optional<InstanceRecord> parse_record(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // The header must match exactly, so a line ending in \r fails here.
  if (!std::getline(in, line) || line != kRecordHeader) return std::nullopt;
  std::optional<int64_t> version, process_id, port, max_stream_bytes;
  std::string secret;
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    // Any line without a space, an empty one included, rejects the whole record.
    if (blank == std::string::npos) return std::nullopt;
    std::string key = line.substr(0, blank);
    if (key == "secret") {
      secret = line.substr(blank + 1);
      if (!secret_bytes(secret)) return std::nullopt;
      continue;
    }
    // Unknown keys with a decimal value are ignored, but a non-decimal value rejects the record; a
    // repeated key keeps its last value.
    auto value = decimal(line.substr(blank + 1));
    if (!value) return std::nullopt;
    if (key == "version_major")
      version = value;
    else if (key == "process_id")
      process_id = value;
    else if (key == "livelink_port")
      port = value;
    else if (key == "max_stream_bytes")
      max_stream_bytes = value;
  }
  // Port 0 is allowed and means the record names no port; the range checks make the int casts
  // below exact.
  if (!version || !process_id || !port || *version > 1000 || *port > 65535 || *process_id <= 0) {
    return std::nullopt;
  }
  InstanceRecord record{static_cast<int>(*version), *process_id, static_cast<int>(*port), secret};
  // A limit that is no size says nothing.
  if (max_stream_bytes && *max_stream_bytes > 0) {
    record.max_stream_bytes = static_cast<uint64_t>(*max_stream_bytes);
  }
  return record;
}

bool publish_instance(const std::string& folder, const InstanceRecord& record) {
  if (folder.empty() || !platform::make_folders(folder)) return false;
  // For example, process id 4242 is written to "4242.instance" in the folder, which is created
  // first.
  return platform::write_private_file(
      platform::join_path(folder, std::to_string(record.process_id) + kRecordSuffix),
      record_text(record));
}

void withdraw_instance(const std::string& folder, int64_t process_id) {
  // Whether the removal succeeded is not reported.
  platform::remove_file(platform::join_path(folder, std::to_string(process_id) + kRecordSuffix));
}

std::vector<InstanceRecord> running_instances(const std::string& folder) {
  std::vector<InstanceRecord> records;
  if (folder.empty()) return records;
  for (const std::string& name : platform::files_in_folder(folder)) {
    if (!ends_with(name, kRecordSuffix)) continue;
    auto text = platform::read_own_file(platform::join_path(folder, name), kMaxRecordBytes);
    if (!text) continue;
    auto record = parse_record(*text);
    // The file name must agree with the record, so one record cannot speak
    // for another process.
    if (!record || name != std::to_string(record->process_id) + kRecordSuffix) continue;
    if (!platform::process_alive(record->process_id)) continue;
    records.push_back(*record);
  }
  // Ascending process id, so the listing order does not depend on how files_in_folder orders
  // names.
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.process_id < b.process_id; });
  return records;
}

std::vector<std::string> secrets_for_port(const std::string& folder, int port) {
  std::vector<std::string> secrets;
  for (const InstanceRecord& record : running_instances(folder)) {
    // A record without its port (0) may stand for a renderer on any port;
    // the proof still names the port the renderer listens on.
    if (record.port != port && record.port != 0) continue;
    // Only secrets that secret_bytes converts are returned; others are dropped without notice.
    if (auto bytes = secret_bytes(record.secret)) secrets.push_back(std::move(*bytes));
  }
  return secrets;
}

void remove_stale_records(const std::string& folder) {
  if (folder.empty()) return;
  for (const std::string& name : platform::files_in_folder(folder)) {
    if (!ends_with(name, kRecordSuffix)) continue;
    // The process id comes from the name alone and the file is never read; names that are not
    // decimal, such as "x.instance", are left in place.
    auto process_id = decimal(name.substr(0, name.size() - std::string(kRecordSuffix).size()));
    if (process_id && !platform::process_alive(*process_id)) {
      platform::remove_file(platform::join_path(folder, name));
    }
  }
}

// Only numbers are written, so nothing needs escaping; the secret never appears in the list.
std::string instances_xml(const std::vector<InstanceRecord>& records) {
  std::ostringstream out;
  out << "<instances>\n";
  for (const auto& r : records) {
    out << " <instance";
    if (r.max_stream_bytes > 0) out << " max_stream_bytes=\"" << r.max_stream_bytes << "\"";
    out << "><version_major>" << r.version << "</version_major><process_id>" << r.process_id
        << "</process_id><livelink_port>" << r.port << "</livelink_port></instance>\n";
  }
  out << "</instances>\n";
  return out.str();
}

// For example, a<b followed by a newline becomes a&lt;b&#10;.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        // Other control characters cannot stand in XML 1.0 at all.
        if (static_cast<unsigned char>(c) < 0x20)
          out += "&#xFFFD;";
        else
          out += c;
    }
  }
  return out;
}

}  // namespace livelink
