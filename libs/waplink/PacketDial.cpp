/*
 * Runs the packet-data dialogue with the modem. AtSession::Command sends one AT line and collects
 * the answer until ParseFinalResult finds a final result code or the wait runs out; the free
 * functions chain such commands. ActivateContext goes through echo off, numeric errors, the
 * registration check, the choice of context through QueryContextForApn, its definition, the
 * credentials, activation and the address query. The first step that fails becomes a dial error
 * through FailureOf. A timed-out activation or a missing address deactivates the context before
 * returning.
 */
#include "libs/waplink/PacketDial.h"

#include "modem/ModemList.h"

#include <cerrno>

namespace tarv::waplink {
namespace {

// Pause between empty polls of the non-blocking port, so the wait loop does not spin.
constexpr std::uint32_t kReadPauseMs = 10;
constexpr std::size_t kReadChunk = 512;
// Once the text reaches this size, further chunks are read but not kept.
constexpr std::size_t kLongestReply = 16384;
// Used when AT+CGDCONT=? fails or names no range.
constexpr unsigned kFallbackHighestContext = 16;

// The dial error of a command that did not end in OK.
unsigned FailureOf(const AtReply& reply) {
    // With no final result code within the wait, the failure counts as a time-out. A +CME code
    // maps to its own dial error. ERROR, +CMS ERROR and NO CARRIER all become a generic modem
    // error.
    if (!reply.answered)
        return kTimedOut;
    if (reply.final.kind == FinalKind::CmeError)
        return DialErrorForCme(reply.final.code);
    return kModemError;
}

bool Succeeded(const AtReply& reply) {
    return reply.answered && reply.final.kind == FinalKind::Ok;
}

} // namespace

AtReply AtSession::Command(std::string_view command, std::uint32_t waitMs) {
    AtReply reply;
    // What a previous command left unread belongs to it, not to this one.
    char chunk[kReadChunk];
    // A read with zero wait returns at once, so the loop ends as soon as the port is empty; a read
    // error ends it too.
    while (port_.Read(chunk, sizeof chunk, 0) > 0) {
    }
    std::string line(command);
    line += '\r';
    // A short or failed write returns with answered false, which FailureOf reports as a time-out.
    if (port_.Write(line.data(), line.size(), kCommandWaitMs) != static_cast<long>(line.size()))
        return reply;
    // The wait counts from after the write.
    std::uint64_t deadline = clock_.NowMs() + waitMs;
    for (;;) {
        long n = port_.Read(chunk, sizeof chunk, 0);
        if (n < 0)
            return reply;
        if (n > 0 && reply.text.size() < kLongestReply)
            reply.text.append(chunk, static_cast<std::size_t>(n));
        // The whole text is parsed again after each read, because a final line may come split over
        // several chunks.
        reply.final = ParseFinalResult(reply.text);
        if (reply.final.kind != FinalKind::None) {
            reply.answered = true;
            return reply;
        }
        // Checked after parsing, so a final code that arrives in the last chunk before the
        // deadline still counts.
        if (clock_.NowMs() >= deadline)
            return reply;
        // Sleeps only after an empty read; after data it reads again at once.
        if (n == 0)
            clock_.SleepMs(kReadPauseMs);
    }
}

std::unique_ptr<SerialPort> OpenModemForData(std::string_view modem, SerialPortOpener& opener,
                                             std::string& node, OsError& error) {
    // A name not in the modem list is tried as a port name. An empty node from both lookups is
    // reported as ENOENT.
    if (!FindModemPort(modem, node))
        node = ComPortDevicePath(modem);
    if (node.empty()) {
        error = {"open", ENOENT};
        return nullptr;
    }
    std::unique_ptr<SerialPort> port = opener.Open(node, error);
    if (!port)
        return nullptr;
    LineSettings settings;
    settings.baud = kListedModemSpeed;
    // On failure the port's own error is passed back, and the port closes as the unique_ptr goes
    // out of scope.
    if (!port->SetupQueues(0, 0) || !port->SetLineSettings(settings)) {
        error = port->LastError();
        return nullptr;
    }
    // Command's polling loop relies on reads that return at once.
    port->SetTimeouts(kNonBlockingTimeouts);
    return port;
}

unsigned QueryContextForApn(AtSession& session, std::string_view apn, int mode) {
    // An empty APN has no context to look up, so it gives 0 like a refused one.
    if (!SafeQuotedArgument(apn, kMaxApnLength) || apn.empty())
        return 0;
    // Echo off keeps the command out of the reply text; V1 gives the word result codes
    // ParseFinalResult reads.
    if (!Succeeded(session.Command("ATE0V1")))
        return 0;
    AtReply defined = session.Command("AT+CGDCONT?");
    if (!Succeeded(defined))
        return 0;
    // A failed range query is not fatal; the fallback of 16 is used instead.
    AtReply range = session.Command("AT+CGDCONT=?");
    unsigned highest =
        Succeeded(range) ? ParseHighestContext(range.text, kFallbackHighestContext) : kFallbackHighestContext;
    return ChooseContext(ParseContexts(defined.text), apn, mode, highest);
}

unsigned CheckDialSettings(const DialSettings& settings) {
    if (!SafeQuotedArgument(settings.apn, kMaxApnLength) ||
        !SafeQuotedArgument(settings.login, kMaxCredentialLength) ||
        !SafeQuotedArgument(settings.password, kMaxCredentialLength))
        return kSettingsRefused;
    return 0;
}

unsigned ActivateContext(AtSession& session, const DialSettings& settings, ActiveContext& context) {
    // Repeats WSPRasDial's check, so a direct caller cannot put a quote or line end into the
    // commands below.
    if (unsigned refused = CheckDialSettings(settings))
        return refused;
    AtReply reply = session.Command("ATE0V1");
    if (!Succeeded(reply))
        return FailureOf(reply);
    // Error codes as numbers, so that a refusal can be told apart from any other error.
    session.Command("AT+CMEE=1");
    reply = session.Command("AT+CGREG?");
    if (!Succeeded(reply))
        return FailureOf(reply);
    // A modem not registered for packet data, at home or roaming, is not asked to activate.
    if (!ParsePacketRegistration(reply.text))
        return kNoNetworkService;

    // No APN: the network's default access point, on the first context.
    unsigned cid = settings.apn.empty() ? 1 : QueryContextForApn(session, settings.apn, 1);
    // 0 means a refused APN, no answer, or no free context up to the highest number.
    if (cid == 0)
        return kModemError;
    // The context is always defined again, even when it already held the APN. For example, cid 3
    // with "internet" sends AT+CGDCONT=3,"IP","internet".
    reply = session.Command("AT" + ContextDefinition(cid, settings.apn));
    if (!Succeeded(reply))
        return FailureOf(reply);

    // Without login and password, ",0" switches authentication off. Otherwise the enum value gives
    // 1 for PAP or 2 for CHAP, as in AT+CGAUTH=1,2,"user","pw". Both texts were checked, so they
    // cannot close the quotes early.
    std::string authorise = "AT+CGAUTH=" + std::to_string(cid);
    if (settings.login.empty() && settings.password.empty())
        authorise += ",0";
    else
        authorise += "," + std::to_string(static_cast<int>(settings.authentication)) + ",\"" +
                     settings.login + "\",\"" + settings.password + "\"";
    reply = session.Command(authorise);
    if (!Succeeded(reply))
        return FailureOf(reply);

    reply = session.Command("AT+CGACT=1," + std::to_string(cid), kActivationWaitMs);
    if (!Succeeded(reply)) {
        // A modem that gave up waiting may still bring the context up later.
        if (!reply.answered)
            DeactivateContext(session, cid);
        return FailureOf(reply);
    }
    reply = session.Command("AT+CGPADDR=" + std::to_string(cid));
    std::string address = Succeeded(reply) ? ParseContextAddress(reply.text, cid) : std::string();
    if (address.empty()) {
        DeactivateContext(session, cid);
        // Decided by the AT+CGPADDR reply: if it answered without a usable address, the result is
        // a modem error; if it did not answer, a time-out.
        return reply.answered ? kModemError : kTimedOut;
    }
    // context is written only on success.
    context.cid = cid;
    context.address = address;
    return 0;
}

bool DeactivateContext(AtSession& session, unsigned cid) {
    return Succeeded(session.Command("AT+CGACT=0," + std::to_string(cid), kActivationWaitMs));
}

} // namespace tarv::waplink
