/*
 * Tests TlsLink, which loads the TLS link module from a directory and hands out its table of entry
 * points, and tests the module itself through that table. A load is tried on the first Load call
 * only. Its result, a table or null with AbsentReason, is kept for later calls. Test builds of the
 * module under kVariants each change one thing: an entry point is left out, init never succeeds,
 * or the handshake limit is short. Server and certificate calls run in the separate probe program,
 * whose "name=value" output lines are gathered into a map and checked.
 */
#include "platform/TlsLink.h"
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TempTree.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tarv {
namespace {

namespace fs = std::filesystem;

// A directory of test builds of the module, one per subdirectory, each given to TlsLink with a
// trailing slash.
const std::string kVariants = TARV_TLSLINK_VARIANTS;
// Ends in "/" because it is joined directly to kTlsLinkModuleName and to program names.
const std::string kBin = std::string(TARV_BIN_DIR) + "/";

using testing::TempTree;

TEST(TlsLink, RealModuleOffersAllElevenEntryPoints) {
    TlsLink link(kBin);
    // Constructing a TlsLink loads nothing; only Load makes the attempt.
    EXPECT_FALSE(link.Attempted());
    const TlsLinkEntryPoints* entry = link.Load();
    ASSERT_NE(entry, nullptr) << link.AbsentReason();
    EXPECT_TRUE(link.Attempted());
    // The eleven pointers are cast to one type so that a single loop can check that none is null.
    const void* all[] = {reinterpret_cast<const void*>(entry->sslInitLib),
                         reinterpret_cast<const void*>(entry->sslInitSession),
                         reinterpret_cast<const void*>(entry->sslSend),
                         reinterpret_cast<const void*>(entry->sslRecv),
                         reinterpret_cast<const void*>(entry->sslDataPending),
                         reinterpret_cast<const void*>(entry->sslFreeSession),
                         reinterpret_cast<const void*>(entry->sslAcceptSession),
                         reinterpret_cast<const void*>(entry->sslTermLib),
                         reinterpret_cast<const void*>(entry->sslServerCertExists),
                         reinterpret_cast<const void*>(entry->sslSignedCertExists),
                         reinterpret_cast<const void*>(entry->sslGenerateCertificate)};
    // A null pointer would mean the table was filled although a symbol lookup failed.
    for (const void* function : all)
        EXPECT_NE(function, nullptr);
    // A nonzero sslInitLib means the library is ready; the never-ready build returns 0 here.
    EXPECT_NE(entry->sslInitLib(), 0);
    // No session: every session call refuses instead of crashing.
    EXPECT_EQ(entry->sslDataPending(nullptr), -1);
    // Each call gets a null session and must return -1 rather than touch memory.
    EXPECT_EQ(entry->sslSend(nullptr, "x", 1), -1);
    char byte;
    // The one-byte buffer is valid, so only the null session can cause the -1.
    EXPECT_EQ(entry->sslRecv(nullptr, &byte, 1), -1);
    entry->sslFreeSession(nullptr);
    // A second Load returns the same table pointer instead of loading again.
    EXPECT_EQ(link.Load(), entry); // remembered
}

TEST(TlsLink, AbsentOrIncompleteModuleCountsAsAbsent) {
    TlsLink missing("/nonexistent-tarv-directory/");
    EXPECT_EQ(missing.Load(), nullptr);
    EXPECT_TRUE(missing.Attempted());
    EXPECT_FALSE(missing.AbsentReason().empty());

    // A module that lacks one entry point counts as absent, and the reason names the entry point.
    TlsLink incomplete(kVariants + "/missing-entry/");
    EXPECT_EQ(incomplete.Load(), nullptr);
    EXPECT_NE(incomplete.AbsentReason().find("sslSignedCertExists"), std::string::npos)
        << incomplete.AbsentReason();

    // This build loads and passes every lookup; only its sslInitLib reports failure, so a loaded
    // module is not yet a ready library.
    TlsLink neverReady(kVariants + "/never-ready/");
    const TlsLinkEntryPoints* entry = neverReady.Load();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sslInitLib(), 0);
}

TEST(TlsLink, LoadingIsAttemptedOnlyOnce) {
    // A fresh, empty directory, so the first Load finds no module.
    TempTree directory{"tls"};
    ASSERT_FALSE(directory.Root().empty());
    TlsLink link(directory.Root());
    EXPECT_EQ(link.Load(), nullptr);
    // The module appearing later changes nothing for this binding.
    fs::copy_file(kBin + kTlsLinkModuleName, directory.Root() + kTlsLinkModuleName);
    EXPECT_EQ(link.Load(), nullptr);
    // A new binding finds the copied module, which proves that the null above came from the
    // remembered attempt.
    TlsLink fresh(directory.Root());
    EXPECT_NE(fresh.Load(), nullptr) << fresh.AbsentReason();
}

// The server side and the certificate entry points, run in a copy of the probe program placed
// beside a tarvsms.conf that gives it a private-data directory of this test's own.
TEST(TlsLink, SiteCertificateAndServerSessions) {
    TempTree site{"tls"};
    ASSERT_FALSE(site.Root().empty());
    const std::string privateDir = site.Root() + "private/";
    // The probe runs from the temporary root so that it reads the tarvsms.conf written beside it.
    fs::copy_file(kBin + "tlslink_site_probe", site.Root() + "tlslink_site_probe");
    {
        std::ofstream conf(site.Root() + "tarvsms.conf");
        conf << "[Directories]\nProgramData=" << site.Root() << "data/\nPrivateData=" << privateDir << "\n";
    }
    // The shell gets the probe path and its single argument, the module path, each in single
    // quotes.
    std::string command = "'" + site.Root() + "tlslink_site_probe' '" + kBin + kTlsLinkModuleName + "'";
    FILE* probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::map<std::string, std::string> found;
    std::array<char, 1024> line{};
    // Each line is split at its first '='. Lines without one are skipped, and a repeated name
    // keeps its last value.
    while (fgets(line.data(), line.size(), probe) != nullptr) {
        std::string text(line.data());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            found[text.substr(0, equals)] = text.substr(equals + 1);
    }
    int status = pclose(probe);
    // When the probe stops early, its "load" line says why, and the message shows it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << found["load"];

    EXPECT_EQ(found["init"], "1");
    EXPECT_EQ(found["acceptWithoutCert"], "0");
    EXPECT_NE(found["acceptWithoutCertReason"].find("no usable server certificate"), std::string::npos);
    EXPECT_EQ(found["serverCertBefore"], "0");
    EXPECT_EQ(found["generate"], "1");
    EXPECT_EQ(found["serverCertAfter"], "1");
    EXPECT_EQ(found["signedCert"], "0"); // the generated one is self-signed
    EXPECT_EQ(found["accept"], "1") << found["acceptReason"];
    EXPECT_EQ(found["serverGot"], "ping") << found["clientReason"];
    EXPECT_EQ(found["clientGot"], "pong");

    struct stat key {};
    ASSERT_EQ(stat((privateDir + "tlsserver.key").c_str(), &key), 0);
    // Masking with 0777 keeps only the permission bits, so file-type bits do not spoil the
    // comparison.
    EXPECT_EQ(key.st_mode & 0777, 0600u); // the private key is readable by its owner only
    EXPECT_TRUE(fs::exists(privateDir + "tlsserver.crt"));
}

// A peer that promises a 16 KiB record and sends it a byte every half second keeps every single
// read busy; the handshake still ends when its time in all is up (two seconds in this build).
TEST(TlsLink, HandshakeLimitCountsTheWholeHandshake) {
    TlsLink link(kVariants + "/short-handshake/");
    const TlsLinkEntryPoints* entry = link.Load();
    ASSERT_NE(entry, nullptr) << link.AbsentReason();
    ASSERT_NE(entry->sslInitLib(), 0);
    testing::ScriptedServer server(
        {testing::Send(std::string("\x16\x03\x03\x40\x00", 5)), testing::Drip("\x02", 500, 30000)});
    ASSERT_TRUE(server.Listening());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_NE(fd, -1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The buffer starts zeroed, so the reason reads as empty when the module writes none.
    char reason[TLSLINK_REASON_SIZE] = {};
    // A steady clock is used so that changes to the wall clock cannot distort the measured time.
    auto started = std::chrono::steady_clock::now();
    void* session = entry->sslInitSession(fd, reason);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(session, nullptr);
    if (session != nullptr)
        entry->sslFreeSession(session);
    ::close(fd);
    // Eight seconds leaves room above the two-second limit. A limit counted per read would run far
    // past it, because the drip keeps each read alive.
    EXPECT_LT(took, std::chrono::seconds(8));
    // rfind with position 0 tests whether the reason starts with the expected text.
    EXPECT_EQ(std::string(reason).rfind("handshake timed out after 2 seconds", 0), 0u) << reason;
}

} // namespace
} // namespace tarv
