#pragma once
// The wizard's Select Modem page: a listed modem, a network modem found by discovery, or one
// given by address and port. Next tests the choice and stores it (modem/ModemSelection).

#include "modem/ModemSelection.h"
#include "platform/ui/PropertySheet.h"

#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace Ui {
class DIALOG_WIZADDMODEM;
}

namespace tarv {

class DiscoveryThread;
struct NetModemEnvironment;

class SelectModemPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit SelectModemPage(QWidget* parent = nullptr);
    ~SelectModemPage() override;

    // The controls of template DIALOG_WIZADDMODEM.
    Ui::DIALOG_WIZADDMODEM& Form() { return *ui_; }

    // What Next reaches (tests hand in their own), and the discovery's environment (tests give a
    // private namespace's or one without interfaces). Set before the page is created.
    static SelectModemHooks& Hooks();
    static std::unique_ptr<NetModemEnvironment>& DiscoveryEnvironment();
    // The listed modems' by-id directory (tests point it at a fixture).
    static std::string& ByIdDirectory();

    // Adds the network modems the discovery found so far (the one-second timer).
    void AddNetworkModems();
    // Rebuilds the list, keeping the selection (the window was activated).
    void Rebuild();
    DiscoveryThread* Discovery() const { return discovery_.get(); }

    void OnSetActive() override;
    ui::WizardMove OnWizardNext() override;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void FillListedModems();
    std::vector<std::string> Entries() const;
    // Makes a listed entry the current one and puts it in the edit; nothing when it is not listed.
    void Select(const QString& text);

    std::unique_ptr<Ui::DIALOG_WIZADDMODEM> ui_;
    std::unique_ptr<DiscoveryThread> discovery_;
    QTimer* timer_ = nullptr;
};

} // namespace tarv
