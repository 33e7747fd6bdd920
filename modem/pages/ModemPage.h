#pragma once
// The modem page: how the gateway uses its modem for SMS and MMS, in both sheets. The settings
// themselves (loading, saving, rules, the connection test) are modem/ModemSettings; the page binds
// them to its controls.

#include "modem/ModemSettings.h"
#include "platform/ui/PropertySheet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class DIALOG_MODEM;
}

namespace tarv {

class ModemPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ModemPage(QWidget* parent = nullptr);
    ~ModemPage() override;

    // The controls of template DIALOG_MODEM.
    Ui::DIALOG_MODEM& Form() { return *ui_; }

    // What the page reaches beyond the INI files (tests hand in their own): the phone query and
    // the VASP accounts, the connection test's child, the operator chooser.
    static ModemSettingsHooks& SettingsHooks();
    static ConnectionTestHooks& TestHooks();
    static std::function<bool(QWidget* owner, OperatorSettings& chosen)>& ChooserHook();

    // The values the controls hold.
    ModemSettings Gather() const;
    // Reloads from the files (what becoming active does).
    void Reload();

    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    ui::WizardMove OnWizardNext() override;
    long OnQuerySiblings(long wParam, long lParam) override;

  private:
    void Show(const ModemSettings& settings);
    void ApplyRules();
    void MarkChanged();
    void OnMmsFieldEdited();
    bool TestConnection();
    void LookupOperatorSettings();
    void ChangeModem();
    // "Please select a modem", then the Change Modem question.
    void AskForModem();
    // The not-tested question: false for Cancel.
    bool AskToTestFirst();
    bool Save();

    std::unique_ptr<Ui::DIALOG_MODEM> ui_;
    std::vector<std::string> connections_;
    bool loading_ = false;
    bool changed_ = false;
};

} // namespace tarv
