#include "ui/editor_app.h"

#include <QApplication>
#include <QTimer>

#include "ui/main_dialog.h"

int EditorApp::run(QApplication&, const std::string& projectPath) {
    // Names only: nothing is ever stored under them.
    QCoreApplication::setOrganizationName(QStringLiteral("本機 AppWizard 所產生的應用程式"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV"));

    MainDialog dialog;
    dialog.ensureCreated();
    if (!projectPath.empty())
        QTimer::singleShot(0, &dialog, [&dialog, projectPath] { dialog.openProjectFile(projectPath); });
    dialog.runModal();
    return 0;
}
