#pragma once
// The e-mail page: the SMS mailbox, authorised senders and e-mail to SMS options.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_EMAIL;
}

namespace tarv {

class EmailPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit EmailPage(QWidget* parent = nullptr);
    ~EmailPage() override;

    // The controls of template DIALOG_EMAIL.
    Ui::DIALOG_EMAIL& Form() { return *ui_; }

    void OnInitDialog() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    long OnQuerySiblings(long wParam, long lParam) override;

    // True while the page holds edits not yet applied.
    bool Changed() const { return changed_; }

  private:
    void MarkChanged();
    void OnCheckClicked();
    void FollowReplyRouting();
    void ShowMailboxLabel();
    void OnSmsMailbox();
    void OnAuthorisedSenders();

    std::unique_ptr<Ui::DIALOG_EMAIL> ui_;
    bool initialised_ = false;
    bool changed_ = false;
};

} // namespace tarv
