#pragma once
// The run-time binding of the WAP link module (libwaplink.so). The module counts as available only
// when its eleven required entry points are all there; the four optional ones are bound when
// present. Loading is attempted once per binding and the outcome is kept, a failure included; the
// process-wide binding looks in the program's own directory and is never unloaded.

#include "libs/waplink/WapLinkApi.h"

#include "platform/RunTimeModule.h"

#include <string>

namespace tarv {

// The module's file name, looked for in the binding's directory only.
inline constexpr const char kWapLinkModuleName[] = "libwaplink.so";

struct WapLinkEntryPoints {
    // Required.
    WSPRasDialFn wspRasDial = nullptr;
    WSPRasHangUpFn wspRasHangUp = nullptr;
    WSPConnectFn wspConnect = nullptr;
    WSPDisconnectFn wspDisconnect = nullptr;
    WSPRequestFn wspRequest = nullptr;
    ModemAllocateFn modemAllocate = nullptr;
    ModemRequestedFn modemRequested = nullptr;
    ModemReleaseFn modemRelease = nullptr;
    RasLoadListOrComboBoxFn rasLoadListOrComboBox = nullptr;
    RasGetUserAndPasswordFn rasGetUserAndPassword = nullptr;
    RasGetModemNameFn rasGetModemName = nullptr;
    // Optional: null when the module lacks them.
    ModemGetCIDForAPNFn modemGetCIDForAPN = nullptr;
    ModemDriverUpdateInitStringsFn modemDriverUpdateInitStrings = nullptr;
    WSPRasGetErrorStringFn wspRasGetErrorString = nullptr;
    ModemResetFn modemReset = nullptr;
};

// directory ends in "/"; the module is directory + kWapLinkModuleName.
class WapLink : public RunTimeModule<WapLinkEntryPoints> {
  public:
    explicit WapLink(std::string directory);
};

// The binding of this process: the module beside the running executable.
WapLink& ProcessWapLink();

// ProcessWapLink().Load().
const WapLinkEntryPoints* LoadWapLink();

} // namespace tarv
