// CAD files are read in a child process. The kernel's readers recurse as
// deep as a file nests, loop on some damaged geometry and allocate what a
// file asks for; guards inside our process would have to foresee each of
// those inside code we do not own, and a crash or an endless loop there
// cannot be caught at all. A child process bounds all of them at once: its
// time, memory and stack are limited from outside, and when it crashes,
// hangs or runs out, only it ends and the file is refused. What it read
// comes back as a compact binary design (DesignCodec), with its progress,
// warnings and times on the way.
#include <cstring>

#include "host/readers/CadReader.h"
#include "host/readers/DesignCodec.h"
#include "platform/isolated.h"

namespace host::readers {

using host::sim::DesignError;
using host::sim::HostData;

namespace {

// One message of the child: a kind, the payload's length, the payload.
enum class Frame : char {
  progress = 'p',  // done, total (8 bytes each), the step
  warning = 'w',
  times = 't',   // reading, meshing, converting seconds
  result = 'r',  // the design, encoded
  error = 'e',   // the refusal's message
};

bool sendFrame(const platform::IsolatedSend& send, Frame kind, std::string_view payload) {
  std::string frame(1, static_cast<char>(kind));
  const std::uint64_t length = payload.size();
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  frame.append(payload);
  return send(frame);
}

template <class T>
void appendRaw(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T rawAt(std::string_view bytes, std::size_t at) {
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

int readInChild(const std::string& path, const ReadOptions& options,
                const platform::IsolatedSend& send) {
  ReadOptions child = options;
  Times times;
  child.times = &times;
  if (options.progress) {
    child.progress = [&send](const std::string& step, std::size_t done, std::size_t total) {
      std::string payload;
      appendRaw(payload, static_cast<std::uint64_t>(done));
      appendRaw(payload, static_cast<std::uint64_t>(total));
      payload += step;
      sendFrame(send, Frame::progress, payload);
    };
  }
  child.warning = [&send](const std::string& message) { sendFrame(send, Frame::warning, message); };
  try {
    HostData data = readCadFileInProcess(path, child);
    // The kernel's shapes stay in this process: exact measures cross only as
    // numbers, and only when asked for (no command needs them).
    if (options.exactMeasures && data.document) {
      for (auto& product : data.document->products) {
        if (!product.design) continue;
        for (auto& component : product.design->components) {
          if (!component.deferredMeasures) continue;
          if (const auto& measures = component.deferredMeasures->get()) {
            component.area = measures->area;
            component.volume = measures->volume;
          }
          component.deferredMeasures = nullptr;
        }
      }
    }
    std::string timesPayload;
    appendRaw(timesPayload, times.reading);
    appendRaw(timesPayload, times.meshing);
    appendRaw(timesPayload, times.converting);
    sendFrame(send, Frame::times, timesPayload);
    return sendFrame(send, Frame::result, encodeHostData(data)) ? 0 : 1;
  } catch (const DesignError& error) {
    sendFrame(send, Frame::error, error.what());
  } catch (const std::bad_alloc&) {
    sendFrame(send, Frame::error, path + ": the model does not fit in the memory it may use");
  }
  return 1;
}

// The parent's side: frames taken apart as their bytes arrive.
class FrameReader {
 public:
  FrameReader(const ReadOptions& options) : options_(options) {}

  void take(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t at = 0;
    constexpr std::size_t kHeader = 1 + sizeof(std::uint64_t);
    while (pending_.size() - at >= kHeader) {
      const auto length = rawAt<std::uint64_t>(pending_, at + 1);
      if (length > pending_.size() - at - kHeader) break;
      handle(static_cast<Frame>(pending_[at]),
             std::string_view(pending_).substr(at + kHeader, length));
      at += kHeader + length;
    }
    pending_.erase(0, at);
  }

  std::optional<std::string> result;
  std::optional<std::string> error;

 private:
  void handle(Frame kind, std::string_view payload) {
    switch (kind) {
      case Frame::progress:
        if (options_.progress) {
          options_.progress(std::string(payload.substr(std::min<std::size_t>(16, payload.size()))),
                            rawAt<std::uint64_t>(payload, 0), rawAt<std::uint64_t>(payload, 8));
        }
        break;
      case Frame::warning:
        if (options_.warning) options_.warning(std::string(payload));
        break;
      case Frame::times:
        if (options_.times) {
          options_.times->reading += rawAt<double>(payload, 0);
          options_.times->meshing += rawAt<double>(payload, 8);
          options_.times->converting += rawAt<double>(payload, 16);
        }
        break;
      case Frame::result:
        result = std::string(payload);
        break;
      case Frame::error:
        error = std::string(payload);
        break;
    }
  }

  const ReadOptions& options_;
  std::string pending_;
};

}  // namespace

HostData readCadFile(const std::string& path, const ReadOptions& options) {
  platform::IsolationLimits limits;
  limits.deadline_ms = options.cadSeconds * 1000;
  limits.memory_bytes = options.cadMemoryBytes;
  limits.stack_bytes = options.cadStackBytes;
  FrameReader frames(options);
  const platform::IsolatedOutcome outcome = platform::run_isolated(
      [&](const platform::IsolatedSend& send) { return readInChild(path, options, send); }, limits,
      [&](std::string_view bytes) { frames.take(bytes); });
  using Kind = platform::IsolatedOutcome::Kind;
  switch (outcome.kind) {
    case Kind::not_available:
      return readCadFileInProcess(path, options);
    case Kind::failed:
      throw DesignError(path + ": cannot start the process that reads CAD files");
    case Kind::timed_out:
      throw DesignError(path + ": reading the file did not finish within " +
                        std::to_string(options.cadSeconds) + " seconds; it was stopped");
    case Kind::crashed:
      throw DesignError(path + ": the CAD kernel crashed reading the file (" + outcome.signal_name +
                        "; it may use " + std::to_string(options.cadMemoryBytes >> 20) +
                        " MB of memory and a " + std::to_string(options.cadStackBytes >> 20) +
                        " MB stack)");
    case Kind::finished:
      break;
  }
  if (frames.error) throw DesignError(*frames.error);
  if (!frames.result || outcome.exit_code != 0) {
    throw DesignError(path + ": the process reading the file ended without a result (exit code " +
                      std::to_string(outcome.exit_code) + ")");
  }
  try {
    return decodeHostData(*frames.result);
  } catch (const DesignError& error) {
    throw DesignError(path + ": " + error.what());
  }
}

}  // namespace host::readers
