/*
 * Turns mail server texts and replies into the decisions the login tests need, with no sockets
 * involved. Host and port parsing and the default ports give a connection target, and Base64, the
 * tag text and the LOGIN builder produce command text. Each scanner takes a growing receive buffer
 * and a resume offset that the caller keeps between reads, so a call looks only at text not yet
 * settled and returns Incomplete until the reply's final line has arrived.
 */
#include "messaging/MailText.h"

#include "config/Text.h"

#include <algorithm>
#include <cstdio>

namespace tarv {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool NeedsLiteral(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Each double quote and backslash gets a backslash in front, so a"b becomes "a\"b".
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::uint16_t DefaultMailPort(MailProtocol protocol, bool useTls) {
    switch (protocol) {
    case MailProtocol::Smtp:
        return useTls ? 587 : 25;
    case MailProtocol::Imap:
        return useTls ? 993 : 143;
    case MailProtocol::Pop3:
        return useTls ? 995 : 110;
    }
    return 0;
}

void SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    std::size_t colon = text.find(':');
    host = std::string(text.substr(0, colon));
    if (colon == std::string_view::npos)
        return;
    // The leading digits after the colon; none, or a value beyond the port range, gives 0 (the
    // protocol's default port).
    std::string_view digits = text.substr(colon + 1);
    // The loop stops once value passes 0xffff, so it cannot overflow: "mail:70000" stops at 70000
    // and gives 0, "mail:587x" gives 587, and "mail:" gives 0.
    unsigned long value = 0;
    for (std::size_t i = 0; i < digits.size() && IsDigit(digits[i]) && value <= 0xffff; ++i)
        value = value * 10 + static_cast<unsigned long>(digits[i] - '0');
    port = value <= 0xffff ? static_cast<std::uint16_t>(value) : 0;
}

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Four characters for each started group of three bytes: 2 bytes reserve 4.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                         static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
        encoded += alphabet[group >> 18 & 63];
        encoded += alphabet[group >> 12 & 63];
        encoded += alphabet[group >> 6 & 63];
        encoded += alphabet[group & 63];
    }
    // One or two leftover bytes are zero-filled into a group. For "Ma" the group is 0x4D6100,
    // giving "TWE="; a single leftover byte gives two characters and two "=".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        encoded += alphabet[group >> 18 & 63];
        encoded += alphabet[group >> 12 & 63];
        encoded += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

std::string ImapTagText(unsigned tagNumber) {
    char tag[24];
    // A number under 10000 is padded to four digits, so 7 gives "A0007 "; a larger one just grows,
    // so 12345 gives "A12345 ". Twenty-four bytes hold any unsigned value plus the letter and the
    // space.
    std::snprintf(tag, sizeof tag, "A%04u ", tagNumber);
    return tag;
}

ImapLoginCommand BuildImapLogin(std::string_view user, std::string_view password) {
    ImapLoginCommand command;
    std::string current = "LOGIN ";
    const std::string_view texts[] = {user, password};
    for (int i = 0; i < 2; ++i) {
        // A literal closes the current piece with its {size} announcement, and the raw text starts
        // the next piece. User bob with password a LF b gives the pieces LOGIN "bob" {3} and then
        // the three password bytes. Two literals give three pieces, which is the array's size.
        if (NeedsLiteral(texts[i])) {
            current += "{" + std::to_string(texts[i].size()) + "}";
            command.pieces[command.count++] = current;
            current = std::string(texts[i]);
        } else {
            current += Quoted(texts[i]);
        }
        // When the user name was a literal, the separating space goes into the next piece, after
        // the raw user text.
        if (i == 0)
            current += ' ';
    }
    command.pieces[command.count++] = current;
    return command;
}

ReplyScan ScanSmtpReply(std::string_view buffer, std::size_t& completeFrom) {
    std::size_t start = completeFrom;
    while (start < buffer.size()) {
        std::size_t end = buffer.find('\n', start);
        if (end == std::string_view::npos)
            break;
        std::string_view line = buffer.substr(start, end - start);
        // A line like 250-A continues a multi-line reply and is passed over. For 250-A CR LF 250 B
        // CR LF the second line ends the reply, and completeFrom becomes 7, its start.
        if (line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == ' ') {
            completeFrom = start;
            return line[0] == '2' || line[0] == '3' || line[0] == '0' ? ReplyScan::Positive
                                                                      : ReplyScan::Negative;
        }
        start = end + 1;
    }
    // Left at the start of the unfinished line, so the next call rescans only that line.
    completeFrom = std::min(start, buffer.size());
    return ReplyScan::Incomplete;
}

