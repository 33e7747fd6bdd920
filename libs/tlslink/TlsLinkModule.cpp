// The TLS link module on OpenSSL 3: client and server sessions over sockets that the caller
// connected and owns, and the site's server certificate in the private-data directory.
//
// Certificate checking. The callers pass no host name, so a client session cannot tie the
// server's certificate to the server the operator typed; a chain check alone would accept any
// publicly valid certificate for any name and would refuse the self-signed certificates that
// small mail servers commonly carry. A client session therefore does not fail on the
// certificate. It does insist on TLS 1.2 or newer, and it still runs the chain check against the
// system's trust store so that a failed handshake can quote the verdict in its reason.

#include "libs/tlslink/TlsLinkApi.h"

#include "config/Files.h"
#include "libs/acct/AcctLib.h"
#include "platform/Clock.h"
#include "platform/OsError.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define TLSLINK_EXPORT __attribute__((visibility("default")))

namespace {

// A whole handshake, however the peer paces it, ends after this long. Test builds may shorten it.
#ifdef TLSLINK_HANDSHAKE_SECONDS
constexpr int kHandshakeTimeoutSeconds = TLSLINK_HANDSHAKE_SECONDS;
#else
constexpr int kHandshakeTimeoutSeconds = 30;
#endif
constexpr int kCertificateDays = 3650;
constexpr int kRsaBits = 2048;
constexpr const char kServerCertFile[] = "tlsserver.crt";
constexpr const char kServerKeyFile[] = "tlsserver.key";

struct Session {
    SSL* ssl = nullptr;
    int socket = -1;
};

std::mutex libraryMutex;
SSL_CTX* clientContext = nullptr;

void WriteReason(char* reason, const std::string& text) {
    if (reason == nullptr)
        return;
    std::size_t length = std::min<std::size_t>(text.size(), TLSLINK_REASON_SIZE - 1);
    std::memcpy(reason, text.data(), length);
    reason[length] = '\0';
}

// The OpenSSL error queue as one line, emptied; "fallback" when the queue is empty.
std::string TakeErrors(const char* fallback) {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text.empty() ? fallback : text;
}

// Writes on a socket whose peer left raise SIGPIPE, which would end the whole console. The
// signal is held back for the calling thread during the write and discarded afterwards.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
    }
    ~SigpipeGuard() {
        if (!alreadyPending_) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            timespec zero{};
            while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t previous_;
    bool alreadyPending_ = false;
};

// Sets O_NONBLOCK on the socket for one scope, so reads take only what has already arrived.
class NonBlockingScope {
  public:
    explicit NonBlockingScope(int socket) : socket_(socket), flags_(fcntl(socket, F_GETFL)) {
        if (flags_ != -1 && (flags_ & O_NONBLOCK) == 0)
            fcntl(socket_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlockingScope() {
        if (flags_ != -1 && (flags_ & O_NONBLOCK) == 0)
            fcntl(socket_, F_SETFL, flags_);
    }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

  private:
    int socket_;
    int flags_;
};

// Runs the handshake on the socket switched to non-blocking, waiting for each step with poll up
// to one deadline for the whole handshake: a peer that keeps it going a byte at a time is cut off
// as surely as a silent one. The socket's own mode is put back afterwards.
class HandshakeDriver {
  public:
    explicit HandshakeDriver(int socket) : socket_(socket), nonBlocking_(socket) {}

    // SSL_connect or SSL_accept until done, failed, or out of time. Returns the last result, with
    // sslError the TLS library's verdict on it and systemError the system call's error beneath it;
    // timedOut tells the third case apart.
    int Run(SSL* ssl, bool asServer, int& sslError, tarv::OsError& systemError, bool& timedOut) {
        const std::uint64_t deadline =
            tarv::SystemClock().NowMs() + static_cast<std::uint64_t>(kHandshakeTimeoutSeconds) * 1000;
        timedOut = false;
        while (true) {
            ERR_clear_error();
            errno = 0;
            int result = asServer ? SSL_accept(ssl) : SSL_connect(ssl);
            // Taken before any later call can overwrite errno.
            systemError = tarv::OsError::Now(asServer ? "SSL_accept" : "SSL_connect");
            if (result == 1) {
                sslError = SSL_ERROR_NONE;
                return result;
            }
            sslError = SSL_get_error(ssl, result);
            short events = sslError == SSL_ERROR_WANT_READ    ? POLLIN
                           : sslError == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                              : 0;
            if (events == 0)
                return result;
            std::uint64_t now = tarv::SystemClock().NowMs();
            if (now >= deadline) {
                timedOut = true;
                return result;
            }
            pollfd entry{socket_, events, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(deadline - now));
            if (ready < 0 && errno != EINTR) {
                systemError = tarv::OsError::Now("poll");
                sslError = SSL_ERROR_SYSCALL;
                return result;
            }
        }
    }

  private:
    int socket_;
    NonBlockingScope nonBlocking_;
};

SSL_CTX* MakeClientContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    // A peer that drops the connection without close_notify reads as an ordinary close.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

SSL_CTX* ClientContext() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (clientContext == nullptr)
        clientContext = MakeClientContext();
    return clientContext;
}

std::string CertPath() {
    return tarv::GetPrivateDataDirectory() + kServerCertFile;
}
std::string KeyPath() {
    return tarv::GetPrivateDataDirectory() + kServerKeyFile;
}

X509* LoadCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return cert;
}

