#pragma once
// The MMS details window: one received MMS, its header file as text and its content objects,
// each opened with View (or a double click) in the text editor or with the opener.

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DIALOG_MMSVIEW;
}

namespace tarv {

// The message shown when a header's content location would lead out of the received MMS store.
inline constexpr const char kContentOutsideStore[] =
    "This content object is not opened: its location lies outside the received MMS directory.";

class MmsDetailsDialog : public QDialog {
    Q_OBJECT

  public:
    // headerPath: the full path of the header file; storeDirectory (ending in "/"): the received
    // MMS store the content locations are relative to.
    MmsDetailsDialog(std::string headerPath, std::string storeDirectory, QWidget* parent = nullptr);
    ~MmsDetailsDialog() override;

    // The controls of template DIALOG_MMSVIEW.
    Ui::DIALOG_MMSVIEW& Form() { return *ui_; }

    // View of the selected item, as the "View" button and a double click run it.
    void View();

  private:
    std::unique_ptr<Ui::DIALOG_MMSVIEW> ui_;
    std::string headerPath_;
    std::string storeDirectory_;
};

} // namespace tarv
