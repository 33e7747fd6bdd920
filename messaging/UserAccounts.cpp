/*
 * Converts user-file records into the account editor's field values and back, checks edited
 * fields, and keeps the account's other stores in step. Those stores are the [Inbound SMS Routing]
 * key named after the user, the MM7/EAIF account and the USERS directory. CheckUserEditor must
 * pass before BuildUserRecord and SaveUserSideStores run, because the MM7 copy relies on its
 * length checks. StoreEditedUser and DeleteUserAccount handle the user-file record together with
 * its directory and routing key, removing the routing key under the old name on a rename.
 */
#include "messaging/UserAccounts.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "libs/vasp/VaspLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarv {
namespace {

constexpr std::size_t kWebAuthCapacity = 16;

std::string TooLongMessage(const char* field, std::size_t maxBytes) {
    char text[160];
    // snprintf cuts the message to the buffer; the field names passed in are short fixed texts.
    std::snprintf(text, sizeof text, "\"%s\" is too long: at most %zu bytes.", field, maxBytes);
    return text;
}

// The routing is stored under the user name as an INI key, which cannot hold "=" nor begin with
// a section or comment mark, and loses blanks at its ends; such a key would be refused or read
// back under another name.
bool CanBeRoutingKey(std::string_view name) {
    // Needs a non-empty name for front() and back(); CheckUserEditor calls this only after its
    // empty-name check.
    return name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != ' ' && name.front() != '\t' && name.back() != ' ' && name.back() != '\t';
}

void DeleteRoutingKey(std::string_view name) {
    DeleteProfileKey(SmsIniPath(), kInboundRoutingSection, name);
}

} // namespace

UserEditorOpening LoadUserEditor(const UserRecord& record) {
    UserEditorOpening opening;
    UserEditorFields& f = opening.fields;
    f.userName = RecordUserName(record);
    f.password = RecordText(record, kPasswordOffset, kPasswordSlot);
    f.fullName = RecordText(record, kFullNameOffset, kFullNameSlot);
    // The record stores the web login inverted: a zero byte means login is allowed.
    f.webLogin = record.bytes[kWebLoginDisabledOffset] == 0;
    f.smppLogin = record.bytes[kSmppLoginOffset] != 0;
    f.acceptReceived = record.bytes[kAcceptReceivedOffset] != 0;
    // MM7 login is shown as on when the VASP store holds an account of this name; an empty name
    // skips the lookup.
    f.mm7Login = !f.userName.empty() && VASPFindUserRecord(f.userName.c_str(), nullptr) != 0;
    // The routing value is consulted only for SMPP accounts. A stored value ticks acceptReceived
    // even when the record byte is zero.
    if (f.smppLogin && !f.userName.empty()) {
        std::string routed =
            ReadProfileString(SmsIniPath(), kInboundRoutingSection, f.userName, "", kRoutingValueCapacity);
        if (!routed.empty()) {
            f.acceptReceived = true;
            f.recipients = routed;
            opening.recipientsEnabled = true;
        }
    }
    f.allowedIp = RecordText(record, kAllowedIpOffset, kAllowedIpSlot);
    std::uint8_t menu = record.bytes[kWebMenuOffset];
    // The text-only code maps to list position 1. Codes above it up to kWebMenuLastCode have no
    // list entry. Every other code, the all-options code included, maps to position 0.
    if (menu == kWebMenuTextSmsOnly)
        f.webMenuPosition = 1;
    else if (menu > kWebMenuTextSmsOnly && menu <= kWebMenuLastCode)
        f.webMenuPosition = kNoWebMenuEntry; // codes the list has no entry for
    else
        f.webMenuPosition = 0;
    // Admin access is shown only alongside web login, as BuildUserRecord stores it.
    f.adminAccess = f.webLogin && record.bytes[kAdminAccessOffset] == kAdminAccessCode;
    return opening;
}

UserEditorCheck CheckUserEditor(const UserEditorFields& fields, std::string_view openedName,
                                UserFileHandle handle) {
    // The checks run in order and the first failure is returned, with the field to focus.
    if (fields.userName.empty())
        return {"Field is required!", UserEditorField::UserName};
    if (fields.userName.size() > kUserNameMaxBytes)
        return {TooLongMessage("User Name", kUserNameMaxBytes), UserEditorField::UserName};
    if (!IsValidUserName(fields.userName))
        return {"A user name cannot be \".\" or \"..\" and cannot hold \"/\" or control characters.",
                UserEditorField::UserName};
    // An embedded NUL is refused under the same message as an overlong text, because the slot's
    // text ends at its first terminator.
    if (fields.password.size() > kPasswordMaxBytes || fields.password.find('\0') != std::string::npos)
        return {TooLongMessage("Password", kPasswordMaxBytes), UserEditorField::Password};
    if (fields.fullName.size() > kFullNameMaxBytes || fields.fullName.find('\0') != std::string::npos)
        return {TooLongMessage("Full Name", kFullNameMaxBytes), UserEditorField::FullName};
    if (fields.allowedIp.size() > kAllowedIpMaxBytes || fields.allowedIp.find('\0') != std::string::npos)
        return {TooLongMessage("Restrict to IP Address(es)", kAllowedIpMaxBytes), UserEditorField::AllowedIp};
    // The test uses the same condition under which SaveUserSideStores writes the routing key.
    if (fields.acceptReceived && !fields.recipients.empty() && !CanBeRoutingKey(fields.userName))
        return {"A user who accepts received messages cannot have a name holding \"=\", beginning with \"[\" "
                "or \";\", or beginning or ending with a blank.",
                UserEditorField::UserName};
    // A name equal to openedName apart from case skips the lookup, so renaming only in case is
    // allowed. The lookup is used only for its truth value.
    if (!EqualsNoCase(fields.userName, openedName) &&
        SMSFindUserRecord(handle, fields.userName.c_str(), nullptr)) {
        char text[128];
        std::snprintf(text, sizeof text, "User %s is already defined.", fields.userName.c_str());
        return {text, UserEditorField::UserName};
    }
    return {};
}

