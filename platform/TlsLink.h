#pragma once
// The run-time binding of the TLS link module (libtlslink.so). The module is optional: when it is
// missing, lacks one of its eleven entry points, or cannot be loaded, the binding reports it as
// absent and callers fall back to plain text. Loading is attempted once per binding; the
// process-wide binding looks in the program's own directory and is never unloaded.

#include "libs/tlslink/TlsLinkApi.h"

#include <mutex>
#include <string>

namespace tarv {

// The module's file name, looked for in the binding's directory only.
inline constexpr const char kTlsLinkModuleName[] = "libtlslink.so";

struct TlsLinkEntryPoints {
    TlsInitLibFn sslInitLib = nullptr;
    TlsInitSessionFn sslInitSession = nullptr;
    TlsSendFn sslSend = nullptr;
    TlsRecvFn sslRecv = nullptr;
    TlsDataPendingFn sslDataPending = nullptr;
    TlsFreeSessionFn sslFreeSession = nullptr;
    TlsAcceptSessionFn sslAcceptSession = nullptr;
    TlsTermLibFn sslTermLib = nullptr;
    TlsServerCertExistsFn sslServerCertExists = nullptr;
    TlsSignedCertExistsFn sslSignedCertExists = nullptr;
    TlsGenerateCertificateFn sslGenerateCertificate = nullptr;
};

class TlsLink {
  public:
    // directory ends in "/"; the module is directory + kTlsLinkModuleName.
    explicit TlsLink(std::string directory);
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    // The entry points, or nullptr when the module is unavailable. The first call loads; later
    // calls return the remembered result without trying again.
    const TlsLinkEntryPoints* Load();

    bool Attempted() const;
    // Why the module counts as absent (dlopen's message or the missing entry point's name);
    // empty while it is available or not yet attempted.
    std::string AbsentReason() const;

  private:
    std::string directory_;
    mutable std::mutex mutex_;
    bool attempted_ = false;
    bool available_ = false;
    std::string absentReason_;
    TlsLinkEntryPoints entryPoints_;
};

// The binding of this process: the module beside the running executable.
TlsLink& ProcessTlsLink();

// ProcessTlsLink().Load().
const TlsLinkEntryPoints* LoadTlsLink();

} // namespace tarv
