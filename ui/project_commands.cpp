// Open Project, Save Project and Save Project As on the main window.
#include <QFileInfo>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "io/project_stages.h"
#include "ui/common_dialogs.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"

namespace {

FileDialogRequest projectDialog(bool open) {
    FileDialogRequest request;
    request.open = open;
    request.defaultExt = "prj";
    request.initialName = ".prj";
    request.filter = "Velmora Project|*.prj||";
    request.flags = kHideReadOnly | kOverwritePrompt | (open ? kFileMustExist : 0u);
    return request;
}

}  // namespace

void MainDialog::openProject() {
    const std::optional<std::string> path = runFileDialog(this, projectDialog(true));
    if (!path) return;
    openProjectFile(*path);
}

void MainDialog::openProjectFile(const std::string& path) {
    ProjectRecord& record = theProjectRecord();
    // The file, then the picture and the matte it names (tried even when the
    // file could not be read), then its stages.
    const ProjectOpenResult result = openProjectSequence(theDocument(), record, path);
    if (!result.projectRead) messageBox(this, "Can not open this project!");
    setWindowTitle(QString::fromStdString(path));
    if (!result.sourceLoaded) messageBox(this, "Can't open " + record.sourcePath + ".");
    if (!result.matteLoaded) messageBox(this, "Can't open " + record.mattePath + ".");
    tabs->broadcastReload();
    redraw();
    if (Dialog* page = tabs->currentPageDialog()) page->redraw();
}

void MainDialog::saveProject() {
    if (::saveProject(theDocument(), theProjectRecord())) return;
    saveProjectAs();
}

void MainDialog::saveProjectAs() {
    const std::optional<std::string> path = runFileDialog(this, projectDialog(false));
    if (!path) return;
    if (::saveProject(theDocument(), theProjectRecord(), *path)) setWindowTitle(QString::fromStdString(*path));
    else messageBox(this, "Can not save project!");
}
