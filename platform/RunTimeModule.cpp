#include "platform/RunTimeModule.h"

#include <dlfcn.h>

namespace tarv {

void* ModuleSymbols::Find(const char* name) {
    return dlsym(handle_, name);
}

void* OpenModule(const std::string& path, std::string& reason) {
    // RTLD_LOCAL keeps a module's own libraries (OpenSSL for the TLS link) out of the console's
    // namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        reason = error != nullptr ? error : path + ": cannot be loaded";
    }
    return handle;
}

void CloseModule(void* handle) {
    dlclose(handle);
}

} // namespace tarv
