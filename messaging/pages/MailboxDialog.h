#pragma once
// The mailbox dialog (template EDIT_MAILBOX): address, logins and servers of the SMS or the MMS
// mailbox. OK saves only after the login tests passed against the servers typed in; Remove
// removes the mailbox's settings.

#include "messaging/EmailSettings.h"
#include "messaging/MailLoginTester.h"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class EDIT_MAILBOX;
}

namespace tarv {

class MailboxDialog : public QDialog {
    Q_OBJECT

  public:
    explicit MailboxDialog(MailboxKind kind, QWidget* parent = nullptr);
    ~MailboxDialog() override;

    // The controls of template EDIT_MAILBOX.
    Ui::EDIT_MAILBOX& Form() { return *ui_; }

    // What the login tests run with (tests shorten the protocol second).
    void SetMailTestEnvironment(const MailTestEnvironment& environment) { environment_ = environment; }

  private:
    void OnOk();
    void OnRemove();
    void OnServerTypeClicked();
    void OnTlsClicked();
    bool Require(QLineEdit* field);
    void Refuse(QLineEdit* field, const std::string& text);
    IncomingMailServer ChosenServer() const;
    MailboxSettings Settings() const;

    std::unique_ptr<Ui::EDIT_MAILBOX> ui_;
    MailboxKind kind_;
    std::string oldAddress_;
    MailTestEnvironment environment_;
};

// Opens the dialog modally: 1 when settings were saved or removed, 0 on Cancel.
int RunMailboxDialog(QWidget* parent, MailboxKind kind);

} // namespace tarv
