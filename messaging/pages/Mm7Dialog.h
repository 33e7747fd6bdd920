#pragma once
// The MM7/PHP receiver dialog (template DIALOG_MM7, "Configure MM7 or PHP Receiver"): where the
// gateway hands received MMS on. OK saves only after the server named in the URL was reached.
// The receive page opens it with RunMm7Dialog.

#include "messaging/Mm7Settings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DIALOG_MM7;
}

namespace tarv {

class Mm7Dialog : public QDialog {
    Q_OBJECT

  public:
    explicit Mm7Dialog(QWidget* parent = nullptr);
    ~Mm7Dialog() override;

    // The controls of template DIALOG_MM7.
    Ui::DIALOG_MM7& Form() { return *ui_; }

    // What the reach test runs with (tests hand it another TLS binding).
    void SetReachEnvironment(const Mm7ReachEnvironment& environment) { environment_ = environment; }

  private:
    void ApplyVisibility();
    void OnOk();
    Mm7Settings Settings() const;

    std::unique_ptr<Ui::DIALOG_MM7> ui_;
    Mm7ReachEnvironment environment_;
};

// Opens the dialog modally: 1 after saving, 0 on Cancel.
int RunMm7Dialog(QWidget* parent);

} // namespace tarv