UserRecord BuildUserRecord(const UserEditorFields& fields) {
    UserRecord record{};
    SetRecordText(record, kUserNameOffset, kUserNameSlot, fields.userName);
    SetRecordText(record, kPasswordOffset, kPasswordSlot, fields.password);
    SetRecordText(record, kFullNameOffset, kFullNameSlot, fields.fullName);
    record.bytes[kWebLoginDisabledOffset] = fields.webLogin ? 0 : 1;
    record.bytes[kSmppLoginOffset] = fields.smppLogin ? 1 : 0;
    SetRecordText(record, kAllowedIpOffset, kAllowedIpSlot, fields.allowedIp);
    // kNoWebMenuEntry is clamped to 0, so a code with no list entry is saved as the all-options
    // code. Position 1 is saved as kWebMenuAllOptions + 1.
    int position = fields.webMenuPosition < 0 ? 0 : fields.webMenuPosition;
    record.bytes[kWebMenuOffset] = static_cast<std::uint8_t>(kWebMenuAllOptions + position);
    record.bytes[kAdminAccessOffset] = fields.webLogin && fields.adminAccess ? kAdminAccessCode : 0;
    record.bytes[kAcceptReceivedOffset] = fields.acceptReceived ? 1 : 0;
    return record;
}

void SaveUserSideStores(const UserEditorFields& fields) {
    // Unticking acceptReceived or clearing the recipients removes the key, so no stale routing
    // remains.
    if (fields.acceptReceived && !fields.recipients.empty())
        WriteProfileString(SmsIniPath(), kInboundRoutingSection, fields.userName, fields.recipients);
    else
        DeleteRoutingKey(fields.userName);

    if (fields.mm7Login) {
        Mm7AccountRecord account{};
        // The existing account is read first so that bytes not set below keep their stored values.
        VASPFindUserRecord(fields.userName.c_str(), &account);
        auto put = [&account](std::size_t offset, std::size_t slot, std::string_view text) {
            std::memset(account.bytes + offset, 0, slot);
            // put zeroes the whole slot and copies at most slot - 1 bytes, so the last byte always
            // stays a terminator.
            std::memcpy(account.bytes + offset, text.data(), std::min(text.size(), slot - 1));
        };
        // The fields were checked against the user record's slots, which these equal.
        put(kMm7NameOffset, kMm7NameSlot, fields.userName);
        put(kMm7PasswordOffset, kMm7PasswordSlot, fields.password);
        put(kMm7FullNameOffset, kMm7FullNameSlot, fields.fullName);
        account.bytes[kMm7EnabledOffset] = 1;
        account.bytes[kMm7Flag204Offset] = 0;
        account.bytes[kMm7Flag205Offset] = 1;
        account.bytes[kMm7Flag206Offset] = 1;
        put(kMm7AllowedIpOffset, kMm7AllowedIpSlot, fields.allowedIp);
        VASPAddUser(&account);
    } else {
        // Unticking MM7 login removes the account from the VASP store.
        VASPDeleteUser(fields.userName.c_str());
    }
}

std::string UserDirectory(std::string_view name) {
    // The name is not checked here; callers check IsValidUserName before touching the file system
    // with it.
    return GetProgramDataDirectory() + "USERS/" + std::string(name);
}

void StoreEditedUser(UserFileHandle handle, const UserRecord& before, const UserRecord& after) {
    std::string oldName = RecordUserName(before);
    std::string newName = RecordUserName(after);
    // A rename only in case keeps the directory and routing key untouched, and SMSAddUser below
    // stores the record either way.
    if (!EqualsNoCase(oldName, newName)) {
        SMSDeleteUser(handle, oldName.c_str());
        // A failed move is no error: the account may have no directory yet.
        if (IsValidUserName(oldName) && IsValidUserName(newName))
            (void)std::rename(UserDirectory(oldName).c_str(), UserDirectory(newName).c_str());
        // Only the old name's key is removed; SaveUserSideStores writes the key under the new
        // name.
        DeleteRoutingKey(oldName);
    }
    SMSAddUser(handle, &after);
}

void DeleteUserAccount(UserFileHandle handle, const UserRecord& record) {
    std::string name = RecordUserName(record);
    SMSDeleteUser(handle, name.c_str());
    if (IsValidUserName(name))
        DeleteTree(UserDirectory(name));
    DeleteRoutingKey(name);
}

std::string DeleteUsersQuestion(unsigned count) {
    // One account gives the singular question; any other count is formatted into the plural one.
    if (count == 1)
        return "Delete User?";
    char text[64];
    std::snprintf(text, sizeof text, "Delete %u users?", count);
    return text;
}

bool ReadWebAuth() {
    // A missing key reads as "Yes", so web authentication is required unless it is switched off.
    return IsYes(ReadProfileString(SmsIniPath(), "SMSGW", "WebAuth", "Yes", kWebAuthCapacity));
}

void WriteWebAuth(bool required) {
    WriteProfileString(SmsIniPath(), "SMSGW", "WebAuth", required ? "Yes" : "No");
}

} // namespace tarv
