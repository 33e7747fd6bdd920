/*
 * Binds the TLS link module's entry points by name and provides one binding for the whole process,
 * which looks for the module beside the executable. BindTlsLink is the binder handed to
 * RunTimeModule. It asks for all eleven symbols with Require, so none of them is optional.
 */
#include "platform/TlsLink.h"

#include "platform/PlatformConfig.h"

namespace tarv {

namespace {

void BindTlsLink(ModuleSymbols& symbols, TlsLinkEntryPoints& found) {
    symbols.Require("sslInitLib", found.sslInitLib);
    symbols.Require("sslInitSession", found.sslInitSession);
    symbols.Require("sslSend", found.sslSend);
    symbols.Require("sslRecv", found.sslRecv);
    symbols.Require("sslDataPending", found.sslDataPending);
    symbols.Require("sslFreeSession", found.sslFreeSession);
    symbols.Require("sslAcceptSession", found.sslAcceptSession);
    symbols.Require("sslTermLib", found.sslTermLib);
    symbols.Require("sslServerCertExists", found.sslServerCertExists);
    symbols.Require("sslSignedCertExists", found.sslSignedCertExists);
    symbols.Require("sslGenerateCertificate", found.sslGenerateCertificate);
}

} // namespace

// directory is joined to the file name as plain text, so it must already end in '/': "/opt/tarv/"
// gives "/opt/tarv/libtlslink.so".
TlsLink::TlsLink(std::string directory)
    : RunTimeModule<TlsLinkEntryPoints>(directory + kTlsLinkModuleName, BindTlsLink) {}

// As a function-local static, the binding is built on the first call, thread-safely under C++11
// rules, and every later call returns that same object.
TlsLink& ProcessTlsLink() {
    static TlsLink link(ExecutableDirectory());
    return link;
}

} // namespace tarv
