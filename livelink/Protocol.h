// The wire protocol between the live-link library and the stand-in renderer
// (described for users in docs/live-link.md).
//
// A connection starts with a hello: the four bytes "LVLK", the protocol
// version (2), the request ('S' a scene stream, 'Q' a query of the held
// scenes), the 32-bit little-endian link number and the client's random
// challenge. The renderer answers with its greeting: the four bytes "LVSM",
// the protocol version, its own challenge and its proof of the secret in its
// instance record (see LinkProof.h). The client sends nothing more before it
// has checked that proof, so a program on the port that is not the user's
// renderer learns no more than the hello; then it sends its own proof, and
// the renderer serves nothing to a client that cannot give it. After that
// both sides exchange frames: a type byte, a 32-bit little-endian payload
// length and the payload.
//
//   scene stream   client: 'D' frames carrying the scene text in order, then
//                  one 'E' frame whose payload is the 64-bit little-endian
//                  count of text bytes sent; server: 'K' (taken) or 'R' with
//                  the reason. A stream without its 'E' frame, or whose count
//                  disagrees, is cut and dropped whole.
//   query          server: one 'X' frame with the XML of the held scenes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "livelink/LinkProof.h"
#include "platform/socket.h"
#include "sceneapi/orvScene_api_file.h"

namespace livelink {

inline constexpr char kProtocolMagic[4] = {'L', 'V', 'L', 'K'};
inline constexpr uint8_t kProtocolVersion = 2;
inline constexpr size_t kHelloSize = 10 + kChallengeSize;
inline constexpr char kGreetingMagic[4] = {'L', 'V', 'S', 'M'};
inline constexpr size_t kGreetingSize = 5 + kChallengeSize + kProofSize;
inline constexpr uint32_t kMaxFramePayload = 1u << 20;

enum class Request : char { scene = 'S', query = 'Q' };

enum class FrameType : char {
  data = 'D',
  end = 'E',
  xml = 'X',
  accepted = 'K',
  rejected = 'R',
};

struct Hello {
  Request request;
  uint32_t link_number;
  Challenge challenge;
};

// Where the receiving side reads bytes from: a connection, or bytes already
// in memory (tests and fuzzing read exactly what a connection would give).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As platform::Socket::receive: 1 to size bytes, 0 at the end, -1 on an
  // error, -2 when nothing arrived within timeout_ms.
  virtual long receive(void* data, size_t size, unsigned timeout_ms) = 0;
  // Exactly size bytes; false at the end, on an error or a timeout.
  bool receive_all(void* data, size_t size, unsigned timeout_ms);
};

class SocketSource : public ByteSource {
 public:
  explicit SocketSource(platform::Socket& socket) : socket_(socket) {}
  long receive(void* data, size_t size, unsigned timeout_ms) override;

 private:
  platform::Socket& socket_;
};

// Hands out the bytes in pieces of at most piece_size, as a connection may.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, size_t piece_size = 4096)
      : bytes_(bytes), piece_size_(piece_size == 0 ? 1 : piece_size) {}
  long receive(void* data, size_t size, unsigned timeout_ms) override;

 private:
  std::string_view bytes_;
  size_t piece_size_;
};

// The client's side of the greeting, on a connection made to port: sends
// the hello, checks the renderer's proof against each of the secrets (those
// of the user's instance records for that port) and answers with its own
// proof. False, with nothing more sent, when no secret proves the greeting
// within timeout_ms.
bool greet_renderer(platform::Socket& socket, Request request, uint32_t link_number, int port,
                    const std::vector<std::string>& secrets, unsigned timeout_ms);

// Empty when the bytes are not a hello of this protocol version.
std::optional<Hello> receive_hello(platform::Socket& socket, unsigned timeout_ms);
std::optional<Hello> receive_hello(ByteSource& source, unsigned timeout_ms);

// The renderer's answer to a hello received on port: its greeting, which
// proves secret. The facts both proofs speak for are returned for
// receive_client_proof; empty when no random challenge could be made or the
// greeting could not be sent.
std::optional<ProofFacts> send_greeting(platform::Socket& socket, const Hello& hello,
                                        std::string_view secret, int port);
