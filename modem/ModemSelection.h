#pragma once
// The wizard's Select Modem page without a window: the list it shows (listed modems sorted, then
// the network modems found) and what its Next does with the chosen or typed text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// The edit's text is taken up to this many characters.
inline constexpr std::size_t kSelectModemTextLimit = 499;

// The listed modems in sorted order (names that appear twice are shown once).
std::vector<std::string> SortedModemNames(std::vector<std::string> names);

// Appends "TarvSMSModem - " + name for each found network modem that the list does not hold yet.
// Returns how many were appended.
std::size_t AppendNetworkModems(std::vector<std::string>& list, const std::vector<std::string>& deviceNames);

struct SelectModemHooks {
    // The phone's identity query (QueryDeviceIdentity by default).
    std::function<bool(std::string_view addressText)> queryIdentity;
    // The AT modem test of a listed modem or direct port (RunModemTest by default).
    std::function<bool(std::string_view modem)> runModemTest;
    void* owner = nullptr;
};

// Next on the page: tests the choice and, when it works, stores it in SMSGW.INI. True when the
// wizard may move on; false to stay (a message was shown, except for an empty text).
bool SelectModemNext(std::string_view text, const std::vector<std::string>& listEntries,
                     const SelectModemHooks& hooks = {});

} // namespace tarv