ReplyScan ScanMailLine(std::string_view buffer, std::size_t& resume) {
    std::size_t end = buffer.find('\n', std::min(resume, buffer.size()));
    if (end != std::string_view::npos)
        return ReplyScan::Positive;
    resume = buffer.size();
    return ReplyScan::Incomplete;
}

ReplyScan ScanImapContinuation(std::string_view buffer, std::string_view tag, std::size_t& resume) {
    std::size_t start = std::min(resume, buffer.size());
    while (true) {
        std::size_t end = buffer.find('\n', start);
        if (end == std::string_view::npos)
            break;
        std::string_view line = buffer.substr(start, end - start);
        if (!line.empty() && line[0] == '+') {
            resume = start;
            return ReplyScan::Positive;
        }
        // Without the empty-tag check an empty tag would match every line.
        if (!tag.empty() && line.substr(0, tag.size()) == tag) {
            resume = start;
            return ReplyScan::Negative;
        }
        start = end + 1;
    }
    resume = start;
    return ReplyScan::Incomplete;
}

std::string MailReplyExcerpt(std::string_view reply) {
    std::size_t length = std::min(reply.size(), kExcerptLength);
    // Back off to the start of a UTF-8 sequence the cut would split.
    if (length < reply.size()) {
        std::size_t back = length;
        // At most three steps back, since a UTF-8 character has at most three continuation bytes.
        // With the limit 300, a continuation byte at 300 and a lead byte at 299 give a 299-byte
        // excerpt.
        while (back > 0 && length - back < 3 && (static_cast<unsigned char>(reply[back]) & 0xC0) == 0x80)
            --back;
        if ((static_cast<unsigned char>(reply[back]) & 0xC0) == 0x80)
            back = length; // not UTF-8 after all: cut where the limit says
        length = back;
    }
    std::string excerpt;
    excerpt.reserve(length + 3);
    for (char c : reply.substr(0, length)) {
        unsigned char code = static_cast<unsigned char>(c);
        // CR, LF and tab are kept, so multi-line replies keep their layout.
        bool control = code < 32 && c != '\r' && c != '\n' && c != '\t';
        excerpt += control || code == 127 ? '?' : c;
    }
    if (length < reply.size())
        excerpt += "...";
    return excerpt;
}

bool IsPop3Positive(std::string_view reply) {
    std::size_t start = reply.find_first_not_of(' ');
    return start != std::string_view::npos && StartsWithNoCase(reply.substr(start), "+OK");
}

ReplyScan ScanImapTagged(std::string_view buffer, std::string_view tag, std::size_t& scanFrom) {
    std::size_t position = scanFrom;
    while (true) {
        std::size_t found = buffer.find(tag, position);
        if (found == std::string_view::npos)
            break;
        // The tag counts only at a line start, so the same characters inside a reply's text do not
        // end the reply.
        if (found == 0 || static_cast<unsigned char>(buffer[found - 1]) < 32) {
            // The tagged line has not ended yet, so scanFrom stays on the tag and the next call
            // finds it again with more text.
            if (buffer.find('\n', found) == std::string_view::npos) {
                scanFrom = found;
                return ReplyScan::Incomplete;
            }
            std::size_t status = found + tag.size();
            while (status < buffer.size() && buffer[status] == ' ')
                ++status;
            // For example, "A0001 ok done" is Positive and "A0001 NO x" is Negative.
            return StartsWithNoCase(buffer.substr(status), "OK") ? ReplyScan::Positive : ReplyScan::Negative;
        }
        position = found + 1;
    }
    // Everything up to the last line end has been looked at; the unfinished line after it may
    // still grow into a tagged line.
    std::size_t lastEnd = buffer.rfind('\n');
    if (lastEnd != std::string_view::npos && lastEnd + 1 > scanFrom)
        scanFrom = lastEnd + 1;
    return ReplyScan::Incomplete;
}

} // namespace tarv
