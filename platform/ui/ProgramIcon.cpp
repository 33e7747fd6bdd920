#include "platform/ui/ProgramIcon.h"

#include <QPixmap>

// The resources live in a static library; naming their initialiser keeps them linked in.
static void InitialiseProgramResources() {
    Q_INIT_RESOURCE(tarvsms);
}

namespace tarv::ui {
namespace {

QIcon& LoadedIcon() {
    static QIcon icon;
    return icon;
}

} // namespace

bool LoadProgramIcon(const QString& resource) {
    InitialiseProgramResources();
    QPixmap pixmap(resource);
    if (pixmap.isNull()) {
        LoadedIcon() = QIcon();
        return false;
    }
    LoadedIcon() = QIcon(pixmap);
    return true;
}

QIcon ProgramIcon() {
    return LoadedIcon();
}

} // namespace tarv::ui
