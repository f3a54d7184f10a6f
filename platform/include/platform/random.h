// Random bytes from the operating system, for secrets that another local user
// must not guess.
#pragma once

#include <cstddef>

namespace platform {

// Fills data with size bytes from the system's secure random source; false
// when it gives none (nothing then may be taken as secret).
bool secure_random_bytes(void* data, size_t size);

}  // namespace platform
