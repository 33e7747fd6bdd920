#pragma once
// The program icon, shown by both sheets and every dialog.

#include <QIcon>

namespace tarv::ui {

// Where the program icon lives among the program's resources.
inline constexpr char kProgramIconResource[] = ":/tarvsms/tarvsms.png";

// Loads the program icon from the program's resources; false when it cannot be loaded, and the
// program then goes on without an icon.
bool LoadProgramIcon(const QString& resource = QString::fromLatin1(kProgramIconResource));

// The icon LoadProgramIcon loaded, or an empty icon.
QIcon ProgramIcon();

} // namespace tarv::ui
