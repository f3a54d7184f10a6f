/*
 * Fills a caller's buffer from the system-preferred random generator in pieces of at most
 * 0x10000000 bytes, so each request fits a ULONG; any failed piece returns false.
 */
#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

namespace platform {

bool secure_random_bytes(void* data, size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ULONG piece = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += piece;
    size -= piece;
  }
  return true;
}

}  // namespace platform
