// Exercises the TLS link module's server side and certificate entry points in a process of its
// own, so that the module's private-data directory comes from the tarvsms.conf beside this
// program's copy. Prints one "name=value" line per finding; exit code 0 when it ran through.
//
// usage: tlslink_site_probe MODULE_PATH

#include "libs/tlslink/TlsLinkApi.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

template <typename Function> Function Find(void* module, const char* name) {
    return reinterpret_cast<Function>(dlsym(module, name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("load=%s\n", dlerror());
        return 1;
    }
    auto initLib = Find<TlsInitLibFn>(module, "sslInitLib");
    auto termLib = Find<TlsTermLibFn>(module, "sslTermLib");
    auto initSession = Find<TlsInitSessionFn>(module, "sslInitSession");
    auto acceptSession = Find<TlsAcceptSessionFn>(module, "sslAcceptSession");
    auto send = Find<TlsSendFn>(module, "sslSend");
    auto recv = Find<TlsRecvFn>(module, "sslRecv");
    auto freeSession = Find<TlsFreeSessionFn>(module, "sslFreeSession");
    auto serverCertExists = Find<TlsServerCertExistsFn>(module, "sslServerCertExists");
    auto signedCertExists = Find<TlsSignedCertExistsFn>(module, "sslSignedCertExists");
    auto generate = Find<TlsGenerateCertificateFn>(module, "sslGenerateCertificate");
    if (!initLib || !termLib || !initSession || !acceptSession || !send || !recv || !freeSession ||
        !serverCertExists || !signedCertExists || !generate) {
        std::printf("load=entry point missing\n");
        return 1;
    }
    std::printf("init=%d\n", initLib());

    // Without a certificate the server side refuses with a reason.
    int early[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, early);
    char reason[TLSLINK_REASON_SIZE] = {};
    void* refused = acceptSession(early[1], reason);
    std::printf("acceptWithoutCert=%d\nacceptWithoutCertReason=%s\n", refused != nullptr, reason);
    close(early[0]);
    close(early[1]);

    std::printf("serverCertBefore=%d\n", serverCertExists());
    std::printf("generate=%d\n", generate());
    std::printf("serverCertAfter=%d\n", serverCertExists());
    std::printf("signedCert=%d\n", signedCertExists());

    // What a session receives until four bytes came, for five seconds at the most.
    auto receiveFour = [&](void* session) {
        std::string got;
        char buffer[64] = {};
        for (int tries = 0; tries < 500 && got.size() < 4; ++tries) {
            int count = recv(session, buffer, sizeof buffer);
            if (count < 0)
                break;
            got.append(buffer, static_cast<std::size_t>(count));
            if (count == 0)
                usleep(10000);
        }
        return got;
    };

    // A client and a server session over one socket pair, with one message each way.
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::string clientGot;
    std::string clientReason;
    std::thread client([&] {
        char why[TLSLINK_REASON_SIZE] = {};
        void* session = initSession(pair[0], why);
        clientReason = why;
        if (session == nullptr)
            return;
        send(session, "ping", 4);
        clientGot = receiveFour(session);
        freeSession(session);
    });
    char serverReason[TLSLINK_REASON_SIZE] = {};
    void* server = acceptSession(pair[1], serverReason);
    std::string serverGot;
    if (server != nullptr) {
        serverGot = receiveFour(server);
        send(server, "pong", 4);
    }
    client.join();
    if (server != nullptr)
        freeSession(server);
    close(pair[0]);
    close(pair[1]);
    std::printf("accept=%d\nacceptReason=%s\nclientReason=%s\nserverGot=%s\nclientGot=%s\n",
                server != nullptr, serverReason, clientReason.c_str(), serverGot.c_str(), clientGot.c_str());
    termLib();
    return 0;
}
