// Open Project, Save Project and Save Project As on the main window.
#include <QFileInfo>
#include <cerrno>

#include "core/edit_document.h"
#include "core/load_source.h"
#include "io/file_problems.h"
#include "io/matte_loader.h"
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
    EditDocument& doc = theDocument();
    const ProjectOpenResult result = openProjectSequence(doc, record, path);
    // The sequence says what failed; why is found by reading the file again.
    if (!result.projectRead) messageBox(this, messageText("Can not open this project!", projectFileProblem(path), path));
    setWindowTitle(QString::fromStdString(path));
    if (!result.sourceLoaded)
        messageBox(this, messageText("Can't open " + record.sourcePath + ".",
                                     sourcePictureProblem(record.sourcePath.c_str())));
    if (!result.matteLoaded)
        messageBox(this, messageText("Can't open " + record.mattePath + ".",
                                     matteProblem(doc, record.mattePath.c_str())));
    if (!result.textureLoaded)
        messageBox(this, messageText("Can't open " + record.texturePath + ".", textureFileProblem(record.texturePath)));
    tabs->broadcastReload();
    markSaved();
    redraw();
    if (Dialog* page = tabs->currentPageDialog()) page->redraw();
}

bool MainDialog::saveProject() {
    if (::saveProject(theDocument(), theProjectRecord())) {
        markSaved();
        return true;
    }
    return saveProjectAs();
}

bool MainDialog::saveProjectAs() {
    const std::optional<std::string> path = runFileDialog(this, projectDialog(false));
    if (!path) return false;
    ProjectRecord& record = theProjectRecord();
    errno = 0;
    if (::saveProject(theDocument(), record, *path)) {
        setWindowTitle(QString::fromStdString(*path));
        markSaved();
        return true;
    }
    const int err = errno;
    std::string why;
    if (!projectCanHoldPaths(record)) why = "A picture's path holds a line break.";
    else if (err != 0) why = systemReason(err);
    messageBox(this, messageText("Can not save project!", why, *path));
    return false;
}
