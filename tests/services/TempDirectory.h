#pragma once
// Former name of the TempTree of tests/support, kept so that branches written before it still
// build; new tests include TempTree.h (see docs/shared-helpers.md). Remove once nothing includes it.

#include "tests/support/TempTree.h"

#include <string>

namespace tarv::testing {

class TempDirectory : public TempTree {
  public:
    TempDirectory() : TempTree("svc") {}
    const std::string& Path() const { return Root(); }
};

} // namespace tarv::testing