EVP_PKEY* LoadKey(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return key;
}

std::string VerifyVerdict(SSL* ssl) {
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (peer == nullptr)
        return "";
    X509_free(peer);
    long result = SSL_get_verify_result(ssl);
    return std::string("; certificate check: ") + X509_verify_cert_error_string(result);
}

Session* Handshake(SSL_CTX* context, int socket, char* reason, bool asServer) {
    if (context == nullptr) {
        WriteReason(reason, TakeErrors("TLS library not ready"));
        return nullptr;
    }
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr || SSL_set_fd(ssl, socket) != 1) {
        WriteReason(reason, TakeErrors("cannot make a TLS session"));
        SSL_free(ssl);
        return nullptr;
    }
    int result;
    int sslError = SSL_ERROR_NONE;
    tarv::OsError systemError;
    bool timedOut = false;
    {
        HandshakeDriver driver(socket);
        SigpipeGuard guard;
        result = driver.Run(ssl, asServer, sslError, systemError, timedOut);
    }
    if (result != 1) {
        std::string text;
        if (timedOut)
            text = "handshake timed out after " + std::to_string(kHandshakeTimeoutSeconds) + " seconds";
        else if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            text = systemError.code != 0 ? std::string("handshake failed: ") + std::strerror(systemError.code)
                                         : "connection closed during the handshake";
        else
            text = TakeErrors("handshake failed");
        ERR_clear_error();
        if (!asServer)
            text += VerifyVerdict(ssl);
        WriteReason(reason, text);
        SSL_free(ssl);
        return nullptr;
    }
    Session* session = new (std::nothrow) Session;
    if (session == nullptr) {
        WriteReason(reason, "out of memory");
        SSL_free(ssl);
        return nullptr;
    }
    session->ssl = ssl;
    session->socket = socket;
    return session;
}

std::string ToPem(X509* cert, EVP_PKEY* key) {
    BIO* memory = BIO_new(BIO_s_mem());
    if (memory == nullptr)
        return "";
    bool ok = cert != nullptr
                  ? PEM_write_bio_X509(memory, cert) == 1
                  : PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::string text;
    if (ok) {
        char* data = nullptr;
        long length = BIO_get_mem_data(memory, &data);
        text.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(memory);
    return text;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

X509* MakeSelfSigned(EVP_PKEY* key) {
    X509* cert = X509_new();
    if (cert == nullptr)
        return nullptr;
    bool ok = X509_set_version(cert, 2) == 1;
    unsigned char serialBytes[16];
    ok = ok && RAND_bytes(serialBytes, sizeof serialBytes) == 1;
    serialBytes[0] &= 0x7f; // a positive serial number
    BIGNUM* serial = ok ? BN_bin2bn(serialBytes, sizeof serialBytes, nullptr) : nullptr;
    ok = ok && serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
    BN_free(serial);
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), 0) != nullptr;
    ok = ok && X509_time_adj_ex(X509_getm_notAfter(cert), kCertificateDays, 0, nullptr) != nullptr;
    ok = ok && X509_set_pubkey(cert, key) == 1;
    std::string host = HostName();
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0) == 1;
    ok = ok && X509_set_issuer_name(cert, name) == 1;
    if (ok) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        std::string altName = "DNS:" + host;
        const char* const extensions[][2] = {{"basicConstraints", "critical,CA:FALSE"},
                                             {"keyUsage", "critical,digitalSignature,keyEncipherment"},
                                             {"extendedKeyUsage", "serverAuth"},
                                             {"subjectAltName", altName.c_str()}};
        for (const auto& extension : extensions) {
            X509_EXTENSION* made = X509V3_EXT_conf(nullptr, &context, extension[0], extension[1]);
            ok = ok && made != nullptr && X509_add_ext(cert, made, -1) == 1;
            X509_EXTENSION_free(made);
        }
    }
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

} // namespace

