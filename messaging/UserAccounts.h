#pragma once
// The gateway's user accounts as the users page and the account editor handle them: what the
// editor shows for a record and makes of its fields, and the stores an account change reaches
// (the user file, the MM7/EAIF store, SMSGW.INI [Inbound SMS Routing] and the account's
// directory under USERS/). No window here; the pages only move the values in and out.

#include "libs/acct/UserFile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv {

inline constexpr const char kInboundRoutingSection[] = "Inbound SMS Routing";
inline constexpr std::size_t kRoutingValueCapacity = 32768;

// The entries of the editor's web menu list, in order; position p stands for code 176 + p.
inline constexpr const char* kWebMenuEntries[] = {"All Options Enabled", "Text SMS Only"};
inline constexpr int kWebMenuEntryCount = 2;
inline constexpr int kNoWebMenuEntry = -1;

// Longest texts the editor's fields take (the record slots less their terminator), in bytes.
inline constexpr std::size_t kUserNameMaxBytes = kUserNameSlot - 1;
inline constexpr std::size_t kPasswordMaxBytes = kPasswordSlot - 1;
inline constexpr std::size_t kFullNameMaxBytes = kFullNameSlot - 1;
inline constexpr std::size_t kAllowedIpMaxBytes = kAllowedIpSlot - 1;

// The editor's controls as values.
struct UserEditorFields {
    std::string userName;
    std::string password;
    std::string fullName;
    bool webLogin = true;
    int webMenuPosition = 0; // kNoWebMenuEntry when nothing is selected
    bool adminAccess = false;
    bool smppLogin = false;
    bool acceptReceived = false;
    std::string recipients;
    bool mm7Login = false;
    std::string allowedIp;
};

// What the editor shows when it opens on a record, and whether the recipient label and field
// start enabled (only with SMPP login and a stored routing value).
struct UserEditorOpening {
    UserEditorFields fields;
    bool recipientsEnabled = false;
};
UserEditorOpening LoadUserEditor(const UserRecord& record);

// Which field an editor check refers to, for the focus.
enum class UserEditorField { None, UserName, Password, FullName, AllowedIp };

struct UserEditorCheck {
    std::string message; // empty when the fields may be saved
    UserEditorField field = UserEditorField::None;
};

// The checks of OK, in order: a name is required; it must be usable as a directory name and fit
// its slot; the texts must fit theirs; an account that accepts routed messages needs a name that
// can be an INI key; a name that differs (ignoring case) from openedName must
// not be taken by another account in the user file.
UserEditorCheck CheckUserEditor(const UserEditorFields& fields, std::string_view openedName,
                                UserFileHandle handle);

// The record the fields make: zero-filled, with every field the editor owns.
UserRecord BuildUserRecord(const UserEditorFields& fields);

// The routing key of the account (deleted unless messages are accepted and recipients given)
// and its MM7/EAIF account (filled over the existing one, or removed).
void SaveUserSideStores(const UserEditorFields& fields);

// <program-data>USERS/<name>.
std::string UserDirectory(std::string_view name);

// Stores an edited account. When the name changed other than in case, the account of the old
// name goes, with its USERS directory moved to the new name and its routing key removed.
void StoreEditedUser(UserFileHandle handle, const UserRecord& before, const UserRecord& after);

// Removes an account: the record, its USERS directory with all its content and its routing key.
// The directory is left alone when the stored name could reach outside USERS.
void DeleteUserAccount(UserFileHandle handle, const UserRecord& record);

// The question asked before deleting count accounts (count > 0).
std::string DeleteUsersQuestion(unsigned count);

// SMSGW.INI [SMSGW] WebAuth (default "Yes").
bool ReadWebAuth();
void WriteWebAuth(bool required);

} // namespace tarv
