// The proof of the per-user secret that both ends of a live-link connection
// give before any scene byte moves.
//
// A renderer makes a random secret when it starts and writes it into its
// instance record, which only its user can read. The client's hello carries
// a random challenge; the renderer's greeting carries its own challenge and
// a proof, HMAC-SHA-256 of both challenges, the request and the port under
// the secret; the client then answers with its proof of the same facts under
// another label. The secret itself never crosses the wire, a proof made for
// one port does not pass on another (so a listener cannot relay a real
// renderer's greeting from another port), and neither side's proof can be
// replayed as the other's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace livelink {

inline constexpr size_t kChallengeSize = 16;
inline constexpr size_t kProofSize = 32;
inline constexpr size_t kSecretSize = 32;

using Challenge = std::array<unsigned char, kChallengeSize>;
using Proof = std::array<unsigned char, kProofSize>;
using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view bytes);
Digest hmac_sha256(std::string_view key, std::string_view message);

// A fresh secret as hexadecimal text, as instance records carry it; empty
// when the system gives no random bytes.
std::string new_secret();
// The secret's bytes from its text; empty for a text that is not one.
std::optional<std::string> secret_bytes(std::string_view hex);

// A fresh random challenge; empty when the system gives no random bytes.
std::optional<Challenge> new_challenge();

// What a proof speaks for: the request, the link number, the port the
// connection was made to and both challenges.
struct ProofFacts {
  char request = 0;
  uint32_t link_number = 0;
  int port = 0;
  Challenge client_challenge{};
  Challenge server_challenge{};
};

Proof renderer_proof(std::string_view secret, const ProofFacts& facts);
Proof client_proof(std::string_view secret, const ProofFacts& facts);

// Compares in time that does not depend on where the proofs differ.
bool same_proof(const Proof& a, const Proof& b);

}  // namespace livelink
