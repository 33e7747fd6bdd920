/*
 * Binds the WAP link module's entry points by name and provides one binding for the whole process,
 * which looks for the module beside the executable. BindWapLink asks for eleven symbols with
 * Require and four with Offer, matching the struct's split into required fields and optional
 * fields left null. LoadWapLink is the shortcut to the bound table of the process binding.
 */
#include "platform/WapLink.h"

#include "platform/PlatformConfig.h"

namespace tarv {

namespace {

void BindWapLink(ModuleSymbols& symbols, WapLinkEntryPoints& found) {
    symbols.Require("WSPRasDial", found.wspRasDial);
    symbols.Require("WSPRasHangUp", found.wspRasHangUp);
    symbols.Require("WSPConnect", found.wspConnect);
    symbols.Require("WSPDisconnect", found.wspDisconnect);
    symbols.Require("WSPRequest", found.wspRequest);
    symbols.Require("ModemAllocate", found.modemAllocate);
    symbols.Require("ModemRequested", found.modemRequested);
    symbols.Require("ModemRelease", found.modemRelease);
    symbols.Require("RasLoadListOrComboBox", found.rasLoadListOrComboBox);
    symbols.Require("RasGetUserAndPassword", found.rasGetUserAndPassword);
    symbols.Require("RasGetModemName", found.rasGetModemName);
    // The four offered names are optional, so their fields can stay null after a load, and callers
    // must test each pointer before calling through it.
    symbols.Offer("ModemGetCIDForAPN", found.modemGetCIDForAPN);
    symbols.Offer("ModemDriverUpdateInitStrings", found.modemDriverUpdateInitStrings);
    symbols.Offer("WSPRasGetErrorString", found.wspRasGetErrorString);
    symbols.Offer("ModemReset", found.modemReset);
}

} // namespace

WapLink::WapLink(std::string directory)
    : RunTimeModule<WapLinkEntryPoints>(directory + kWapLinkModuleName, BindWapLink) {}

// The binding is a function-local static: it is built once, on the first call, and shared by
// ProcessWapLink and LoadWapLink.
WapLink& ProcessWapLink() {
    static WapLink link(ExecutableDirectory());
    return link;
}

// Passes on whatever Load returns for the process binding, building that binding first if this is
// the first use.
const WapLinkEntryPoints* LoadWapLink() {
    return ProcessWapLink().Load();
}

} // namespace tarv
