#pragma once
// The authorised senders dialog (template AUTHEMAILSMS_DIALOG): who may send e-mail that the
// gateway turns into SMS or MMS. The list is written when OK is pressed.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class AUTHEMAILSMS_DIALOG;
}

namespace tarv {

class AuthorisedSendersDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AuthorisedSendersDialog(QWidget* parent = nullptr);
    ~AuthorisedSendersDialog() override;

    // The controls of template AUTHEMAILSMS_DIALOG.
    Ui::AUTHEMAILSMS_DIALOG& Form() { return *ui_; }

  private:
    void OnAdd();
    void OnRemove();
    void OnOk();
    void ShowList(int selected);

    std::unique_ptr<Ui::AUTHEMAILSMS_DIALOG> ui_;
    std::vector<std::string> senders_; // as the list shows them
};

// Opens the dialog modally: 1 when the list was saved, 0 on Cancel.
int RunAuthorisedSendersDialog(QWidget* parent);

} // namespace tarv
