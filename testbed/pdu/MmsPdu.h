#pragma once
// The few MMS encapsulation (WAP-209) headers the simulated MMSC sender and the MMSC stand-in
// exchange: the recipient a sender puts into an m-send-req, and the m-send-conf an MMSC answers.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::pdu {

inline constexpr std::uint8_t kMmsStatusOk = 0x80;

// The m-send-req with a To header (address, such as "+4712345/TYPE=PLMN") put in after its
// message type, transaction identifier and version headers. Bytes that do not begin that way are
// returned unchanged.
std::string WithRecipient(std::string_view sendRequest, std::string_view address);

// The To headers of an m-send-req, joined by ", " (empty when there are none or it is malformed).
std::string RecipientsOf(std::string_view sendRequest);

// An m-send-conf for a transaction: its response status and, for a success, a message identifier.
std::string SendConfirmation(std::string_view transactionId, std::uint8_t status, std::string_view messageId);

// The transaction identifier of an m-send-req (empty when none).
std::string TransactionIdOf(std::string_view sendRequest);

// The response status of an m-send-conf; false when the bytes are no m-send-conf with one.
bool ResponseStatusOf(std::string_view sendConfirmation, std::uint8_t& status);

} // namespace tarv::pdu
