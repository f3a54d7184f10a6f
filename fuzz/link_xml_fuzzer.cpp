// The two XML texts the link factory reads from the live-link library: the
// list of running instances and one instance's scene description.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sceneapi/dev/RepeatLinkFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both texts reach the factory zero-terminated.
  const std::string xml(reinterpret_cast<const char*>(data), size);
  orv::parseInstanceList(xml.c_str(), 7, 20);
  for (int version : {6, 9}) orv::readInstanceScene(xml.c_str(), "Bracket", version);
  return 0;
}
