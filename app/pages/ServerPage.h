#pragma once
// The server page: the services' listening ports, their state and the one service button.

#include "platform/ui/PropertySheet.h"

#include <memory>

class QTimer;

namespace Ui {
class DIALOG_SERVER;
}

namespace tarv {

inline constexpr int kServerStatusRefreshMs = 1000;

class ServerPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ServerPage(QWidget* parent = nullptr);
    ~ServerPage() override;

    // The controls of template DIALOG_SERVER.
    Ui::DIALOG_SERVER& Form() { return *ui_; }

    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    ui::WizardMove OnWizardNext() override;

    // Shows whether the services run and what the service button does, as each timer tick does.
    void RefreshStatus();
    QTimer* RefreshTimer() const { return timer_; }

  private:
    void Save();
    void OnEdited();
    void OnEnableClicked();
    void EnablePortEdits();
    void OnServiceButton();

    std::unique_ptr<Ui::DIALOG_SERVER> ui_;
    QTimer* timer_ = nullptr;
    bool loading_ = false;
};

} // namespace tarv
