#include "ui/save_result.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <new>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "io/bmp_file.h"
#include "io/file_problems.h"
#include "io/result_file.h"
#include "ui/common_dialogs.h"
#include "ui/edit_history.h"
#include "ui/main_dialog.h"
#include "ui/picture_drawing.h"
#include "ui/proc_dlg.h"
#include "ui/result_pictures.h"
#include "ui/worker_thread.h"

namespace {

std::function<void()>& startHook() {
    static std::function<void()> hook;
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

}  // namespace

void setSaveWorkerStartHook(std::function<void()> hook) { startHook() = std::move(hook); }

unsigned saveWorker(void* argument) {
    SaveJob* job = static_cast<SaveJob*>(argument);
    EditDocument& doc = theDocument();
    bool written = false;
    std::string why;
    try {
        if (startHook()) startHook()();
        const int index = job->owner->selectedResult;
        const int kind = finalRenderKind(index);
        if (kind >= 0) doc.renderFinal(unsigned(kind));
        // The extension picks the format; any other name gets BMP bytes, as it always did.
        const ResultFormat format = resultFormatOf(job->fileName).value_or(ResultFormat::Bmp);
        errno = 0;
        if (format == ResultFormat::Bmp) {
            written = writeBmp(resultPicture(doc, index), job->fileName.c_str());
            // The writer leaves the system's reason in errno (it is this thread's own).
            if (!written) why = errno ? systemReason(errno) : "The file could not be written.";
        } else {
            std::string error;
            written = writeResultFile(doc, index, resultPicture(doc, index), format, job->fileName, {}, error);
            if (!written) why = writerReason(error, job->fileName);
        }
    } catch (const std::bad_alloc&) {
        why = "There is not enough memory.";
    } catch (const std::exception& e) {
        why = std::string(e.what()) + ".";
    } catch (...) {
        written = false;
    }
    if (!written) messageBox(nullptr, messageText("Cannot save!", why, job->fileName));
    sendMessage(job->progress, kThreadEndMessage, 0, 0);
    return 0;
}

void MainDialog::saveResult() {
    FileDialogRequest request;
    request.open = false;
    request.defaultExt = "bmp";
    request.initialName = ".bmp";
    request.filter = kSaveResultFilter;
    request.flags = kHideReadOnly | kOverwritePrompt;
    const std::optional<std::string> path = runFileDialog(this, request);
    if (path) {
        EditDocument& doc = theDocument();
        doc.fullRowsDone.store(0);
        doc.fullRowsTotal.store(0);
        CProcDlg* progress = new CProcDlg(doc, this);
        SaveJob job;
        job.owner = this;
        job.progress = progress;
        job.fileName = *path;
        // The saved result's pictures rendered again at full size are the
        // program's own change: an undo of the step before gives the previews back.
        const int kind = finalRenderKind(selectedResult);
        beginEditStep(QString(), kind >= 0 ? finalRenderParts(doc, unsigned(kind)) : 0u);
        // From here until the worker has ended no frame reads a result
        // picture: the worker may be reallocating it.
        setPicturesBusy(true);
        std::unique_ptr<WorkerThread> worker = WorkerThread::start(&saveWorker, &job);
        progress->runModal();
        worker->join();
        setPicturesBusy(false);
        endEditStep();
        delete progress;
    }
    redraw();
}
