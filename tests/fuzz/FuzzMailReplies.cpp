// The mail reply scanners, fed a reply in pieces as the reader receives it: a scan that resumes
// where the previous one stopped must reach the same verdict as a fresh scan of the same text,
// resume positions stay within the text, and the quoted head of a reply stays short and readable.
#include "messaging/MailText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using tarv::ReplyScan;

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Runs one scanner over growing prefixes, comparing each resumed scan with a fresh one.
template <typename Scan> void Feed(std::string_view text, std::size_t piece, Scan scan) {
    std::size_t resume = 0;
    for (std::size_t held = 0; held < text.size();) {
        held = std::min(text.size(), held + piece);
        std::string_view prefix = text.substr(0, held);
        ReplyScan resumed = scan(prefix, resume);
        Check(resume <= prefix.size());
        std::size_t fresh = 0;
        Check(scan(prefix, fresh) == resumed);
        if (resumed != ReplyScan::Incomplete)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string tag = tarv::ImapTagText(data[1] % 16);
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    Feed(text, piece, tarv::ScanSmtpReply);
    Feed(text, piece, tarv::ScanMailLine);
    Feed(text, piece, [&tag](std::string_view buffer, std::size_t& resume) {
        return tarv::ScanImapTagged(buffer, tag, resume);
    });
    Feed(text, piece, [&tag](std::string_view buffer, std::size_t& resume) {
        return tarv::ScanImapContinuation(buffer, tag, resume);
    });

    const std::string excerpt = tarv::MailReplyExcerpt(text);
    Check(excerpt.size() <= tarv::kExcerptLength + 3);
    for (char c : excerpt) {
        unsigned char code = static_cast<unsigned char>(c);
        Check(code >= 32 ? code != 127 : (c == '\r' || c == '\n' || c == '\t'));
    }
    Check(tarv::IsPop3Positive(text) == tarv::IsPop3Positive(std::string(text)));
    return 0;
}
