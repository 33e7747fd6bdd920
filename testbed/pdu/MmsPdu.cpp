/*
 * Writes and reads the few MMS encapsulation headers that an m-send-req and an m-send-conf need.
 * Every header is one byte, and so is every message type. A text value ends with a NUL, and a
 * short value is exactly one byte. WithRecipient and SendConfirmation build bytes directly.
 * RecipientsOf, TransactionIdOf and ResponseStatusOf read through WalkHeaders, which visits
 * headers in order until the content type or a header it does not know.
 */
#include "testbed/pdu/MmsPdu.h"

namespace tarv::pdu {
namespace {

constexpr std::uint8_t kMessageType = 0x8C;
constexpr std::uint8_t kSendRequest = 0x80;
constexpr std::uint8_t kSendConfirmation = 0x81;
constexpr std::uint8_t kTransactionId = 0x98;
constexpr std::uint8_t kVersion = 0x8D;
constexpr std::uint8_t kVersion12 = 0x92;
constexpr std::uint8_t kTo = 0x97;
constexpr std::uint8_t kResponseStatus = 0x92;
constexpr std::uint8_t kMessageId = 0x8B;
constexpr std::uint8_t kContentType = 0x84;

// Headers whose value is NUL-terminated text.
bool IsTextHeader(std::uint8_t header) {
    return header == kTransactionId || header == kMessageId || header == kTo ||
           header == 0x96 /* Subject */ || header == 0x93 /* Response-Text */ || header == 0x81 /* Bcc */ ||
           header == 0x82 /* Cc */;
}
// Headers followed by exactly one value byte. The message type itself counts as one, so a walk
// visits the first two bytes as (kMessageType, type).
bool IsShortHeader(std::uint8_t header) {
    return header == kMessageType || header == kVersion || header == kResponseStatus || header == 0x86 ||
           header == 0x8F || header == 0x90 || header == 0x91 || header == 0x94;
}

// Walks the headers before the content type: calls visit(header, value) for each text or short
// header; false at a header it cannot step over (where the walk stops).
template <typename Visit> std::size_t WalkHeaders(std::string_view bytes, Visit visit) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t header = static_cast<std::uint8_t>(bytes[i]);
        if (header == kContentType)
            break;
        // A short header in the last byte has no value, so it falls through to the final break.
        if (IsShortHeader(header) && i + 1 < bytes.size()) {
            visit(header, bytes.substr(i + 1, 1));
            i += 2;
        } else if (IsTextHeader(header)) {
            std::size_t end = bytes.find('\0', i + 1);
            // A text value with no closing NUL ends the walk without being visited.
            if (end == std::string_view::npos)
                break;
            visit(header, bytes.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            break;
        }
    }
    // Returns the offset where the walk stopped: the content type, an unknown header, or the end
    // of the bytes.
    return i;
}

} // namespace

std::string WithRecipient(std::string_view sendRequest, std::string_view address) {
    std::string_view b = sendRequest;
    // Only bytes that start with message type, send-req and a transaction-id header are changed.
    if (b.size() < 2 || static_cast<std::uint8_t>(b[0]) != kMessageType ||
        static_cast<std::uint8_t>(b[1]) != kSendRequest || b.size() < 3 ||
        static_cast<std::uint8_t>(b[2]) != kTransactionId)
        return std::string(sendRequest);
    std::size_t end = b.find('\0', 3);
    // Requires the version header right after the transaction id's NUL, plus at least one byte
    // after the version value.
    if (end == std::string_view::npos || end + 2 >= b.size() ||
        static_cast<std::uint8_t>(b[end + 1]) != kVersion)
        return std::string(sendRequest);
    // The insertion point sits after the one-byte version value. For 8C 80 98 'T' '1' 00 8D 92
    // ..., end is 5 and the To header goes in at offset 8.
    std::size_t insertAt = end + 3;
    std::string out(sendRequest.substr(0, insertAt));
    out += static_cast<char>(kTo);
    out += address;
    out += '\0';
    out += sendRequest.substr(insertAt);
    return out;
}

std::string RecipientsOf(std::string_view sendRequest) {
    std::string joined;
    // Only headers before the content type or an unknown header are seen, so a To header after
    // them is not reported.
    WalkHeaders(sendRequest, [&](std::uint8_t header, std::string_view value) {
        if (header == kTo) {
            if (!joined.empty())
                joined += ", ";
            joined += value;
        }
    });
    return joined;
}

std::string TransactionIdOf(std::string_view sendRequest) {
    std::string id;
    WalkHeaders(sendRequest, [&](std::uint8_t header, std::string_view value) {
        // When a message has several transaction ids, the first one wins.
        if (header == kTransactionId && id.empty())
            id = std::string(value);
    });
    return id;
}

std::string SendConfirmation(std::string_view transactionId, std::uint8_t status,
                             std::string_view messageId) {
    std::string out;
    out += static_cast<char>(kMessageType);
    out += static_cast<char>(kSendConfirmation);
    out += static_cast<char>(kTransactionId);
    out += transactionId;
    out += '\0';
    out += static_cast<char>(kVersion);
    out += static_cast<char>(kVersion12);
    out += static_cast<char>(kResponseStatus);
    out += static_cast<char>(status);
    // A message id is added only on success, and only when one is given.
    if (status == kMmsStatusOk && !messageId.empty()) {
        out += static_cast<char>(kMessageId);
        out += messageId;
        out += '\0';
    }
    return out;
}

bool ResponseStatusOf(std::string_view sendConfirmation, std::uint8_t& status) {
    if (sendConfirmation.size() < 2 || static_cast<std::uint8_t>(sendConfirmation[0]) != kMessageType ||
        static_cast<std::uint8_t>(sendConfirmation[1]) != kSendConfirmation)
        return false;
    bool found = false;
    WalkHeaders(sendConfirmation, [&](std::uint8_t header, std::string_view value) {
        if (header == kResponseStatus && !found) {
            // A short header's value always holds one byte, so value[0] is in range.
            status = static_cast<std::uint8_t>(value[0]);
            found = true;
        }
    });
    return found;
}

} // namespace tarv::pdu
