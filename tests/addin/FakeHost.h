// The fake host lives in tests/support now; the benchmarks still find it
// here until they include "support/FakeHost.h" themselves.
#pragma once

#include "../support/FakeHost.h"
