#pragma once
// The operator-settings chooser: the operator picks a country and an operator (typing part of a
// name narrows the list) and one of its MMS access points; the dialog hands back APN, login,
// password, MMS proxy and MMS server URL.

#include "libs/acct/chooser/OperatorDatabase.h"

#include <QDialog>
#include <cstddef>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace tarv {

// The size of each output buffer of ChooseOperatorSettings.
inline constexpr std::size_t kOperatorFieldSize = 104;

// Where the chooser reads the database (tests point it elsewhere); empty restores the default.
void SetOperatorDatabasePath(const std::string& path);
std::string OperatorDatabasePath();

class OperatorChooserDialog : public QDialog {
    Q_OBJECT

  public:
    explicit OperatorChooserDialog(OperatorDatabase database, QWidget* parent = nullptr);

    // The list rows: the MMS access points of the providers that pass the filter, and providers
    // without any as rows of their own.
    QComboBox* CountryCombo() const { return country_; }
    QLineEdit* SearchEdit() const { return search_; }
    QListWidget* OperatorList() const { return list_; }
    QLabel* StatusLabel() const { return status_; }
    // The entry picked with OK.
    const OperatorMmsApn& Chosen() const { return chosen_; }

    void accept() override;

  private:
    void Refill();

    OperatorDatabase database_;
    QComboBox* country_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    OperatorMmsApn chosen_;
};

// Shows the chooser owned by owner (a QWidget*, may be null). Non-zero only when an entry was
// picked; the five buffers (kOperatorFieldSize bytes each) then hold its values, cut to fit. A
// missing or unreadable database is said in a message box and gives 0.
int ChooseOperatorSettings(void* owner, char* apn, char* login, char* password, char* proxy, char* url);

} // namespace tarv
