#pragma once
// The 2-way page: what the gateway does with received SMS and MMS, the keyword list, and local
// PHP processing.

#include "messaging/ReceiveSettings.h"
#include "platform/ui/PropertySheet.h"

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class DIALOG_RECV;
}

namespace tarv {

class ReceivePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ReceivePage(QWidget* parent = nullptr);
    ~ReceivePage() override;

    // The controls of template DIALOG_RECV.
    Ui::DIALOG_RECV& Form() { return *ui_; }

    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    long OnQuerySiblings(long wParam, long lParam) override;

    // True while the page holds edits not yet applied.
    bool Changed() const { return changed_; }

    // The two "View" buttons open the received-SMS (mms false) and received-MMS windows; tests
    // replace the modal windows with an opener of their own.
    using ReceivedViewerOpener = std::function<void(bool mms, QWidget* owner)>;
    static void SetReceivedViewerOpener(ReceivedViewerOpener opener); // empty: the queue windows

    // The keyword editor the Add and Edit buttons run (tests replace the modal dialog): 1 after
    // saving with the saved identifier in *identifier, else 0.
    using KeywordEditorRunner = std::function<int(QWidget* parent, std::string* identifier)>;
    static void SetKeywordEditorRunner(KeywordEditorRunner runner); // empty: the real editor

  private:
    ReceiveSettings Current() const;
    void Show(const ReceiveSettings& settings);
    void ApplyEnabling();
    void OpenViewer(bool mms);
    void MarkChanged();
    void OnChoiceClicked();
    void RebuildKeywords();
    void SelectIdentifier(const std::string& identifier);
    std::string SelectedIdentifier() const;
    void OnAddKeyword();
    void OnEditKeyword();
    void OnRemoveKeyword();
    void OnPhpClicked();
    void AddMissingUsers();

    std::unique_ptr<Ui::DIALOG_RECV> ui_;
    bool loading_ = true;
    bool changed_ = false;
};

} // namespace tarv