extern "C" {

TLSLINK_EXPORT int sslInitLib(void) {
#ifdef TLSLINK_INIT_FAILS
    // A build for tests: the module is present but never ready.
    return 0;
#else
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        return 0;
    return ClientContext() != nullptr ? 1 : 0;
#endif
}

TLSLINK_EXPORT void sslTermLib(void) {
    std::lock_guard<std::mutex> lock(libraryMutex);
    // Sessions hold their own reference to the context, so freeing ours leaves them working.
    SSL_CTX_free(clientContext);
    clientContext = nullptr;
}

TLSLINK_EXPORT void* sslInitSession(int socket, char* reason) {
    return Handshake(ClientContext(), socket, reason, false);
}

TLSLINK_EXPORT void* sslAcceptSession(int socket, char* reason) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        WriteReason(reason, TakeErrors("cannot make a TLS context"));
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    std::string certPath = CertPath();
    std::string keyPath = KeyPath();
    if (SSL_CTX_use_certificate_chain_file(context, certPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        WriteReason(reason, "no usable server certificate in " + certPath + ": " + TakeErrors("unreadable"));
        SSL_CTX_free(context);
        return nullptr;
    }
    Session* session = Handshake(context, socket, reason, true);
    SSL_CTX_free(context); // the session keeps its own reference
    return session;
}

TLSLINK_EXPORT int sslSend(void* handle, const char* data, int length) {
    if (handle == nullptr || data == nullptr || length < 0)
        return -1;
    if (length == 0)
        return 0;
    Session* session = static_cast<Session*>(handle);
    SigpipeGuard guard;
    int sent = 0;
    while (sent < length) {
        ERR_clear_error();
        int result = SSL_write(session->ssl, data + sent, length - sent);
        if (result <= 0) {
            ERR_clear_error();
            return sent > 0 ? sent : -1;
        }
        sent += result;
    }
    return sent;
}

TLSLINK_EXPORT int sslRecv(void* handle, char* buffer, int capacity) {
    if (handle == nullptr || buffer == nullptr || capacity <= 0)
        return -1;
    Session* session = static_cast<Session*>(handle);
    NonBlockingScope nonBlocking(session->socket);
    SigpipeGuard guard; // a read may answer a key update
    int stored = 0;
    while (stored < capacity) {
        ERR_clear_error();
        int result = SSL_read(session->ssl, buffer + stored, capacity - stored);
        if (result > 0) {
            stored += result;
            continue;
        }
        int error = SSL_get_error(session->ssl, result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        // Closed or failed: hand out what came before; the next call reports the end.
        return stored > 0 ? stored : -1;
    }
    return stored;
}

TLSLINK_EXPORT int sslDataPending(void* handle) {
    if (handle == nullptr)
        return -1;
    return SSL_pending(static_cast<Session*>(handle)->ssl);
}

TLSLINK_EXPORT void sslFreeSession(void* handle) {
    if (handle == nullptr)
        return;
    Session* session = static_cast<Session*>(handle);
    {
        NonBlockingScope nonBlocking(session->socket);
        SigpipeGuard guard;
        SSL_shutdown(session->ssl); // close notify, without waiting for the peer's
        ERR_clear_error();
    }
    SSL_free(session->ssl);
    delete session;
}

TLSLINK_EXPORT int sslServerCertExists(void) {
    X509* cert = LoadCertificate(CertPath());
    EVP_PKEY* key = LoadKey(KeyPath());
    int exists = cert != nullptr && key != nullptr && X509_check_private_key(cert, key) == 1 ? 1 : 0;
    X509_free(cert);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return exists;
}

#ifndef TLSLINK_OMIT_SIGNED_CERT_EXISTS
TLSLINK_EXPORT int sslSignedCertExists(void) {
    X509* cert = LoadCertificate(CertPath());
    if (cert == nullptr) {
        ERR_clear_error();
        return 0;
    }
    // Issued by itself and verifiable with its own key: self-signed. (X509_check_issued would
    // also demand the key usage of a certificate authority, which a server certificate lacks.)
    EVP_PKEY* own = X509_get0_pubkey(cert);
    bool selfSigned = X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0 &&
                      own != nullptr && X509_verify(cert, own) == 1;
    X509_free(cert);
    ERR_clear_error();
    return selfSigned ? 0 : 1;
}
#endif

TLSLINK_EXPORT int sslGenerateCertificate(void) {
    EVP_PKEY* key = EVP_RSA_gen(kRsaBits);
    X509* cert = key != nullptr ? MakeSelfSigned(key) : nullptr;
    bool ok = cert != nullptr;
    if (ok) {
        std::string keyPem = ToPem(nullptr, key);
        std::string certPem = ToPem(cert, nullptr);
        // The key first: a certificate never stands beside a key that does not match it for
        // longer than between the two renames.
        ok = !keyPem.empty() && !certPem.empty() &&
             tarv::ReplaceFileAtomically(KeyPath(), keyPem, nullptr, 0600) &&
             tarv::ReplaceFileAtomically(CertPath(), certPem, nullptr, 0644);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return ok ? 1 : 0;
}

} // extern "C"
