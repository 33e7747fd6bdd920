#pragma once
// The server page: the services' listening ports, their state and the one service button.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_SERVER;
}

namespace tarv {

class ServerPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ServerPage(QWidget* parent = nullptr);
    ~ServerPage() override;

    // The controls of template DIALOG_SERVER.
    Ui::DIALOG_SERVER& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_SERVER> ui_;
};

} // namespace tarv
