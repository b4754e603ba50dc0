// Open Project, Save Project and Save Project As on the main window.
#include <QFileInfo>
#include <cerrno>
#include <memory>

#include "core/edit_document.h"
#include "io/source_picture.h"
#include "io/file_problems.h"
#include "io/matte_loader.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "io/project_stages.h"
#include "ui/command_runner.h"
#include "ui/common_dialogs.h"
#include "ui/edit_history.h"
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
    if (!confirmReplaceEdit()) return;
    const std::optional<std::string> path = runFileDialog(this, projectDialog(true));
    if (!path) return;
    openProjectFile(*path);
}

void MainDialog::openProjectFile(const std::string& path) {
    // The whole sequence builds a document and a record of their own on the
    // worker; they take the live ones' place only when it has run to the end.
    struct Opened {
        EditDocument doc;
        ProjectRecord record;
        ProjectOpenResult result;
        OpenProblems why;
    };
    auto opened = std::make_shared<Opened>();
    opened->record = theProjectRecord();
    theDocument().copySettingsTo(opened->doc);
    runCommand(
        QStringLiteral("Open Project"),
        [opened, path] {
            // An older project without a texture key keeps the texture in use.
            opened->doc.textureImage = theDocument().textureImage;
            // The file, then the picture and the matte it names (tried even
            // when the file could not be read), then its stages.
            opened->result = openProjectSequence(opened->doc, opened->record, path);
            // Why something failed is found by reading the file again, here
            // too: a picture may take as long to read as to open.
            const ProjectOpenResult& r = opened->result;
            const ProjectRecord& record = opened->record;
            if (!r.projectRead) opened->why.project = projectFileProblem(path);
            if (!r.sourceLoaded) opened->why.source = sourcePictureProblem(record.sourcePath.c_str());
            if (!r.matteLoaded) opened->why.matte = matteProblem(opened->doc, record.mattePath.c_str());
            if (!r.textureLoaded) opened->why.texture = textureFileProblem(record.texturePath);
            return true;
        },
        [this, opened, path](CommandRunner::Outcome outcome) {
            if (outcome == CommandRunner::Outcome::Cancelled) return;
            if (outcome != CommandRunner::Outcome::Finished) {
                messageBox(this, "Can not open this project!");
                return;
            }
            theDocument() = std::move(opened->doc);
            theProjectRecord() = std::move(opened->record);
            if (EditHistory* history = EditHistory::main()) history->clear();
            showOpenedProject(path, opened->result, opened->why);
        });
}

void MainDialog::showOpenedProject(const std::string& path, const ProjectOpenResult& result,
                                   const OpenProblems& why) {
    const ProjectRecord& record = theProjectRecord();
    if (!result.projectRead) messageBox(this, messageText("Can not open this project!", why.project, path));
    else rememberProject(path);
    setWindowTitle(QString::fromStdString(path));
    if (!result.sourceLoaded) messageBox(this, messageText("Can't open " + record.sourcePath + ".", why.source));
    if (!result.matteLoaded) messageBox(this, messageText("Can't open " + record.mattePath + ".", why.matte));
    if (!result.textureLoaded)
        messageBox(this, messageText("Can't open " + record.texturePath + ".", why.texture));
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
        rememberProject(*path);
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
