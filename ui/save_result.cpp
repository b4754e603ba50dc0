#include "ui/save_result.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "core/stage_backup.h"
#include "io/bmp_file.h"
#include "io/file_problems.h"
#include "io/result_file.h"
#include "ui/command_runner.h"
#include "ui/common_dialogs.h"
#include "ui/main_dialog.h"
#include "ui/result_pictures.h"

namespace {

std::function<void(SaveStep)>& stepHook() {
    static std::function<void(SaveStep)> hook;
    return hook;
}

// The writers' "cannot write FILE: reason" as a sentence for the message.
std::string writerReason(const std::string& error, const std::string& file) {
    const std::string prefix = "cannot write " + file + ": ";
    std::string why = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : std::string();
    if (why.empty()) return "The file could not be written.";
    why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
    if (why.back() != '.') why += ".";
    return why;
}

// One save, shared by the worker and the end on the window's thread (which
// reads it only after the worker has been joined).
struct SaveJob {
    std::string fileName;  // full path of the chosen file
    int index = 0;         // the result, as chosen when the save started
    int kind = -1;         // its final-render kind
    std::optional<StageBackup> backup;
    std::string why;
};

// The rendering and the write, on the worker. False with why set when the
// file could not be written; JobCancelled when Cancel stopped it.
bool renderAndWrite(EditDocument& doc, SaveJob& job) {
    try {
        if (stepHook()) stepHook()(SaveStep::Rendering);
        if (job.kind >= 0) {
            const bool rendered = doc.renderFinal(unsigned(job.kind));
            // A stage that refuses leaves its stored picture, which is then
            // written; the BRDF kind reports false by design.
            if (!rendered && job.kind != 1) job.backup->restore(doc);
        }
        // The extension picks the format; any other name gets BMP bytes, as it always did.
        const ResultFormat format = resultFormatOf(job.fileName).value_or(ResultFormat::Bmp);
        if (stepHook()) stepHook()(SaveStep::Writing);
        errno = 0;
        if (format == ResultFormat::Bmp) {
            if (writeBmp(resultPicture(doc, job.index), job.fileName.c_str())) return true;
            // The writer leaves the system's reason in errno (it is this thread's own).
            job.why = errno ? systemReason(errno) : "The file could not be written.";
            return false;
        }
        std::string error;
        if (writeResultFile(doc, job.index, resultPicture(doc, job.index), format, job.fileName, {}, error))
            return true;
        job.why = writerReason(error, job.fileName);
    } catch (const JobCancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        job.why = "There is not enough memory.";
    } catch (const std::exception& e) {
        job.why = std::string(e.what()) + ".";
    }
    return false;
}

}  // namespace

void setSaveStepHook(std::function<void(SaveStep)> hook) { stepHook() = std::move(hook); }

void MainDialog::saveResult() {
    FileDialogRequest request;
    request.open = false;
    request.defaultExt = "bmp";
    request.initialName = ".bmp";
    request.filter = kSaveResultFilter;
    request.flags = kHideReadOnly | kOverwritePrompt;
    const std::optional<std::string> path = runFileDialog(this, request);
    if (!path) {
        redraw();
        return;
    }
    EditDocument& doc = theDocument();
    auto job = std::make_shared<SaveJob>();
    job->fileName = *path;
    job->index = selectedResult;
    job->kind = finalRenderKind(job->index);
    // What the rendering rewrites goes aside before it starts; with no
    // rendering nothing in the document changes.
    if (job->kind >= 0) job->backup.emplace(StageBackup::beforeFinalRender(doc, unsigned(job->kind)));
    runCommand(
        QStringLiteral("Save Result"), [job, &doc] { return renderAndWrite(doc, *job); },
        [this, job, &doc](CommandRunner::Outcome outcome) {
            // Written: the window shows the rendered result from now on.
            // Otherwise the document is what it was before the save.
            if (outcome != CommandRunner::Outcome::Finished && job->backup) job->backup->restore(doc);
            if (outcome == CommandRunner::Outcome::Refused || outcome == CommandRunner::Outcome::Failed)
                messageBox(this, messageText("Cannot save!", job->why, job->fileName));
            redraw();
        });
}
