#pragma once
// Former name of tests/support/GuiTest.h, kept so that branches written before it still build;
// new tests include GuiTest.h (see docs/shared-helpers.md). Remove once nothing includes it.

#include "GuiTest.h"

namespace tarv::testing {

// A TempSite with its program-data directory made, as GuiTest's site_ is.
class TemporarySite : public TempSite {
  public:
    TemporarySite() : TempSite("ui") { MakeDirectories(DataDir()); }
};

} // namespace tarv::testing
