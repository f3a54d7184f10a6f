/*
 * Carries out the live-link handshake and frame exchange over a ByteSource, which reads either a
 * socket or bytes in memory. The client runs greet_renderer; the renderer runs accept_client,
 * which chains receive_hello, send_greeting and receive_client_proof, and the two sides fill
 * ProofFacts the same way so their proofs match. Afterwards frames go out through send_frame or a
 * FrameSink and come in through read_frame, which receive_frame and receive_stream drive with
 * different deadline rules. DeadlineSource lets every read of a multi-read step share one
 * deadline.
 */
#include "livelink/Protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace livelink {
namespace {

// Little-endian: 0x01020304 is written as 04 03 02 01; get_u32 reads it back.
void put_u32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t get_u32(const unsigned char* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

// Loops because receive may return fewer bytes than asked. Each call gets the full timeout_ms, so
// the step as a whole is bounded only when the source is a DeadlineSource. Any result of 0 or less
// (end, error, timeout) fails.
bool ByteSource::receive_all(void* data, size_t size, unsigned timeout_ms) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const long got = receive(out, size, timeout_ms);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

long SocketSource::receive(void* data, size_t size, unsigned timeout_ms) {
  return socket_.receive(data, size, timeout_ms);
}

// Ignores the timeout. With 10 bytes and piece size 4 the calls return 4, 4, 2, then 0, which
// receive_all treats as the end.
long MemorySource::receive(void* data, size_t size, unsigned) {
  if (bytes_.empty()) return 0;
  const size_t n = std::min({size, piece_size_, bytes_.size()});
  std::memcpy(data, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return static_cast<long>(n);
}

namespace {

// Gives every receive only what is left of one deadline, so a peer that
// sends a byte at a time cannot stretch a wait that is meant to be short.
class DeadlineSource : public ByteSource {
 public:
  DeadlineSource(ByteSource& inner, unsigned total_ms)
      : inner_(inner), end_ms_(platform::tick_milliseconds() + total_ms) {}
  // The caller's timeout is ignored: with a 1000 ms total of which 700 have passed, the inner
  // source gets 300. Past the end it returns -2, the same code as a timeout.
  long receive(void* data, size_t size, unsigned) override {
    const uint64_t now = platform::tick_milliseconds();
    if (now >= end_ms_) return -2;
    return inner_.receive(data, size, static_cast<unsigned>(end_ms_ - now));
  }

 private:
  ByteSource& inner_;
  uint64_t end_ms_;
};

// Bytes 0-3 magic, 4 version, 5 request, 6-9 link number, 10-25 challenge, 26 in all.
bool send_hello(platform::Socket& socket, Request request, uint32_t link_number,
                const Challenge& challenge) {
  char hello[kHelloSize];
  std::memcpy(hello, kProtocolMagic, 4);
  hello[4] = static_cast<char>(kProtocolVersion);
  hello[5] = static_cast<char>(request);
  put_u32(hello + 6, link_number);
  std::memcpy(hello + 10, challenge.data(), kChallengeSize);
  return socket.send_all(hello, sizeof hello);
}

}  // namespace

bool greet_renderer(platform::Socket& socket, Request request, uint32_t link_number, int port,
                    const std::vector<std::string>& secrets, unsigned timeout_ms) {
  // Checked before the hello, so with no secret nothing at all is sent.
  if (secrets.empty()) return false;
  const std::optional<Challenge> challenge = new_challenge();
  if (!challenge || !send_hello(socket, request, link_number, *challenge)) return false;
  unsigned char greeting[kGreetingSize];
  SocketSource from_socket(socket);
  // The greeting may arrive in pieces; the DeadlineSource keeps the whole 53 bytes within
  // timeout_ms.
  DeadlineSource source(from_socket, timeout_ms);
  // Magic and version are checked before any proof byte is used.
  if (!source.receive_all(greeting, sizeof greeting, timeout_ms) ||
      std::memcmp(greeting, kGreetingMagic, 4) != 0 || greeting[4] != kProtocolVersion) {
    return false;
  }
  ProofFacts facts;
  facts.request = static_cast<char>(request);
  facts.link_number = link_number;
  facts.port = port;
  facts.client_challenge = *challenge;
  // The server challenge is at bytes 5-20 and the proof at 21-52.
  std::memcpy(facts.server_challenge.data(), greeting + 5, kChallengeSize);
  Proof offered;
  std::memcpy(offered.data(), greeting + 5 + kChallengeSize, kProofSize);
  // The first secret whose renderer proof matches also signs the answer; when none matches the
  // function returns false and the renderer gets no proof.
  for (const std::string& secret : secrets) {
    if (!same_proof(offered, renderer_proof(secret, facts))) continue;
    const Proof answer = client_proof(secret, facts);
    return socket.send_all(answer.data(), answer.size());
  }
  return false;
}

std::optional<Hello> receive_hello(platform::Socket& socket, unsigned timeout_ms) {
  SocketSource source(socket);
  return receive_hello(source, timeout_ms);
}

std::optional<Hello> receive_hello(ByteSource& source, unsigned timeout_ms) {
  unsigned char hello[kHelloSize];
  if (!source.receive_all(hello, sizeof hello, timeout_ms)) return std::nullopt;
  if (std::memcmp(hello, kProtocolMagic, 4) != 0 || hello[4] != kProtocolVersion) {
    return std::nullopt;
  }
  char request = static_cast<char>(hello[5]);
  // Only 'S' and 'Q' pass; any other request byte refuses the hello.
  if (request != static_cast<char>(Request::scene) &&
      request != static_cast<char>(Request::query)) {
    return std::nullopt;
  }
  Hello result{static_cast<Request>(request), get_u32(hello + 6), {}};
  std::memcpy(result.challenge.data(), hello + 10, kChallengeSize);
  return result;
}

std::optional<ProofFacts> send_greeting(platform::Socket& socket, const Hello& hello,
                                        std::string_view secret, int port) {
  const std::optional<Challenge> challenge = new_challenge();
  if (!challenge) return std::nullopt;
  // These fields must match those greet_renderer fills; port is the one the renderer listens on,
  // so a greeting relayed from another port does not verify.
  ProofFacts facts;
  facts.request = static_cast<char>(hello.request);
  facts.link_number = hello.link_number;
  facts.port = port;
  facts.client_challenge = hello.challenge;
  facts.server_challenge = *challenge;
  const Proof proof = renderer_proof(secret, facts);
  char greeting[kGreetingSize];
  std::memcpy(greeting, kGreetingMagic, 4);
  greeting[4] = static_cast<char>(kProtocolVersion);
  std::memcpy(greeting + 5, challenge->data(), kChallengeSize);
  std::memcpy(greeting + 5 + kChallengeSize, proof.data(), kProofSize);
  if (!socket.send_all(greeting, sizeof greeting)) return std::nullopt;
  // The facts are returned so the client's answer can be checked against the same message.
  return facts;
}

bool receive_client_proof(ByteSource& source, const ProofFacts& facts, std::string_view secret,
                          unsigned timeout_ms) {
  Proof offered;
  // Exactly 32 bytes must arrive, then same_proof compares them whole.
  return source.receive_all(offered.data(), offered.size(), timeout_ms) &&
         same_proof(offered, client_proof(secret, facts));
}

bool receive_client_proof(platform::Socket& socket, const ProofFacts& facts,
                          std::string_view secret, unsigned timeout_ms) {
  SocketSource source(socket);
  return receive_client_proof(source, facts, secret, timeout_ms);
}

std::optional<Hello> accept_client(platform::Socket& socket, std::string_view secret, int port,
                                   unsigned timeout_ms) {
  SocketSource from_socket(socket);
  // Each phase has its own DeadlineSource, so the hello and the client's proof each get up to
  // timeout_ms.
  DeadlineSource hello_source(from_socket, timeout_ms);
  std::optional<Hello> hello = receive_hello(hello_source, timeout_ms);
  if (!hello) return std::nullopt;
  std::optional<ProofFacts> facts = send_greeting(socket, *hello, secret, port);
  if (!facts) return std::nullopt;
  DeadlineSource source(from_socket, timeout_ms);
  if (!receive_client_proof(source, *facts, secret, timeout_ms)) return std::nullopt;
  return hello;
}

bool send_frame(platform::Socket& socket, FrameType type, std::string_view payload) {
  // The length field is 32 bits, so a longer payload is refused before anything is written. An
  // empty payload sends only the five-byte head.
  if (payload.size() > UINT32_MAX) return false;
  char head[5];
  head[0] = static_cast<char>(type);
  put_u32(head + 1, static_cast<uint32_t>(payload.size()));
  return socket.send_all(head, sizeof head) &&
         (payload.empty() || socket.send_all(payload.data(), payload.size()));
}

FrameStatus receive_frame(platform::Socket& socket, Frame& frame, unsigned timeout_ms,
                          uint32_t max_payload) {
  SocketSource source(socket);
  return receive_frame(source, frame, timeout_ms, max_payload);
}

namespace {

// One frame: its first byte within first_byte_ms, then the rest by
// deadline(payload length, time of the first byte), however the bytes
// trickle in.
template <typename Deadline>
FrameStatus read_frame(ByteSource& source, Frame& frame, unsigned first_byte_ms,
                       uint32_t max_payload, Deadline deadline) {
  unsigned char head[5];
  // The first byte is read alone so that the idle wait before a frame stays apart from the time
  // allowed for the rest of it.
  long got = source.receive(head, 1, first_byte_ms);
  // 0 means the peer closed, -2 that nothing came in time; any other negative result is an error,
  // reported as closed.
  if (got == 0) return FrameStatus::closed;
  if (got == -2) return FrameStatus::timeout;
  if (got < 0) return FrameStatus::closed;
  // Every later deadline of this frame counts from this moment.
  const uint64_t first_byte_at = platform::tick_milliseconds();
  auto remaining = [&](uint32_t length) {
    const uint64_t end = deadline(length, first_byte_at);
    const uint64_t now = platform::tick_milliseconds();
    // Past the deadline gives 0; otherwise the time left, capped to fit an unsigned.
    return static_cast<unsigned>(now >= end ? 0 : std::min<uint64_t>(end - now, UINT32_MAX));
  };
  {
    // The length is not known yet, so the rest of the head uses the deadline for length 0; in
    // receive_stream that is 5000 ms after the first byte.
    const unsigned left = remaining(0);
    DeadlineSource limited(source, left);
    if (!limited.receive_all(head + 1, 4, left)) {
      // A failed read is too_slow only when the deadline has run out by now; otherwise the
      // connection ended or failed.
      return remaining(0) == 0 ? FrameStatus::too_slow : FrameStatus::closed;
    }
  }
  // Any other type byte is invalid before its length is trusted.
  switch (static_cast<FrameType>(head[0])) {
    case FrameType::data:
    case FrameType::end:
    case FrameType::xml:
    case FrameType::accepted:
    case FrameType::rejected:
      break;
    default:
      return FrameStatus::invalid;
  }
  uint32_t length = get_u32(head + 1);
  // Checked before resize, so an oversized length allocates nothing.
  if (length > max_payload) return FrameStatus::invalid;
  frame.type = static_cast<FrameType>(head[0]);
  frame.payload.resize(length);
  if (length > 0) {
    // In a stream a 64 KiB payload must end within 5000 + 65536 * 1000 / 65536 = 6000 ms of the
    // frame's first byte.
    const unsigned left = remaining(length);
    DeadlineSource limited(source, left);
    if (!limited.receive_all(frame.payload.data(), length, left)) {
      return remaining(length) == 0 ? FrameStatus::too_slow : FrameStatus::closed;
    }
  }
  return FrameStatus::ok;
}

}  // namespace

FrameStatus receive_frame(ByteSource& source, Frame& frame, unsigned timeout_ms,
                          uint32_t max_payload) {
  // One fixed end point: the whole frame, head and payload, must arrive within timeout_ms whatever
  // its length.
  const uint64_t end = platform::tick_milliseconds() + timeout_ms;
  return read_frame(source, frame, timeout_ms, max_payload,
                    [end](uint32_t, uint64_t) { return end; });
}

bool FrameSink::write(const char* data, size_t size) {
  // Failure is sticky: after one failed send, every later write returns false at once.
  if (failed_) return false;
  buffer_.append(data, size);
  total_ += size;
  // Full 64 KiB frames go out as soon as they fill; a single write of 150000 bytes sends two and
  // keeps 18928.
  while (buffer_.size() >= kFrameBytes) {
    if (!send_data(std::string_view(buffer_).substr(0, kFrameBytes))) {
      failed_ = true;
      buffer_.clear();
      return false;
    }
    buffer_.erase(0, kFrameBytes);
    sent_any_ = true;
    last_send_ms_ = platform::tick_milliseconds();
  }
  // A remainder goes out at once before anything has been sent, or when 500 ms have passed since
  // the last send; otherwise it waits for a later write or flush.
  if (!buffer_.empty() &&
      (!sent_any_ || platform::tick_milliseconds() - last_send_ms_ >= kMaxHoldMs)) {
    return send_buffer();
  }
  return true;
}

bool FrameSink::send_data(std::string_view bytes) {
  const uint64_t start = platform::tick_milliseconds();
  const bool sent = send_frame(socket_, FrameType::data, bytes);
  blocked_ms_ += platform::tick_milliseconds() - start;
  // blocked_ms_ adds up the time spent in every send of the stream. The allowance grows with
  // total_, bytes accepted so far: at 10 MiB it is 5000 + 2 * 1000 = 7000 ms, the division
  // rounding down.
  return sent && blocked_ms_ <= kSendBudgetMs + total_ / kSendBytesPerSecond * 1000;
}

bool FrameSink::send_buffer() {
  // The buffer is cleared and the time noted even after a failure, so a failed sink holds no
  // bytes.
  if (!buffer_.empty() && !send_data(buffer_)) failed_ = true;
  buffer_.clear();
  sent_any_ = true;
  last_send_ms_ = platform::tick_milliseconds();
  return !failed_;
}

bool FrameSink::flush() {
  if (failed_) return false;
  return send_buffer();
}

bool FrameSink::finish() {
  if (!flush()) return false;
  char count[8];
  // The count is total_, every byte write accepted, as eight little-endian bytes; receive_stream
  // compares it with the text it received.
  for (int i = 0; i < 8; ++i) count[i] = static_cast<char>((total_ >> (8 * i)) & 0xff);
  if (!send_frame(socket_, FrameType::end, std::string_view(count, 8))) failed_ = true;
  return !failed_;
}

ReceivedStream receive_stream(platform::Socket& socket, unsigned idle_timeout_ms,
                              uint64_t max_bytes, std::atomic<uint64_t>* in_flight) {
  SocketSource source(socket);
  return receive_stream(source, idle_timeout_ms, max_bytes, in_flight);
}

ReceivedStream receive_stream(ByteSource& source, unsigned idle_timeout_ms, uint64_t max_bytes,
                              std::atomic<uint64_t>* in_flight) {
  ReceivedStream stream;
  uint64_t counted = 0;  // this stream's share of in_flight
  Frame frame;
  // Once a frame has begun, the rest of it must come at a minimum rate: the
  // deadline is set by its length and never restarts at a byte.
  auto frame_deadline = [](uint32_t length, uint64_t first_byte_at) {
    // A 1 MiB frame may take 5000 + 1048576 * 1000 / 65536 = 21000 ms after its first byte.
    return first_byte_at + kFrameBaseMs + uint64_t{length} * 1000 / kMinFrameBytesPerSecond;
  };
  while (true) {
    FrameStatus status =
        read_frame(source, frame, idle_timeout_ms, kMaxFramePayload, frame_deadline);
    if (status == FrameStatus::closed) {
      stream.problem = "the connection closed before the end of the stream";
      break;
    }
    if (status == FrameStatus::timeout) {
      stream.problem = "the client sent nothing for too long";
      break;
    }
    if (status == FrameStatus::too_slow) {
      stream.problem = "the client sent a frame too slowly";
      break;
    }
    if (status == FrameStatus::invalid) {
      stream.problem = "a frame of an unknown type or too long";
      break;
    }
    if (frame.type == FrameType::data) {
      // The per-stream limit is checked first, before this frame touches the shared count.
      if (stream.text.size() + frame.payload.size() > max_bytes) {
        stream.problem = "the stream is longer than " + std::to_string(max_bytes) + " bytes";
        break;
      }
      if (in_flight) {
        // fetch_add returns the value before the addition, so total is the sum with this frame.
        // counted grows even when the sum is then over the limit, so the cut gives back exactly
        // what this stream added.
        uint64_t total = in_flight->fetch_add(frame.payload.size()) + frame.payload.size();
        counted += frame.payload.size();
        if (total > max_bytes) {
          stream.problem =
              "streams arriving together exceed " + std::to_string(max_bytes) + " bytes";
          break;
        }
      }
      stream.text += frame.payload;
      continue;
    }
    // An 'E' frame whose payload is not eight bytes falls through to the unexpected-frame case.
    if (frame.type == FrameType::end && frame.payload.size() == 8) {
      uint64_t count = 0;
      for (int i = 0; i < 8; ++i) {
        count |= uint64_t{static_cast<unsigned char>(frame.payload[i])} << (8 * i);
      }
      if (count != stream.text.size()) {
        stream.problem = "the stream ended after " + std::to_string(stream.text.size()) + " of " +
                         std::to_string(count) + " bytes";
        break;
      }
      stream.complete = true;
      break;
    }
    // Reached for 'X', 'K' and 'R' frames and for a malformed 'E' frame.
    stream.problem = "an unexpected frame in the stream";
    break;
  }
  // A complete stream keeps its share counted and hands it to the caller to give back; a cut one
  // returns its share at once.
  if (stream.complete) {
    stream.in_flight_share = counted;
  } else if (in_flight) {
    in_flight->fetch_sub(counted);
  }
  if (!stream.complete) {
    // A dropped stream releases its memory as well as its contents.
    stream.text.clear();
    stream.text.shrink_to_fit();
  }
  return stream;
}

}  // namespace livelink
