// What a live-link connection delivers to the stand-in renderer: the hello,
// the client's proof of the secret (checked, but a wrong one does not stop
// the fuzzing of what follows), the frames of a scene stream, and the scene store taking the
// complete stream (read, merged into the held scene, written out and described).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "livelink/Protocol.h"
#include "livelink/SceneStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte sets how the bytes arrive (pieces of 1 to 256 bytes).
  size_t piece = 1;
  if (!bytes.empty()) {
    piece = static_cast<unsigned char>(bytes[0]) + 1;
    bytes.remove_prefix(1);
  }
  livelink::MemorySource source(bytes, piece);
  auto hello = livelink::receive_hello(source, 0);
  if (!hello || hello->request != livelink::Request::scene) return 0;
  livelink::ProofFacts facts;
  facts.request = static_cast<char>(hello->request);
  facts.link_number = hello->link_number;
  facts.port = 47600;
  facts.client_challenge = hello->challenge;
  livelink::receive_client_proof(source, facts, "fuzzing secret", 0);
  // Two streams in a row, so the second one is merged as an update.
  livelink::SceneStore store;
  for (int round = 0; round < 2; ++round) {
    livelink::ReceivedStream stream = livelink::receive_stream(source, 0, 1u << 22);
    if (!stream.complete) break;
    livelink::SceneStore::Outcome outcome = store.take_stream(stream.text);
    if (outcome.accepted) {
      store.scene_file_text(outcome.name);
      store.scene_xml(9, 1);
    }
  }
  return 0;
}
