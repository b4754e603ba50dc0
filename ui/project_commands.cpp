// Open Project, Save Project and Save Project As on the main window.
#include <QFileInfo>
#include <memory>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "io/project_stages.h"
#include "ui/command_runner.h"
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
    // The whole sequence builds a document and a record of their own on the
    // worker; they take the live ones' place only when it has run to the end.
    struct Opened {
        EditDocument doc;
        ProjectRecord record;
        ProjectOpenResult result;
    };
    auto opened = std::make_shared<Opened>();
    opened->record = theProjectRecord();
    runCommand(
        QStringLiteral("Open Project"),
        [opened, path] {
            // An older project without a texture key keeps the texture in use.
            opened->doc.textureImage = theDocument().textureImage;
            // The file, then the picture and the matte it names (tried even
            // when the file could not be read), then its stages.
            opened->result = openProjectSequence(opened->doc, opened->record, path);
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
            showOpenedProject(path, opened->result);
        });
}

void MainDialog::showOpenedProject(const std::string& path, const ProjectOpenResult& result) {
    ProjectRecord& record = theProjectRecord();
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
