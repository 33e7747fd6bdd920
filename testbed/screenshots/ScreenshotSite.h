#pragma once
// The site the screenshots are taken against: a data tree of its own with a configured modem and
// the gateway's usual settings, so that every page shows what an operator would see.

#include <string>

namespace tarv::screenshots {

// Creates the tree below root (ending in "/") and points the platform configuration at it.
void PrepareScreenshotSite(const std::string& root);

} // namespace tarv::screenshots
