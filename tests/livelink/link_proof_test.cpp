// The per-user secret both ends of a connection prove, the rate at which a
// begun frame must arrive, and what a complete stream keeps counted.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "livelink/LinkProof.h"
#include "livelink/Protocol.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace {

// Writes two lower-case hex characters per byte, high nibble first, so the result is twice the
// digest's length; it is compared as text so a failure prints readable values.
std::string hex(const livelink::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(LinkProof, Sha256AndHmacGiveThePublishedValues) {
  struct Case {
    std::string message;
    std::string digest;
  };
  const std::vector<Case> hashes = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : hashes) {
    // Only the message length is streamed on failure, since the 1000-byte message would swamp the
    // output.
    EXPECT_EQ(hex(livelink::sha256(c.message)), c.digest) << c.message.size() << " bytes";
  }
  // RFC 4231, cases 1, 2 and 6 (a key longer than the block is hashed first).
  EXPECT_EQ(hex(livelink::hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex(livelink::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(livelink::hmac_sha256(std::string(131, '\xaa'),
                                      "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// Each entry of changed alters exactly one fact of base; entry 5 keeps every fact and changes only
// the key. Both proof kinds must then differ from the base proof under the base secret.
TEST(LinkProof, EveryFactChangesBothProofsAndTheTwoNeverAgree) {
  const std::string secret = *livelink::secret_bytes(livelink::new_secret());
  livelink::ProofFacts base;
  base.request = 'S';
  base.link_number = 7;
  base.port = 47600;
  base.client_challenge = *livelink::new_challenge();
  base.server_challenge = *livelink::new_challenge();
  // Six copies of base: entries 0 to 4 get one field edited below, entry 5 is left as it is.
  std::vector<livelink::ProofFacts> changed(6, base);
  changed[0].request = 'Q';
  changed[1].link_number = 8;
  changed[2].port = 47601;  // a greeting relayed from another port
  // A single flipped bit, in the last byte of one challenge and the top bit of the first byte of
  // the other, shows that every byte of both challenges feeds the proof.
  changed[3].client_challenge[15] ^= 1;
  changed[4].server_challenge[0] ^= 0x80;
  const std::string other_secret = *livelink::secret_bytes(livelink::new_secret());
  for (size_t i = 0; i < changed.size(); ++i) {
    // Only case 5 switches the key, so it tests the secret while the facts match base.
    const std::string& key = i == 5 ? other_secret : secret;
    EXPECT_FALSE(livelink::same_proof(livelink::renderer_proof(key, changed[i]),
                                      livelink::renderer_proof(secret, base)))
        << "case " << i;
    EXPECT_FALSE(livelink::same_proof(livelink::client_proof(key, changed[i]),
                                      livelink::client_proof(secret, base)))
        << "case " << i;
  }
  // The renderer's proof cannot be sent back as the client's.
  EXPECT_FALSE(livelink::same_proof(livelink::renderer_proof(secret, base),
                                    livelink::client_proof(secret, base)));
  // Fresh secrets and challenges differ; a secret's text reads back.
  EXPECT_NE(livelink::new_secret(), livelink::new_secret());
  EXPECT_NE(*livelink::new_challenge(), *livelink::new_challenge());
  // secret_bytes returns an empty optional for text it cannot read: both a three-character string
  // and a 64-character run of 'G' are refused.
  EXPECT_FALSE(livelink::secret_bytes("xyz"));
  EXPECT_FALSE(livelink::secret_bytes(std::string(64, 'G')));
}

// One connection on loopback: the renderer side runs on a thread.
struct Loopback {
  // Port 0 lets the system pick a free loopback port; port() reads back the one it chose. The
  // listener may be empty, so each test asserts it before use.
  Loopback() : listener(platform::Socket::listen_loopback(0)) {}
  int port() const { return listener->local_port(); }
  std::optional<platform::Socket> listener;
};

TEST(LinkGreeting, OnlyTheSameSecretOnTheSamePortLetsEitherSideOn) {
  const std::string secret = *livelink::secret_bytes(livelink::new_secret());
  const std::string other = *livelink::secret_bytes(livelink::new_secret());
  struct Case {
    const char* what;
    std::string renderer_secret;
    std::vector<std::string> client_secrets;
    // With 1 the client builds its proof for a port one above the real one, as a greeting relayed
    // from elsewhere would be.
    int port_offset;  // the client believes it connected to another port
    bool client_ok;
    bool renderer_ok;
  };
  const std::vector<Case> cases = {
      {"both know it", secret, {secret}, 0, true, true},
      {"one of the client's records is the renderer's", secret, {other, secret}, 0, true, true},
      {"the renderer proves another secret", other, {secret}, 0, false, false},
      {"the client has no record", secret, {}, 0, false, false},
      {"the greeting was made for another port", secret, {secret}, 1, false, false},
  };
  // A fresh Loopback per case gives each case its own listener and port, so a failed case leaves
  // nothing queued for the next.
  for (const Case& c : cases) {
    Loopback loop;
    ASSERT_TRUE(loop.listener);
    std::atomic<bool> renderer_ok{false};
    std::string after_greeting;
    std::thread renderer([&] {
      // If no client arrives within 5000 ms the thread returns and renderer_ok stays false.
      auto socket = loop.listener->accept_connection(5000);
      if (!socket) return;
      renderer_ok =
          livelink::accept_client(*socket, c.renderer_secret, loop.port(), 2000).has_value();
      char bytes[64];
      long got;
      // Collects whatever the client sends after the greeting until the peer closes or 500 ms pass
      // with nothing, so the test can check that a distrustful client sent no frame.
      while ((got = socket->receive(bytes, sizeof bytes, 500)) > 0)
        after_greeting.append(bytes, got);
    });
    auto socket = platform::Socket::connect_to("127.0.0.1", loop.port(), 2000);
    ASSERT_TRUE(socket);
    const bool client_ok = livelink::greet_renderer(
        *socket, livelink::Request::scene, 3, loop.port() + c.port_offset, c.client_secrets, 2000);
    if (client_ok) livelink::send_frame(*socket, livelink::FrameType::data, "scene");
    // Closing makes the renderer's receive loop see the end and return, which lets the join below
    // finish.
    socket->close();
    renderer.join();
    EXPECT_EQ(client_ok, c.client_ok) << c.what;
    EXPECT_EQ(renderer_ok.load(), c.renderer_ok) << c.what;
    // A client that did not trust the greeting sent nothing after its hello.
    if (!c.client_ok) {
      EXPECT_EQ(after_greeting, "") << c.what;
    }
  }
}

TEST(LinkGreeting, AClientThatTricklesItsHelloIsCutAtTheDeadline) {
  Loopback loop;
  ASSERT_TRUE(loop.listener);
  auto client = platform::Socket::connect_to("127.0.0.1", loop.port(), 2000);
  ASSERT_TRUE(client);
  auto socket = loop.listener->accept_connection(2000);
  ASSERT_TRUE(socket);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const char byte = 'L';
    while (!stop && client->send_all(&byte, 1)) platform::sleep_milliseconds(100);
  });
  const uint64_t start = platform::tick_milliseconds();
  EXPECT_FALSE(livelink::accept_client(*socket, "secret", loop.port(), 1000));
  const uint64_t spent = platform::tick_milliseconds() - start;
  stop = true;
  trickle.join();
  // The 900 to 2000 ms window allows for timer slack: the deadline, not the per-byte gaps, must
  // end the wait.
  EXPECT_GE(spent, 900u);
  EXPECT_LT(spent, 2000u);
}

TEST(StreamFrames, ABegunFrameMustArriveAtTheMinimumRate) {
  Loopback loop;
  ASSERT_TRUE(loop.listener);
  auto client = platform::Socket::connect_to("127.0.0.1", loop.port(), 2000);
  ASSERT_TRUE(client);
  auto socket = loop.listener->accept_connection(2000);
  ASSERT_TRUE(socket);
  // A data frame announcing 64 KiB, then a byte every 200 ms: each byte
  // comes well within the idle limit, but the frame is due after
  // kFrameBaseMs plus one second.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    // 'D' then a little-endian 32-bit length of bytes 0, 0, 1, 0, which is 0x00010000 = 65536
    // bytes, the 64 KiB the frame announces.
    const char head[5] = {'D', 0, 0, 1, 0};
    if (!client->send_all(head, sizeof head)) return;
    const char byte = ' ';
    while (!stop && client->send_all(&byte, 1)) platform::sleep_milliseconds(200);
  });
  const uint64_t start = platform::tick_milliseconds();
  std::atomic<uint64_t> in_flight{0};
  // Arguments are the idle limit of 2000 ms, a 1 MiB stream limit and the shared in-flight
  // counter.
  livelink::ReceivedStream stream = livelink::receive_stream(*socket, 2000, 1u << 20, &in_flight);
  const uint64_t spent = platform::tick_milliseconds() - start;
  stop = true;
  // Closing the client makes any further send_all fail, so the trickle loop ends even if it had
  // not yet seen stop.
  client->close();
  trickle.join();
  EXPECT_FALSE(stream.complete);
  EXPECT_EQ(stream.problem, "the client sent a frame too slowly");
  EXPECT_GE(spent, livelink::kFrameBaseMs);
  EXPECT_LT(spent, livelink::kFrameBaseMs + 3000);
  // A stream cut off part-way gives back everything it had counted, leaving the counter at its
  // starting 0.
  EXPECT_EQ(in_flight.load(), 0u);
}

TEST(StreamFrames, ACompleteStreamStaysCountedUntilItsReaderGivesItBack) {
  // A data frame of length 5 holding "hello", then an end frame of length 8 whose payload is the
  // 64-bit little-endian count 5, matching the data sent.
  std::string bytes = std::string("D") + std::string("\x05\0\0\0", 4) + "hello";
  bytes += std::string("E") + std::string("\x08\0\0\0", 4) + std::string("\x05\0\0\0\0\0\0\0", 8);
  livelink::MemorySource source(bytes, 3);
  std::atomic<uint64_t> in_flight{100};
  livelink::ReceivedStream stream = livelink::receive_stream(source, 0, 1000, &in_flight);
  ASSERT_TRUE(stream.complete) << stream.problem;
  EXPECT_EQ(stream.text, "hello");
  // A complete stream keeps its 5 bytes counted and reports them as its share, so the counter
  // moves from 100 to 105 until the reader returns them.
  EXPECT_EQ(stream.in_flight_share, 5u);
  EXPECT_EQ(in_flight.load(), 105u);
  // Cut streams give their share back at once.
  const std::string cut_bytes = bytes.substr(0, 10);
  livelink::MemorySource cut(cut_bytes, 3);
  stream = livelink::receive_stream(cut, 0, 1000, &in_flight);
  EXPECT_FALSE(stream.complete);
  // Still 105: the cut stream added its share and removed it again before returning.
  EXPECT_EQ(in_flight.load(), 105u);
}

}  // namespace
