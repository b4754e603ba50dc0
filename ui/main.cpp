/*
 * Turns the command line into a printed text, a usage error with status 2, or an editor window run
 * on a path. Lone text options are settled on the raw arguments; the rest is judged again once
 * QApplication has removed its own options. An empty path means that no project was given.
 */
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/editor_app.h"
#include "velmora/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmora [PROJECT.prj | PICTURE]\n"
    "       velmora --demo\n"
    "\n"
    "Opens the desktop window, with the given project or picture (Radiance,\n"
    "OpenEXR, PFM or TIFF), or with the demo scene that comes with the program.\n"
    "\n"
    "  --demo     open the demo scene\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

// The demo project beside the installed program (bin/../share/velmora), else
// where it was installed to.
std::string demoProject() {
    const QString name = QStringLiteral("demo.prj");
    const QDir besideProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELMORA_DATA_FROM_BIN));
    // The folder beside the program wins. An empty result means that neither folder holds the
    // file, and main turns that into status 1.
    for (const QString& folder : {besideProgram.absolutePath(), QStringLiteral(VELMORA_INSTALLED_DATA_DIR)}) {
        const QFileInfo project(QDir(folder), name);
        if (project.isFile()) return project.absoluteFilePath().toStdString();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("velmora " VELMORA_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // With more than one argument the toolkit must first take out its own, so "-platform offscreen
    // --demo" gets past this test and is judged below as "--demo" alone.
    if (argc == 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strcmp(argv[1], "--demo") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);  // takes its own options (-platform ...) out
    const QStringList args = app.arguments();
    if (args.size() > 2 || (args.size() == 2 && args[1].startsWith('-') && args[1] != QStringLiteral("--demo"))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string project = args.size() == 2 ? args[1].toStdString() : std::string();
    // From here on the demo is an ordinary project path.
    if (project == "--demo") {
        project = demoProject();
        if (project.empty()) {
            std::fprintf(stderr, "velmora: no demo scene in %s\n", VELMORA_INSTALLED_DATA_DIR);
            return 1;
        }
    }
    EditorApp editor;
    return editor.run(app, project);
}
