#include "platform/WapLink.h"

#include "platform/PlatformConfig.h"

#include <dlfcn.h>
#include <utility>

namespace tarv {

namespace {

enum class Need { Required, Optional };

template <typename Function>
bool Bind(void* handle, const char* name, Function& slot, Need need, std::string& missing) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (slot != nullptr || need == Need::Optional)
        return true;
    if (missing.empty())
        missing = std::string("entry point ") + name + " missing";
    return false;
}

} // namespace

WapLink::WapLink(std::string directory) : directory_(std::move(directory)) {}

const WapLinkEntryPoints* WapLink::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attempted_)
        return available_ ? &entryPoints_ : nullptr;
    attempted_ = true;
    std::string path = directory_ + kWapLinkModuleName;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        absentReason_ = error != nullptr ? error : path + ": cannot be loaded";
        return nullptr;
    }
    WapLinkEntryPoints found;
    std::string missing;
    constexpr Need R = Need::Required;
    constexpr Need O = Need::Optional;
    bool all = Bind(handle, "WSPRasDial", found.wspRasDial, R, missing);
    all = Bind(handle, "WSPRasHangUp", found.wspRasHangUp, R, missing) && all;
    all = Bind(handle, "WSPConnect", found.wspConnect, R, missing) && all;
    all = Bind(handle, "WSPDisconnect", found.wspDisconnect, R, missing) && all;
    all = Bind(handle, "WSPRequest", found.wspRequest, R, missing) && all;
    all = Bind(handle, "ModemAllocate", found.modemAllocate, R, missing) && all;
    all = Bind(handle, "ModemRequested", found.modemRequested, R, missing) && all;
    all = Bind(handle, "ModemRelease", found.modemRelease, R, missing) && all;
    all = Bind(handle, "RasLoadListOrComboBox", found.rasLoadListOrComboBox, R, missing) && all;
    all = Bind(handle, "RasGetUserAndPassword", found.rasGetUserAndPassword, R, missing) && all;
    all = Bind(handle, "RasGetModemName", found.rasGetModemName, R, missing) && all;
    Bind(handle, "ModemGetCIDForAPN", found.modemGetCIDForAPN, O, missing);
    Bind(handle, "ModemDriverUpdateInitStrings", found.modemDriverUpdateInitStrings, O, missing);
    Bind(handle, "WSPRasGetErrorString", found.wspRasGetErrorString, O, missing);
    Bind(handle, "ModemReset", found.modemReset, O, missing);
    if (!all) {
        dlclose(handle);
        absentReason_ = missing;
        return nullptr;
    }
    entryPoints_ = found;
    available_ = true;
    return &entryPoints_;
}

bool WapLink::Attempted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempted_;
}

std::string WapLink::AbsentReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return absentReason_;
}

WapLink& ProcessWapLink() {
    static WapLink link(ExecutableDirectory());
    return link;
}

const WapLinkEntryPoints* LoadWapLink() {
    return ProcessWapLink().Load();
}

} // namespace tarv
