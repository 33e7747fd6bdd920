#pragma once
// The run-time binding of the TLS link module (libtlslink.so). The module is optional: when it is
// missing, lacks one of its eleven entry points, or cannot be loaded, the binding reports it as
// absent and callers fall back to plain text. Loading is attempted once per binding; the
// process-wide binding looks in the program's own directory and is never unloaded.

#include "libs/tlslink/TlsLinkApi.h"

#include "platform/RunTimeModule.h"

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

// directory ends in "/"; the module is directory + kTlsLinkModuleName.
class TlsLink : public RunTimeModule<TlsLinkEntryPoints> {
  public:
    explicit TlsLink(std::string directory);
};

// The binding of this process: the module beside the running executable.
TlsLink& ProcessTlsLink();

} // namespace tarv
