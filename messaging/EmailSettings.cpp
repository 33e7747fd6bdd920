/*
 * Reads and writes the gateway's e-mail settings in the MMSC INI file: the two [MMSC] mailbox
 * keys, whose values name a per-mailbox section, the e-mail to SMS option keys, and the authorised
 * senders in [AuthEMailSMS]. Every mailbox value is reached through the kind's address key, so
 * that key must be written before the section values and read before anything can be found. The
 * senders list lives in memory as a vector sorted by SortsBefore. Loading walks the UserN keys,
 * adding and removing edit the vector, and saving rewrites all the keys.
 */
#include "messaging/EmailSettings.h"

#include "config/Text.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "messaging/GatewayFiles.h"

#include <algorithm>

namespace tarv {
namespace {

constexpr const char kMmscSection[] = "MMSC";
constexpr const char kSendersSection[] = "AuthEMailSMS";
// Values of the mailbox section are read into buffers of this size.
constexpr std::size_t kMailboxValueCapacity = kMailboxFieldLength + 1;
// The option keys are read into buffers of this size.
constexpr std::size_t kOptionCapacity = 500;
// The UserN values are read into buffers of this size, one more than the longest entry kept.
constexpr std::size_t kSenderCapacity = kAuthorisedSenderLength + 1;

// The order of the senders list: without regard to case, then byte for byte.
bool SortsBefore(const std::string& a, const std::string& b) {
    // Ties under CompareNoCase are broken byte for byte, so "Bob" sorts before "bob" because 'B'
    // is below 'b'; this keeps the order strict enough for upper_bound.
    const int order = CompareNoCase(a, b);
    return order < 0 || (order == 0 && a < b);
}

// Returns the index the entry lands at. upper_bound places it after any entry that sorts equal, so
// inserting "Bob" into ["alice", "carol"] gives ["alice", "Bob", "carol"] and returns 1.
int InsertSorted(std::vector<std::string>& senders, const std::string& entry) {
    auto at = std::upper_bound(senders.begin(), senders.end(), entry, SortsBefore);
    return static_cast<int>(senders.insert(at, entry) - senders.begin());
}

// "host:port" into the two fields, split at the first ":".
void SplitServerText(const std::string& text, std::string& host, std::string& port) {
    // With no colon the whole text is the host and the port is empty. "a:b:c" gives host "a" and
    // port "b:c".
    std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

bool IsZeroOrEmpty(const std::string& number) {
    // Covers an empty text as well as "0", so both get the same default in LoadMailboxSettings.
    return ParseDecimal(number) == 0;
}

std::string ReadMmsc(std::string_view key, std::string_view defaultValue = "") {
    // Reads from [MMSC] into the option-sized buffer; defaultValue is returned when the key is
    // missing.
    return ReadProfileString(MmscIniPath(), kMmscSection, key, defaultValue, kOptionCapacity);
}

void WriteFlag(std::string_view key, bool on) {
    // Off passes an empty text, so the key is removed rather than stored as "No".
    WriteOrDeleteProfileString(MmscIniPath(), kMmscSection, key, on ? "Yes" : "");
}

// Walks User1, User2, ... until the fiftieth missing or empty index, handing each present value
// with its key to visit.
template <typename Visit> void WalkSenders(Visit visit) {
    const std::string file = MmscIniPath();
    unsigned misses = 0;
    // The counter is never reset by a found key, so gaps do not end the walk early. With only
    // User1 to User3 set, the walk reads User1 through User53.
    for (unsigned index = 1; misses < kAuthorisedSenderMisses; ++index) {
        std::string key = "User" + FormatUnsigned(index);
        std::string value = ReadProfileString(file, kSendersSection, key, "", kSenderCapacity);
        if (value.empty())
            ++misses;
        else
            visit(key, value);
    }
}

} // namespace

const char* MailboxKey(MailboxKind kind) {
    // Any kind other than Sms maps to the MMS key.
    return kind == MailboxKind::Sms ? "SMSMailbox" : "MMSMailbox";
}

std::string MailboxSectionName(std::string_view address) {
    return kMailboxSectionPrefix + std::string(address);
}

std::string MailboxAddress(MailboxKind kind) {
    return ReadProfileString(MmscIniPath(), kMmscSection, MailboxKey(kind), "", kMailboxAddressCapacity);
}

std::string ReadMailboxValue(MailboxKind kind, std::string_view key, std::string_view defaultValue) {
    // An empty address means the mailbox is not configured: there is no section to read, so the
    // default is returned without opening the file.
    std::string address = MailboxAddress(kind);
    if (address.empty())
        return std::string(defaultValue);
    return ReadProfileString(MmscIniPath(), MailboxSectionName(address), key, defaultValue,
                             kMailboxValueCapacity);
}

void WriteMailboxValue(MailboxKind kind, std::string_view key, const std::optional<std::string>& value) {
    std::string address = MailboxAddress(kind);
    if (address.empty())
        return;
    // An engaged but empty optional still writes the key with an empty value; only std::nullopt
    // deletes it.
    if (value)
        WriteProfileString(MmscIniPath(), MailboxSectionName(address), key, *value);
    else
        DeleteProfileKey(MmscIniPath(), MailboxSectionName(address), key);
}

std::uint16_t DefaultIncomingPort(IncomingMailServer server, bool useTls) {
    // Any server other than Imap is treated as POP3.
    return DefaultMailPort(server == IncomingMailServer::Imap ? MailProtocol::Imap : MailProtocol::Pop3,
                           useTls);
}

std::uint16_t DefaultSmtpPort(bool useTls) {
    return DefaultMailPort(MailProtocol::Smtp, useTls);
}

MailboxSettings LoadMailboxSettings(MailboxKind kind) {
    // server starts as Imap, so an unconfigured mailbox still gets the IMAP default port below.
    MailboxSettings settings;
    const std::string address = MailboxAddress(kind);
    if (!address.empty()) {
        // A section without its EMailAddress key still belongs to the configured address;
        // showing an empty address would remove the whole mailbox on the next OK.
        settings.address = ReadMailboxValue(kind, "EMailAddress", address);
        settings.fullName = ReadMailboxValue(kind, "EMailFullName", "");
        settings.user = ReadMailboxValue(kind, "Username", "");
        settings.password = ReadMailboxValue(kind, "Password", "");
        // POP3 first, then IMAP: when both are stored, IMAP wins.
        std::string pop3 = ReadMailboxValue(kind, "POP3Server", "");
        if (!pop3.empty()) {
            SplitServerText(pop3, settings.incomingHost, settings.incomingPort);
            settings.server = IncomingMailServer::Pop3;
        }
        std::string imap = ReadMailboxValue(kind, "IMAPServer", "");
        if (!imap.empty()) {
            SplitServerText(imap, settings.incomingHost, settings.incomingPort);
            settings.server = IncomingMailServer::Imap;
        }
        // The default "No" makes a missing UseSSL key mean TLS off.
        settings.useTls = IsYes(ReadMailboxValue(kind, "UseSSL", "No"));
        SplitServerText(ReadMailboxValue(kind, "SMTPServer", ""), settings.smtpHost, settings.smtpPort);
        settings.pollInterval = ReadMailboxValue(kind, "PollInterval", "");
    }
    // Applied whether or not the mailbox is configured. A stored "host:0" leaves incomingPort as
    // "0", which is replaced here by the default for the chosen server and TLS setting.
    if (IsZeroOrEmpty(settings.incomingPort))
        settings.incomingPort = FormatUnsigned(DefaultIncomingPort(settings.server, settings.useTls));
    if (IsZeroOrEmpty(settings.smtpPort))
        settings.smtpPort = FormatUnsigned(DefaultSmtpPort(settings.useTls));
    if (IsZeroOrEmpty(settings.pollInterval))
        settings.pollInterval = kDefaultPollInterval;
    return settings;
}

std::string MailServerText(const std::string& host, const std::string& port) {
    // This is the inverse of SplitServerText: host "h" with port "993" gives "h:993", and an empty
    // port gives just "h".
    return port.empty() ? host : host + ":" + port;
}

std::string MailboxAddressProblem(std::string_view address) {
    // The explicit length of 4 keeps the NUL inside the set of characters searched. An empty
    // address finds none of them and is accepted.
    if (address.find_first_of(std::string_view("]\r\n\0", 4)) == std::string_view::npos)
        return {};
    return "The e-mail address must not contain \"]\" or a line break.";
}

std::string StoredMailboxAddress(std::string_view typed) {
    // Only spaces and tabs are trimmed. "  a@b \t" becomes "a@b", and an all-blank text becomes
    // empty.
    std::size_t first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    std::size_t last = typed.find_last_not_of(" \t");
    return std::string(typed.substr(first, last - first + 1));
}

bool SaveMailboxSettings(MailboxKind kind, const std::string& oldAddress, const MailboxSettings& settings) {
    // Validation runs on the trimmed address, the one that is actually stored.
    const std::string address = StoredMailboxAddress(settings.address);
    if (!MailboxAddressProblem(address).empty())
        return false;
    const std::string file = MmscIniPath();
    // Before the password is written, so that it never lies in a file others may read.
    RestrictToGatewayGroup(file);
    // An empty oldAddress means a new mailbox with no old section to remove. A change only in case
    // keeps the old section.
    if (!oldAddress.empty() && !EqualsNoCase(oldAddress, address))
        DeleteProfileSection(file, MailboxSectionName(oldAddress));
    // Must come before the WriteMailboxValue calls, which look the address up through this key. An
    // empty address is written here too, and that makes every write below a no-op.
    WriteProfileString(file, kMmscSection, MailboxKey(kind), address);

    const bool imap = settings.server == IncomingMailServer::Imap;
    const std::string incoming = MailServerText(settings.incomingHost, settings.incomingPort);
    WriteMailboxValue(kind, "EMailAddress", address);
    // These strings convert to engaged optionals, so empty fields are stored as empty values
    // rather than removed.
    WriteMailboxValue(kind, "EMailFullName", settings.fullName);
    WriteMailboxValue(kind, "Username", settings.user);
    WriteMailboxValue(kind, "Password", settings.password);
    WriteMailboxValue(kind, imap ? "IMAPServer" : "POP3Server", incoming);
    // Deleting the other server's key keeps LoadMailboxSettings' IMAP-wins rule from picking up a
    // stale entry.
    WriteMailboxValue(kind, imap ? "POP3Server" : "IMAPServer", std::nullopt);
    WriteMailboxValue(kind, "UseSSL", settings.useTls ? std::optional<std::string>("Yes") : std::nullopt);
    WriteMailboxValue(kind, "SMTPServer", MailServerText(settings.smtpHost, settings.smtpPort));
    // An empty poll interval removes the key, and the next load shows kDefaultPollInterval.
    WriteMailboxValue(kind, "PollInterval",
                      settings.pollInterval.empty() ? std::nullopt
                                                    : std::optional<std::string>(settings.pollInterval));
    return true;
}

std::string MailboxLabelText(MailboxKind kind) {
    // Prefers EMailAddress from the section and falls back to the [MMSC] address, as
    // LoadMailboxSettings does.
    std::string address = ReadMailboxValue(kind, "EMailAddress", MailboxAddress(kind));
    return address.empty() ? "(Not Configured)" : address;
}

void RemoveMailboxSettings(MailboxKind kind) {
    // The address is read first because the section name is built from it; after the key is
    // deleted it could no longer be found.
    std::string address = MailboxAddress(kind);
    if (address.empty())
        return;
    DeleteProfileSection(MmscIniPath(), MailboxSectionName(address));
    DeleteProfileKey(MmscIniPath(), kMmscSection, MailboxKey(kind));
}

EmailOptions LoadEmailOptions() {
    EmailOptions options;
    // A missing key reads as "1". Any count that parses to 0 is shown as "1", while "3" stays "3".
    unsigned long count = ParseDecimal(ReadMmsc("SMSPerEMail", "1"));
    options.smsPerEmail = FormatUnsigned(count == 0 ? 1 : count);
    options.useMms = IsYes(ReadMmsc("SMSEMailUseMMS", "No"));
    options.forceMms = IsYes(ReadMmsc("SMSEMailForceMMS", "No"));
    options.trackSender = IsYes(ReadMmsc("SMSEMailTrackSender", "No"));
    // The receipt flag is read only while sender tracking is on; otherwise it is false whatever is
    // stored.
    options.receiptRequested = options.trackSender && IsYes(ReadMmsc("SMSEMailReceiptRequested", "No"));
    options.smsTemplate = ReadMmsc("SMSEMailTemplate", kDefaultSmsEmailTemplate);
    return options;
}

void SaveEmailOptions(const EmailOptions& options) {
    const std::string file = MmscIniPath();
    // SMSEMail follows whether the SMS mailbox address is currently set, not any field of options.
    WriteProfileString(file, kMmscSection, "SMSEMail",
                       MailboxAddress(MailboxKind::Sms).empty() ? "No" : "Yes");
    unsigned long count = ParseDecimal(options.smsPerEmail);
    WriteProfileString(file, kMmscSection, "SMSPerEMail", FormatUnsigned(count == 0 ? 1 : count));
    WriteFlag("SMSEMailTrackSender", options.trackSender);
    // Tracking turns ReceiveSMS on in the SMS gateway file. Nothing here ever turns it off.
    if (options.trackSender)
        WriteProfileString(SmsIniPath(), "SMSGW", "ReceiveSMS", "Yes");
    WriteFlag("SMSEMailReceiptRequested", options.trackSender && options.receiptRequested);
    WriteFlag("SMSEMailUseMMS", options.useMms);
    WriteFlag("SMSEMailForceMMS", options.forceMms);
    // The template is compared without regard to case, so a differently cased default is also
    // removed.
    if (options.smsTemplate.empty() || EqualsNoCase(options.smsTemplate, kDefaultSmsEmailTemplate))
        DeleteProfileKey(file, kMmscSection, "SMSEMailTemplate");
    else
        WriteProfileString(file, kMmscSection, "SMSEMailTemplate", options.smsTemplate);
}

std::string_view SenderIdentity(std::string_view entry) {
    // With no comma, the whole entry is the identity: "a@b,note" gives "a@b", and "a@b" gives
    // "a@b".
    return entry.substr(0, entry.find(','));
}

std::vector<std::string> LoadAuthorisedSenders() {
    std::vector<std::string> senders;
    // Keys are ignored; the result is sorted whatever order the entries were stored in.
    WalkSenders([&](const std::string&, const std::string& value) { InsertSorted(senders, value); });
    return senders;
}

void SaveAuthorisedSenders(const std::vector<std::string>& senders) {
    const std::string file = MmscIniPath();
    std::vector<std::string> stale;
    // Keys are collected first and deleted afterwards, so the walk does not read the file while
    // keys are being removed.
    WalkSenders([&](const std::string& key, const std::string&) { stale.push_back(key); });
    for (const std::string& key : stale)
        DeleteProfileKey(file, kSendersSection, key);
    // Renumbering starts at User1. If User1 and User3 were stored and the new list has two
    // entries, both old keys are deleted and User1 and User2 are written.
    unsigned index = 0;
    for (const std::string& sender : senders)
        WriteProfileString(file, kSendersSection, "User" + FormatUnsigned(++index), sender);
}

int AddAuthorisedSender(std::vector<std::string>& senders, const std::string& entry) {
    if (entry.empty())
        return -1;
    std::string_view identity = SenderIdentity(entry);
    // The old entries are matched on identity, ignoring case. Adding "A@X,new" to ["a@x,old"]
    // removes the old entry, and the new one takes its own sorted position.
    std::erase_if(senders, [&](const std::string& s) { return EqualsNoCase(SenderIdentity(s), identity); });
    return InsertSorted(senders, entry);
}

int RemoveAuthorisedSender(std::vector<std::string>& senders, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= senders.size())
        return -1;
    senders.erase(senders.begin() + index);
    if (senders.empty())
        return -1;
    // Removing index 2 from three entries returns 1. Removing index 0 returns 0, which is the
    // entry that moved up into that place.
    return index > 0 ? index - 1 : 0;
}

} // namespace tarv
