#include "platform/TlsLink.h"

#include "platform/PlatformConfig.h"

#include <dlfcn.h>
#include <utility>

namespace tarv {

namespace {

template <typename Function> bool Bind(void* handle, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (slot == nullptr && missing.empty())
        missing = std::string("entry point ") + name + " missing";
    return slot != nullptr;
}

} // namespace

TlsLink::TlsLink(std::string directory) : directory_(std::move(directory)) {}

const TlsLinkEntryPoints* TlsLink::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attempted_)
        return available_ ? &entryPoints_ : nullptr;
    attempted_ = true;
    std::string path = directory_ + kTlsLinkModuleName;
    // RTLD_LOCAL keeps the module's OpenSSL symbols out of the console's own namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        absentReason_ = error != nullptr ? error : path + ": cannot be loaded";
        return nullptr;
    }
    TlsLinkEntryPoints found;
    std::string missing;
    bool all = Bind(handle, "sslInitLib", found.sslInitLib, missing);
    all = Bind(handle, "sslInitSession", found.sslInitSession, missing) && all;
    all = Bind(handle, "sslSend", found.sslSend, missing) && all;
    all = Bind(handle, "sslRecv", found.sslRecv, missing) && all;
    all = Bind(handle, "sslDataPending", found.sslDataPending, missing) && all;
    all = Bind(handle, "sslFreeSession", found.sslFreeSession, missing) && all;
    all = Bind(handle, "sslAcceptSession", found.sslAcceptSession, missing) && all;
    all = Bind(handle, "sslTermLib", found.sslTermLib, missing) && all;
    all = Bind(handle, "sslServerCertExists", found.sslServerCertExists, missing) && all;
    all = Bind(handle, "sslSignedCertExists", found.sslSignedCertExists, missing) && all;
    all = Bind(handle, "sslGenerateCertificate", found.sslGenerateCertificate, missing) && all;
    if (!all) {
        dlclose(handle);
        absentReason_ = missing;
        return nullptr;
    }
    entryPoints_ = found;
    available_ = true;
    return &entryPoints_;
}

bool TlsLink::Attempted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempted_;
}

std::string TlsLink::AbsentReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return absentReason_;
}

TlsLink& ProcessTlsLink() {
    static TlsLink link(ExecutableDirectory());
    return link;
}

const TlsLinkEntryPoints* LoadTlsLink() {
    return ProcessTlsLink().Load();
}

} // namespace tarv
