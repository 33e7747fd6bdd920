/*
 * Backs the wizard's Select Modem page: SortedModemNames and AppendNetworkModems build its list,
 * and SelectModemNext acts on the chosen or typed text. That text goes one of three ways. A
 * network-modem name is checked by an identity query. Other unlisted text is taken as a phone's
 * address and stored under the network prefix. A listed modem or direct port runs the AT test
 * before being stored as Modem1.
 */
#include "modem/ModemSelection.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/ModemSettings.h"
#include "modem/ModemTester.h"
#include "modem/NetModemClient.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace tarv {

namespace {

// Stores a network modem: Modem1 and the RouteName of its section.
bool StoreNetModem(const std::string& modem, std::string_view routeName, void* owner) {
    // The || stops at the first failed write, so RouteName is not attempted when Modem1 could not
    // be stored.
    const std::string sms = SmsIniPath();
    if (!WriteProfileString(sms, "SMSGW", "Modem1", modem) ||
        !WriteProfileString(sms, ModemSectionName(modem), "RouteName", routeName)) {
        ShowErrorBox(owner, "Unable to write " + sms);
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> SortedModemNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    // unique drops only adjacent, case-sensitive repeats, which sorting has brought together.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::size_t AppendNetworkModems(std::vector<std::string>& list, const std::vector<std::string>& deviceNames) {
    std::size_t appended = 0;
    for (const std::string& device : deviceNames) {
        std::string entry = kNetModemPrefix + device;
        // Since list grows as entries are appended, a device name repeated in deviceNames is added
        // once.
        if (std::find(list.begin(), list.end(), entry) == list.end()) {
            list.push_back(std::move(entry));
            ++appended;
        }
    }
    return appended;
}

bool SelectModemNext(std::string_view text, const std::vector<std::string>& listEntries,
                     const SelectModemHooks& hooks) {
    const std::string t(text.substr(0, std::min(text.size(), kSelectModemTextLimit)));
    if (t.empty())
        return false;
    // A direct port ("COM3:") typed in the edit is tested like a listed modem.
    const bool listed =
        std::find(listEntries.begin(), listEntries.end(), t) != listEntries.end() || IsDirectPortName(t);
    const bool net = IsNetModemName(t);
    if ((net || !listed) &&
        (!IsStorableProfileValue(t) || !IsSafeAccountName(MmsAccountName(net ? t : kNetModemPrefix + t)))) {
        // The name becomes an INI value and the MMS account's directory: refused before any query.
        ShowErrorBox(hooks.owner, RefusedFieldMessage("Or enter IP address and port"));
        return false;
    }
    auto identity = [&](std::string_view address) {
        return hooks.queryIdentity ? hooks.queryIdentity(address) : QueryDeviceIdentity(address);
    };
    if (net) {
        const std::string device = t.substr(std::strlen(kNetModemPrefix));
        if (!identity(device)) {
            ShowErrorBox(hooks.owner, "Unable to connect to modem");
            return false;
        }
        return StoreNetModem(t, device, hooks.owner);
    }
    if (!listed) {
        if (!identity(t)) {
            ShowErrorBox(hooks.owner, "Unable to connect to modem");
            return false;
        }
        return StoreNetModem(kNetModemPrefix + t, std::string_view(t).substr(0, t.find(':')), hooks.owner);
    }
    const bool works = hooks.runModemTest ? hooks.runModemTest(t) : RunModemTest(hooks.owner, t, "");
    if (!works)
        return false;
    const std::string sms = SmsIniPath();
    // A listed modem that passed its test is stored as Modem1, and the PIN key of its section is
    // deleted.
    if (!WriteProfileString(sms, "SMSGW", "Modem1", t) ||
        !DeleteProfileKey(sms, ModemSectionName(t), "PIN")) {
        ShowErrorBox(hooks.owner, "Unable to write " + sms);
        return false;
    }
    return true;
}

} // namespace tarv
