#pragma once
// The keyword editor (template DIALOG_EDIT_KW, "2-Way Keyword Processor"): one keyword of the
// 2-way table with its actions. OK checks the fields and saves the keyword's section at once.

#include "messaging/KeywordTable.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace Ui {
class DIALOG_EDIT_KW;
}

namespace tarv {

class KeywordEditor : public QDialog {
    Q_OBJECT

  public:
    // identifier: the keyword to edit, empty for a new one.
    explicit KeywordEditor(std::string identifier, QWidget* parent = nullptr);
    ~KeywordEditor() override;

    // The controls of template DIALOG_EDIT_KW.
    Ui::DIALOG_EDIT_KW& Form() { return *ui_; }

    // The identifier after OK (the opened one until then).
    const std::string& Identifier() const { return identifier_; }

    // How "Browse" asks for an image: the chosen path, or empty. Tests replace the file dialog.
    using ImageChooser = std::function<QString(QWidget* parent, const QString& directory)>;
    static void SetImageChooser(ImageChooser chooser); // empty: the file dialog

  private:
    void FollowField(QWidget* field);
    void OnBrowse();
    void OnOk();
    KeywordEditorFields Fields() const;

    std::unique_ptr<Ui::DIALOG_EDIT_KW> ui_;
    std::string identifier_;
    bool loading_ = true;
};

// Opens the editor modally on identifier (empty for a new keyword): 1 after saving, with the
// saved identifier in identifier; 0 on Cancel or without an identifier.
int RunKeywordEditor(QWidget* parent, std::string* identifier);

} // namespace tarv
