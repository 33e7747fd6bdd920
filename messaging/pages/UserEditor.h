#pragma once
// The account editor (template DIALOG_USERINFO, caption "Edit User"): edits one UserRecord, the
// account's routing key and its MM7/EAIF account.

#include "libs/acct/UserFile.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DIALOG_USERINFO;
}

namespace tarv {

class UserEditorDialog : public QDialog {
    Q_OBJECT

  public:
    // Shows record; on OK the record is replaced by the edited one. handle serves the check for
    // a name another account already has.
    UserEditorDialog(QWidget* owner, UserRecord& record, UserFileHandle handle);
    ~UserEditorDialog() override;

    Ui::DIALOG_USERINFO& Form() { return *ui_; }

    // OK: checks and saves; the editor stays open on a refused field.
    void accept() override;

  private:
    void UpdateWebLoginControls();
    void UpdateRecipientControls();

    std::unique_ptr<Ui::DIALOG_USERINFO> ui_;
    UserRecord& record_;
    UserFileHandle handle_;
    std::string openedName_;
};

// Modal: 1 on OK (record edited in place), 0 on Cancel.
int UserEditor(QWidget* owner, UserRecord& record, UserFileHandle handle);

// An editor, not shown, on a copy of the user file's first account (an empty record when there
// is none), for pictures of the console. Its OK changes nothing but that copy's stores.
UserEditorDialog* MakeSampleUserEditor();

} // namespace tarv
