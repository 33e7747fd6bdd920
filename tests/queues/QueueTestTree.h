#pragma once
// Former name of the TempTree of tests/support, kept so that branches written before it still
// build; new tests include TempTree.h. Remove once nothing includes it.

#include "TempTree.h"

namespace tarv::testing {
using QueueTestTree = TempTree;
} // namespace tarv::testing
