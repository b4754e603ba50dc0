#include "ui/editor_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "ui/main_dialog.h"

int EditorApp::run(QApplication&, const std::string& projectPath) {
    // Names only: nothing is ever stored under them.
    QCoreApplication::setOrganizationName(QStringLiteral("本機 AppWizard 所產生的應用程式"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV"));

    MainDialog dialog;
    dialog.ensureCreated();
    if (!projectPath.empty()) {
        const std::string absolute = QFileInfo(QString::fromStdString(projectPath)).absoluteFilePath().toStdString();
        QTimer::singleShot(0, &dialog, [&dialog, absolute] { dialog.openProjectFile(absolute); });
    }
    dialog.runModal();
    return 0;
}
