#pragma once
// The e-mail settings without any window: the gateway's mailboxes (the one it polls for e-mail to
// be sent as SMS, and the MMS one), the e-mail to SMS options of MMSC.INI and the list of senders
// allowed to send such e-mail. The E-Mail page and its dialogs only show and edit these.

#include "messaging/MailText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

enum class MailboxKind { Sms = 1, Mms = 2 };

enum class IncomingMailServer { Imap, Pop3 };

// [MMSC] SMSMailbox and MMSMailbox are read into this many bytes (499 characters).
inline constexpr std::size_t kMailboxAddressCapacity = 500;
// The mailbox dialog's fields hold at most this many characters.
inline constexpr std::size_t kMailboxFieldLength = 249;
// A poll interval the mailbox dialog shows when none is stored.
inline constexpr const char kDefaultPollInterval[] = "120";
// The settings section of a mailbox is this prefix followed by the mailbox's address.
inline constexpr const char kMailboxSectionPrefix[] = "Mailbox-";

// "SMSMailbox" or "MMSMailbox".
const char* MailboxKey(MailboxKind kind);
// "Mailbox-" + address.
std::string MailboxSectionName(std::string_view address);
// The kind's address from [MMSC], empty when the mailbox is not configured.
std::string MailboxAddress(MailboxKind kind);

// A value of the kind's mailbox section; defaultValue when the mailbox is not configured or the
// key is missing.
std::string ReadMailboxValue(MailboxKind kind, std::string_view key, std::string_view defaultValue);
// Writes (or, without a value, deletes) a key of the kind's mailbox section; nothing happens when
// the mailbox is not configured.
void WriteMailboxValue(MailboxKind kind, std::string_view key, const std::optional<std::string>& value);

// What the mailbox dialog shows and saves. Ports are the texts of the port fields.
struct MailboxSettings {
    std::string address;
    std::string fullName;
    std::string user;
    std::string password;
    IncomingMailServer server = IncomingMailServer::Imap;
    bool useTls = false;
    std::string incomingHost;
    std::string incomingPort;
    std::string smtpHost;
    std::string smtpPort;
    std::string pollInterval;
};

// The port fields' defaults: 993/995 with TLS and 143/110 without for IMAP/POP3; 587 or 25 for
// SMTP.
std::uint16_t DefaultIncomingPort(IncomingMailServer server, bool useTls);
std::uint16_t DefaultSmtpPort(bool useTls);

// The kind's mailbox as the dialog opens it: the stored values (an IMAPServer wins over a
// POP3Server), server texts split at their first ":", then the defaults for empty or zero ports
// and poll interval. The address is the one stored in the mailbox's section.
MailboxSettings LoadMailboxSettings(MailboxKind kind);

// host, or host ":" port when a port is given.
std::string MailServerText(const std::string& host, const std::string& port);

// Why an address cannot name a mailbox, or empty when it can. The address becomes part of an INI
// section name and a value: a "]" would end the section name early, and a CR, LF or NUL would cut
// the line, so that the settings could not be found again.
std::string MailboxAddressProblem(std::string_view address);

// The address as it is stored: blanks around it mean nothing and would be lost on reading.
std::string StoredMailboxAddress(std::string_view typed);

// Saves a mailbox whose login tests passed. oldAddress is the address the dialog opened with;
// when it is not empty and differs from the new one (ignoring case), the old section goes. The
// address is written to the kind's key; the other values are written through it, so nothing else
// is stored for an empty address. MMSC.INI, which then holds the mailbox's password, is kept
// readable only by its owner and the gateway's group. False when the address is refused.
bool SaveMailboxSettings(MailboxKind kind, const std::string& oldAddress, const MailboxSettings& settings);

// What the page shows beside a mailbox's button: its address, or "(Not Configured)".
std::string MailboxLabelText(MailboxKind kind);

// Removes the kind's settings section and its key (nothing to do when it is not configured).
void RemoveMailboxSettings(MailboxKind kind);

// The e-mail to SMS options of the page.
inline constexpr const char kDefaultSmsEmailTemplate[] = "@@FromAddress@@ /@@Subject@@ /@@Text@@";
// The templates offered, the default first.
inline constexpr const char* const kSmsEmailTemplates[] = {kDefaultSmsEmailTemplate, "@@Subject@@ /@@Text@@",
                                                           "@@Text@@"};

struct EmailOptions {
    std::string smsPerEmail; // the count field's text
    bool useMms = false;
    bool forceMms = false;
    bool trackSender = false;
    bool receiptRequested = false;
    std::string smsTemplate;
};

// The options as the page loads them: the count as stored (0 or unreadable shown as "1"); the
// delivery-report flag only while reply routing is on; the default template when none is stored.
EmailOptions LoadEmailOptions();

// Writes SMSEMail (from whether the SMS mailbox is configured), SMSPerEMail (at least 1),
// SMSEMailTrackSender and, when it is on, [SMSGW] ReceiveSMS in SMSGW.INI, SMSEMailReceiptRequested
// (only with reply routing on), SMSEMailUseMMS, SMSEMailForceMMS and SMSEMailTemplate (removed when
// empty or the default in any case).
void SaveEmailOptions(const EmailOptions& options);

// Authorised senders: [AuthEMailSMS] User1, User2, ...
inline constexpr std::size_t kAuthorisedSenderLength = 149;
// The walk over User1, User2, ... ends after this many missing or empty indexes in all.
inline constexpr unsigned kAuthorisedSenderMisses = 50;

// The part before the first comma, which identifies a sender.
std::string_view SenderIdentity(std::string_view entry);

// The stored senders in the order the sorted list shows them.
std::vector<std::string> LoadAuthorisedSenders();
// Replaces the stored list: every key the walk finds is removed, then the list is written as
// User1, User2, ... in its order.
void SaveAuthorisedSenders(const std::vector<std::string>& senders);

// The list as the senders dialog keeps it: sorted without regard to case.
// Adds entry, first removing every entry that identifies the same sender; returns where the new
// entry went. An empty entry adds nothing and returns -1.
int AddAuthorisedSender(std::vector<std::string>& senders, const std::string& entry);
// Removes the entry at index and returns the index to select next (the entry before it, or the
// first); -1, with nothing removed, for an index out of range, and -1 when the list is left empty.
int RemoveAuthorisedSender(std::vector<std::string>& senders, int index);

} // namespace tarv