// True when the client's proof of secret arrived within timeout_ms.
bool receive_client_proof(ByteSource& source, const ProofFacts& facts, std::string_view secret,
                          unsigned timeout_ms);
bool receive_client_proof(platform::Socket& socket, const ProofFacts& facts,
                          std::string_view secret, unsigned timeout_ms);
// The renderer's whole side of the greeting: the hello, the greeting and the
// client's proof, each within timeout_ms. Empty for a client that does not
// prove secret.
std::optional<Hello> accept_client(platform::Socket& socket, std::string_view secret, int port,
                                   unsigned timeout_ms);

bool send_frame(platform::Socket& socket, FrameType type, std::string_view payload);

struct Frame {
  FrameType type;
  std::string payload;
};

// timeout: no frame began in time; too_slow: one began but did not end in time.
enum class FrameStatus { ok, closed, timeout, too_slow, invalid };

// A frame of a stream, once its first byte came, must arrive whole within
// this base time plus its length at this rate.
inline constexpr uint64_t kFrameBaseMs = 5000;
inline constexpr uint64_t kMinFrameBytesPerSecond = 64u << 10;

// Reads one frame, the whole of it within timeout_ms however the bytes
// trickle in; a payload longer than max_payload is invalid and nothing of it
// is allocated.
FrameStatus receive_frame(platform::Socket& socket, Frame& frame, unsigned timeout_ms,
                          uint32_t max_payload = kMaxFramePayload);
FrameStatus receive_frame(ByteSource& source, Frame& frame, unsigned timeout_ms,
                          uint32_t max_payload = kMaxFramePayload);

// The text writer's sink for a live connection: collects bytes into frames
// of up to 64 KiB. The first bytes go out at once, and bytes that waited
// half a second go out with the next write, so the renderer sees a stream
// that is being produced slowly as alive. The time spent waiting for the
// renderer to take bytes is bounded for the whole stream (a few seconds,
// more for long streams), so a renderer that reads slowly cannot hold the
// host longer than one that stops. After a failed send nothing more is sent.
class FrameSink : public SceneTextSink {
 public:
  explicit FrameSink(platform::Socket& socket) : socket_(socket) {}
  bool write(const char* data, size_t size) override;
  // Sends what is buffered.
  bool flush();
  // Flushes and sends the end frame.
  bool finish();
  bool failed() const { return failed_; }
  uint64_t bytes_written() const { return total_; }

 private:
  static constexpr size_t kFrameBytes = 64 * 1024;
  static constexpr uint64_t kMaxHoldMs = 500;
  static constexpr uint64_t kSendBudgetMs = 5000;
  static constexpr uint64_t kSendBytesPerSecond = 4u << 20;
  bool send_buffer();
  bool send_data(std::string_view bytes);
  uint64_t blocked_ms_ = 0;
  platform::Socket& socket_;
  uint64_t last_send_ms_ = 0;
  bool sent_any_ = false;
  std::string buffer_;
  uint64_t total_ = 0;
  bool failed_ = false;
};

struct ReceivedStream {
  bool complete = false;
  std::string text;
  std::string problem;  // why an incomplete stream was dropped
  // What a complete stream still counts in in_flight: its text stays in
  // memory until the caller is done with it, so the caller gives it back.
  uint64_t in_flight_share = 0;
};

// Reads 'D' frames up to the 'E' frame. Each wait for the next frame may
// take idle_timeout_ms, and a frame that has begun must arrive at the
// minimum rate above; a stream longer than max_bytes is refused. With
// in_flight, the streams being received at the same time share that limit:
// in_flight counts their bytes, and a frame that would take the sum past
// max_bytes cuts its stream. A cut stream gives its share back at once.
ReceivedStream receive_stream(platform::Socket& socket, unsigned idle_timeout_ms,
                              uint64_t max_bytes, std::atomic<uint64_t>* in_flight = nullptr);
ReceivedStream receive_stream(ByteSource& source, unsigned idle_timeout_ms, uint64_t max_bytes,
                              std::atomic<uint64_t>* in_flight = nullptr);

}  // namespace livelink
