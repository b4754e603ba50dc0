#include <QApplication>

#include "ui/editor_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::string project = args.size() > 1 ? args.at(1).toStdString() : std::string();
    EditorApp editor;
    return editor.run(app, project);
}
