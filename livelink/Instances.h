// Running renderer instances, recorded as small files in one folder so that
// the live-link library can list them.
//
// The folder is the "LiveInstanceFolder" value of "SOFTWARE\Orvane\" (the
// current user's first, then the local machine's); without it, the user's
// private folder "lumivex-live-instances" (see platform::user_private_folder).
// A record there decides where the add-in sends the user's design, so the
// folder must be the user's own: one that belongs to someone else or that
// others may write to is refused, and nothing is listed or recorded. Each
// instance writes
// "<process id>.instance" when it starts listening and removes it when it
// ends. A record whose process is gone is stale and never listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace livelink {

inline constexpr const char* kInstanceFolderValue = "LiveInstanceFolder";

struct InstanceRecord {
  int version = 0;
  int64_t process_id = 0;
  int port = 0;
  // The renderer's random secret as hexadecimal text, which both ends of a
  // connection prove (see LinkProof.h); only the user can read the record.
  std::string secret;
  // The largest stream the renderer takes, in bytes; 0 when it does not say.
  // Clients tell a user whose scene was refused how far over it was.
  uint64_t max_stream_bytes = 0;
};

inline constexpr const char* kDefaultInstanceFolderName = "lumivex-live-instances";

// The checked folder; empty when there is none the user can trust.
std::string instance_folder();
// The folder used when the registry names none (checked and created).
std::string default_instance_folder();

std::string record_text(const InstanceRecord& record);
// Empty for a text that is not a complete record.
std::optional<InstanceRecord> parse_record(const std::string& text);

// Written readable by the user only, since the record carries the secret.
bool publish_instance(const std::string& folder, const InstanceRecord& record);
void withdraw_instance(const std::string& folder, int64_t process_id);

// Records of live processes, in the order of their process ids. Only
// regular files that belong to the user are read.
std::vector<InstanceRecord> running_instances(const std::string& folder);
// The secrets (as bytes) of the running instances listening on port, and of
// those whose record names no port: the only renderers a client will send
// anything to on that port.
std::vector<std::string> secrets_for_port(const std::string& folder, int port);
// Removes the records of processes that are gone.
void remove_stale_records(const std::string& folder);

// The instance list the connection code reads:
// <instances><instance><version_major>9</version_major><process_id>..</process_id>
// <livelink_port>..</livelink_port></instance>...</instances>; an instance
// that says how large a stream it takes carries it as the attribute
// max_stream_bytes of its <instance>.
std::string instances_xml(const std::vector<InstanceRecord>& records);

// Text made safe for an XML attribute value.
std::string xml_escape(const std::string& text);

}  // namespace livelink
