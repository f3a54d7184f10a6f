// lvtest_pusher PORT RECORD SCENE: a client that pushes the scene file to the
// renderer on PORT the way a hostile program of another user would. It proves
// the secret of RECORD when it can read that record, and otherwise answers
// the greeting with a guess. Prints what it learnt; exit code 0 only when the
// renderer took the scene.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "livelink/Instances.h"
#include "livelink/LinkProof.h"
#include "livelink/Protocol.h"
#include "platform/folder.h"
#include "platform/socket.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lvtest_pusher PORT RECORD SCENE\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const auto record_text = platform::read_small_file(argv[2], 4096);
  const auto scene = platform::read_small_file(argv[3], 64u << 20);
  if (!scene) return 2;
  std::printf("record %s\n", record_text ? "read" : "unreadable");
  std::string secret(32, 'x');  // a guess
  if (record_text) {
    if (auto record = livelink::parse_record(*record_text)) {
      secret = livelink::secret_bytes(record->secret).value_or(secret);
    }
  }
  auto socket = platform::Socket::connect_to("127.0.0.1", port, 2000);
  if (!socket) return 3;
  // The hello, then whatever greeting comes, then a proof made with the
  // secret it has, whether or not the greeting proved anything.
  const auto challenge = livelink::new_challenge();
  std::string hello = std::string("LVLK", 4) + static_cast<char>(livelink::kProtocolVersion) + 'S';
  hello += std::string(4, '\0');
  hello.append(reinterpret_cast<const char*>(challenge->data()), challenge->size());
  socket->send_all(hello.data(), hello.size());
  unsigned char greeting[livelink::kGreetingSize];
  if (!socket->receive_all(greeting, sizeof greeting, 3000)) {
    std::printf("no greeting\n");
    return 1;
  }
  livelink::ProofFacts facts;
  facts.request = 'S';
  facts.port = port;
  facts.client_challenge = *challenge;
  std::memcpy(facts.server_challenge.data(), greeting + 5, livelink::kChallengeSize);
  const livelink::Proof proof = livelink::client_proof(secret, facts);
  socket->send_all(proof.data(), proof.size());
  livelink::FrameSink sink(*socket);
  sink.write(scene->data(), scene->size());
  sink.finish();
  livelink::Frame answer;
  const bool taken = livelink::receive_frame(*socket, answer, 10000) == livelink::FrameStatus::ok &&
                     answer.type == livelink::FrameType::accepted;
  std::printf("%s\n", taken ? "taken" : "not taken");
  return taken ? 0 : 1;
}
