#include "ui/editor_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "ui/main_dialog.h"

int EditorApp::run(QApplication& app, const std::string& path) {
    // The window's size, the recent files and the last folders are kept
    // under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("本機 AppWizard 所產生的應用程式"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV"));

    MainDialog dialog;
    if (!path.empty()) {
        const QFileInfo file(QString::fromStdString(path));
        const std::string absolute = file.absoluteFilePath().toStdString();
        // Pictures are told apart by their content; only a project has this ending.
        const bool picture = file.suffix().compare(QStringLiteral("prj"), Qt::CaseInsensitive) != 0;
        QTimer::singleShot(0, &dialog, [&dialog, absolute, picture] {
            if (picture) dialog.openImageFile(absolute);
            else dialog.openProjectFile(absolute);
        });
    }
    dialog.show();
    app.exec();
    return 0;
}
