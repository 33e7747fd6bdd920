#pragma once
// A module loaded at run time from one path (the TLS and WAP link modules): opened once, its entry
// points bound, and the outcome kept, a failure included. The module counts as available only when
// every required entry point is there; optional ones are bound when present. A module that is
// absent tells why (dlopen's message, or the first missing required entry point). Safe from any
// thread; a loaded module is never unloaded.

#include <mutex>
#include <string>

namespace tarv {

// Finds a module's entry points by name.
class ModuleSymbols {
  public:
    explicit ModuleSymbols(void* handle) : handle_(handle) {}

    template <typename Function> void Require(const char* name, Function& slot) {
        slot = reinterpret_cast<Function>(Find(name));
        if (slot == nullptr && missing_.empty())
            missing_ = std::string("entry point ") + name + " missing";
    }
    template <typename Function> void Offer(const char* name, Function& slot) {
        slot = reinterpret_cast<Function>(Find(name));
    }
    // The first required entry point that was not found; empty when all were.
    const std::string& Missing() const { return missing_; }

  private:
    void* Find(const char* name);
    void* handle_;
    std::string missing_;
};

// Opens the module at path (symbols kept local to it); null with reason set when it cannot be.
void* OpenModule(const std::string& path, std::string& reason);
void CloseModule(void* handle);

template <typename EntryPoints> class RunTimeModule {
  public:
    // Binds the entry points of an opened module into EntryPoints.
    using Binder = void (*)(ModuleSymbols& symbols, EntryPoints& entryPoints);

    RunTimeModule(std::string path, Binder bind) : path_(std::move(path)), bind_(bind) {}
    RunTimeModule(const RunTimeModule&) = delete;
    RunTimeModule& operator=(const RunTimeModule&) = delete;

    // The entry points, or nullptr when the module is unavailable. The first call loads; later
    // calls return the remembered result without trying again.
    const EntryPoints* Load() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (attempted_)
            return available_ ? &entryPoints_ : nullptr;
        attempted_ = true;
        void* handle = OpenModule(path_, absentReason_);
        if (handle == nullptr)
            return nullptr;
        ModuleSymbols symbols(handle);
        EntryPoints found;
        bind_(symbols, found);
        if (!symbols.Missing().empty()) {
            CloseModule(handle);
            absentReason_ = symbols.Missing();
            return nullptr;
        }
        entryPoints_ = found;
        available_ = true;
        return &entryPoints_;
    }

    bool Attempted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return attempted_;
    }
    // Why the module counts as absent; empty while it is available or not yet attempted.
    std::string AbsentReason() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return absentReason_;
    }

  private:
    std::string path_;
    Binder bind_;
    mutable std::mutex mutex_;
    bool attempted_ = false;
    bool available_ = false;
    std::string absentReason_;
    EntryPoints entryPoints_;
};

} // namespace tarv
