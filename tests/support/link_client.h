// A live-link connection opened as the development library opens one: the
// hello, the renderer's proof checked against the user's instance records
// for the port, then the client's proof. For test targets that link livelink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "platform/socket.h"

namespace support {

inline std::optional<platform::Socket> connect_to_renderer(
    int port, livelink::Request request, uint32_t link_number = 7,
    const std::string& instance_folder = livelink::instance_folder()) {
  auto socket = platform::Socket::connect_to("127.0.0.1", port, 5000);
  if (!socket ||
      !livelink::greet_renderer(*socket, request, link_number, port,
                                livelink::secrets_for_port(instance_folder, port), 5000)) {
    return std::nullopt;
  }
  return socket;
}

}  // namespace support
