/*
 * Computes SHA-256 and HMAC-SHA-256 in plain code and uses them to make and check the proofs that
 * both ends of a link exchange. sha256 feeds whole 64-byte blocks and then a padded tail through
 * compress, which updates an eight-word state, and hmac_sha256 calls sha256 twice. Each proof keys
 * one message, built from a label and the ProofFacts fields, with the secret, so both sides must
 * fill ProofFacts identically.
 */
#include "livelink/LinkProof.h"

#include <cstring>

#include "platform/random.h"

namespace livelink {
namespace {

// One constant per round of compress, added in round i; the order must not change.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every call here passes n between 2 and 25, so neither shift reaches 32 bits.
uint32_t rotate_right(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads the block as 16 big-endian words, widens them to 64 schedule words, runs 64 rounds on
// working copies and adds the results back into state, so each block depends on all blocks before
// it.
void compress(uint32_t state[8], const unsigned char block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

std::string_view as_text(const Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// Layout: label, the request byte, link number and port as four little-endian bytes each, then the
// client and server challenges; link number 0x01020304 gives 04 03 02 01. The two labels make
// renderer and client proofs of the same facts differ.
std::string facts_message(const char* label, const ProofFacts& facts) {
  std::string message(label);
  message += facts.request;
  for (int i = 0; i < 4; ++i) message += static_cast<char>((facts.link_number >> (8 * i)) & 0xff);
  const auto port = static_cast<uint32_t>(facts.port);
  for (int i = 0; i < 4; ++i) message += static_cast<char>((port >> (8 * i)) & 0xff);
  message.append(reinterpret_cast<const char*>(facts.client_challenge.data()), kChallengeSize);
  message.append(reinterpret_cast<const char*>(facts.server_challenge.data()), kChallengeSize);
  return message;
}

}  // namespace

Digest sha256(std::string_view bytes) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // whole rounds the size down to a multiple of 64: for 100 bytes one block is compressed here and
  // 36 remain.
  const size_t whole = bytes.size() / 64 * 64;
  for (size_t at = 0; at < whole; at += 64) {
    compress(state, reinterpret_cast<const unsigned char*>(bytes.data()) + at);
  }
  // The tail, the 0x80 marker and the bit length fill one or two last blocks.
  unsigned char tail[128] = {};
  const size_t rest = bytes.size() - whole;
  std::memcpy(tail, bytes.data() + whole, rest);
  tail[rest] = 0x80;
  // The tail needs rest + 1 + 8 bytes: a rest of 55 still fits one block, 56 needs two. Empty
  // input gives one block holding only 0x80 and a zero length.
  const size_t tail_size = rest + 1 + 8 <= 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // The bit length goes big-endian into the last eight bytes; the zeroed array supplies the
  // padding in between.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t at = 0; at < tail_size; at += 64) compress(state, tail + at);
  Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
  }
  return digest;
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
  // A key longer than 64 bytes is replaced by its 32-byte hash; any key is then zero-padded to 64.
  std::string block_key(64, '\0');
  if (key.size() > 64) {
    const Digest hashed = sha256(key);
    std::memcpy(block_key.data(), hashed.data(), hashed.size());
  } else {
    std::memcpy(block_key.data(), key.data(), key.size());
  }
  std::string inner(64, '\0'), outer(64, '\0');
  for (size_t i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(block_key[i] ^ 0x36);
    outer[i] = static_cast<char>(block_key[i] ^ 0x5c);
  }
  inner.append(message);
  outer.append(as_text(sha256(inner)));
  return sha256(outer);
}

// Gives 64 lowercase hex characters, two per random byte, the only form secret_bytes accepts.
std::string new_secret() {
  unsigned char bytes[kSecretSize];
  if (!platform::secure_random_bytes(bytes, sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::optional<std::string> secret_bytes(std::string_view hex) {
  // An uppercase digit makes nibble return -1, so the whole text is refused.
  if (hex.size() != 2 * kSecretSize) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::optional<Challenge> new_challenge() {
  Challenge challenge;
  if (!platform::secure_random_bytes(challenge.data(), challenge.size())) return std::nullopt;
  return challenge;
}

Proof renderer_proof(std::string_view secret, const ProofFacts& facts) {
  return hmac_sha256(secret, facts_message("lumivex renderer proof", facts));
}

Proof client_proof(std::string_view secret, const ProofFacts& facts) {
  return hmac_sha256(secret, facts_message("lumivex client proof", facts));
}

// ORs the XOR of every byte pair and decides only after the loop, which runs the full length
// wherever the first difference lies.
bool same_proof(const Proof& a, const Proof& b) {
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace livelink
