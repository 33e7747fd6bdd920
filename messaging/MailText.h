#pragma once
// The pure text side of the mail login dialogues: server texts, default ports, Base64, the IMAP
// tag and quoting rules, and the scanners that decide when a reply is complete. The socket side
// is in MailLink.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

enum class MailProtocol { Smtp, Imap, Pop3 };

// The port a server text without one uses.
std::uint16_t DefaultMailPort(MailProtocol protocol, bool useTls);

// Splits "host" or "host:port". The host is the text up to the first ":"; the port is the
// decimal number after it, 0 when missing or not numeric. port is left unchanged when the text
// has no ":".
void SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port);

// The standard Base64 of RFC 4648 with "=" padding, as one line.
std::string EncodeBase64(std::string_view bytes);

// "A%04d " for a tag number.
std::string ImapTagText(unsigned tagNumber);

// The LOGIN command for a user name and password. Each is sent as an IMAP quoted string with
// "\" and double quotes escaped; a text holding CR or LF cannot be quoted and is sent as a
// synchronising literal instead. The command is split where the server must first answer a
// literal's announcement with a continuation: pieces[0] follows the tag, each later piece is
// sent after one continuation, and every piece is followed by CR LF on the wire.
struct ImapLoginCommand {
    std::string pieces[3];
    int count = 0;
};
ImapLoginCommand BuildImapLogin(std::string_view user, std::string_view password);

// The result of scanning a reply buffer.
enum class ReplyScan { Incomplete, Positive, Negative };

// SMTP: the first complete line whose first three characters are digits and whose fourth is a
// space ends the reply; it is positive when it starts with "2", "3" or "0". Lines end at LF
// (CR LF or a lone LF). completeFrom is where the scan may resume next time (the start of the
// first line not yet complete); it is updated.
ReplyScan ScanSmtpReply(std::string_view buffer, std::size_t& completeFrom);

// A single line: positive once the buffer holds a line end. resume is where the next look may
// start (nothing before it holds a line end).
ReplyScan ScanMailLine(std::string_view buffer, std::size_t& resume);

// POP3: true when the reply, after leading spaces, begins with "+OK" in any case.
bool IsPop3Positive(std::string_view reply);

// IMAP: looks for the tagged completion line of tag from scanFrom on. The tag counts only at the
// start of the buffer or right after a byte below 32. Positive when the text after the tag and
// any spaces begins with "OK" in any case, Negative otherwise, Incomplete while no such line has
// ended. scanFrom is updated to where the next scan must start so that no line that has not
// ended yet is skipped.
ReplyScan ScanImapTagged(std::string_view buffer, std::string_view tag, std::size_t& scanFrom);

// IMAP, waiting for the go-ahead to send a literal: the first complete line that starts with "+"
// is Positive; a complete line starting with tag (the command's completion: the literal was
// refused) is Negative; other lines (untagged ones, the greeting) are passed over. resume is the
// start of the first line not yet complete.
ReplyScan ScanImapContinuation(std::string_view buffer, std::string_view tag, std::size_t& resume);

// The head of a server's reply as a failure message may quote it: at most kExcerptLength bytes,
// control characters other than CR, LF and tab shown as "?", a UTF-8 sequence never cut in half,
// and "..." after a text that was shortened.
inline constexpr std::size_t kExcerptLength = 300;
std::string MailReplyExcerpt(std::string_view reply);

} // namespace tarv
