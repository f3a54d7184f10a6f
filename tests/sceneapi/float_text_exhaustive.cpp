// Checks the float text against snprintf("%g") for every non-negative float
// bit pattern (2,139,095,041 values up to infinity; NaNs are left out). The
// negative ones differ only by the sign. Takes minutes, so it is not part of
// the test suite: `make check-float-text` builds and runs it.
//
//   float_text_exhaustive [threads]   exit 0 when every value matches
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sceneapi/NumberText.h"

namespace {

constexpr uint32_t kInfinityBits = 0x7f800000;
constexpr uint32_t kSlice = 1u << 20;
constexpr int kMaxReported = 20;

std::atomic<uint32_t> gNextSlice{0};
std::atomic<uint64_t> gChecked{0};
std::atomic<uint64_t> gMismatches{0};
std::mutex gReportLock;

void check_slices() {
  char ours[orv::number_text::kShortRoom + 1];
  char expected[64];
  for (;;) {
    const uint64_t first = uint64_t{gNextSlice.fetch_add(1)} * kSlice;
    if (first > kInfinityBits) return;
    const uint64_t last = std::min<uint64_t>(first + kSlice - 1, kInfinityBits);
    for (uint64_t bits = first; bits <= last; ++bits) {
      const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
      char* end = orv::number_text::put_g(ours, value);
      *end = '\0';
      std::snprintf(expected, sizeof expected, "%g", static_cast<double>(value));
      if (std::strcmp(ours, expected) != 0) {
        if (gMismatches.fetch_add(1) < kMaxReported) {
          const std::lock_guard<std::mutex> lock(gReportLock);
          std::printf("bits %08x: wrote %s, printf writes %s\n", static_cast<unsigned>(bits), ours,
                      expected);
        }
      }
    }
    const uint64_t done = gChecked.fetch_add(last - first + 1) + (last - first + 1);
    if ((first / kSlice) % 256 == 0) {
      std::fprintf(stderr, "\r%5.1f%%", 100.0 * static_cast<double>(done) / (kInfinityBits + 1.0));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1]))
                              : std::max(1u, std::thread::hardware_concurrency());
  if (threads == 0) threads = 1;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(check_slices);
  for (auto& worker : workers) worker.join();
  std::fprintf(stderr, "\r");
  std::printf("%llu floats checked, %llu differ from printf\n",
              static_cast<unsigned long long>(gChecked.load()),
              static_cast<unsigned long long>(gMismatches.load()));
  return gMismatches.load() == 0 && gChecked.load() == kInfinityBits + 1ull ? 0 : 1;
}
