/*
 * Loads a matte picture into the document and paints the one the document holds. The open button
 * leads through a file dialog to openAlphaMapFile, which can also be called directly with a path.
 * There a worker function reads and adopts the matte, and a finishing function either records the
 * path and has the tab strip reload its pages, or puts the document back and reports the reason.
 */
#include "ui/alpha_map_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <optional>

#include "core/edit_document.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "io/matte_loader.h"
#include "io/project_record.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/page_frames.h"
#include "ui/picture_drawing.h"
#include "ui/tab_strip.h"

CAlphaMapDlg::CAlphaMapDlg() : PageDialog(kTemplateId, 368, 158) {}

void CAlphaMapDlg::buildTemplate() {
    // The file name box of the template was never filled in: it stays hidden.
    addGroupBox(0, QStringLiteral("Alpha Map Filename"), {7, 7, 160, 40})->hide();
    addLabel(0, QStringLiteral("None"), {14, 22, 146, 8})->hide();
    addButton(kOpenId, QStringLiteral("Open Alpha Map..."), {7, 89, 70, 17});
    addFrame(kFrameId, kFrameRect);
    control(kOpenId)->setToolTip(
        QStringLiteral("Load the matte that marks the object, a black and white picture of the photo's size"));
    control(kFrameId)->setToolTip(QStringLiteral("The matte: white is the object"));
}

void CAlphaMapDlg::resizeEvent(QResizeEvent* e) {
    PageDialog::resizeEvent(e);
    fitFrameToPage(*this, kFrameId, kFrameRect);
}

void CAlphaMapDlg::onCommand(int id) {
    if (id == kOpenId) openAlphaMap();
    else Dialog::onCommand(id);
}

void CAlphaMapDlg::openAlphaMap() {
    FileDialogRequest request;
    request.open = true;
    request.defaultExt = "bmp";
    request.initialName = ".bmp";
    request.filter = "Windows Bitmap File|*.bmp;*.png||";
    request.flags = kFileMustExist | kHideReadOnly | kOverwritePrompt;
    const std::optional<std::string> path = runFileDialog(this, request);
    if (path) openAlphaMapFile(*path);
}

void CAlphaMapDlg::openAlphaMapFile(const std::string& file) {
    // The file is read and taken in on the worker, the histogram of the
    // object computed for it too: on a large picture that takes a while.
    struct Read {
        // Filled by the worker function and read by the finishing one. backup stays empty until
        // the matte has been read, so its presence tells whether the document may have been
        // changed.
        ByteImage matte;
        bool ok = false;
        std::string why;
        std::optional<StageBackup> backup;
    };
    // Both functions hold a share, so the record lives as long as either of them does, whenever
    // openAlphaMapFile returns.
    auto read = std::make_shared<Read>();
    runCommand(
        QStringLiteral("Open Alpha Map"),
        [read, file] {
            EditDocument& doc = theDocument();
            read->ok = readMatteFor(doc, file.c_str(), read->matte, read->why);
            // A file that can't be read is reported through ok and why, not through the return
            // value, so that the finishing function can show the reason. The document has not been
            // touched yet.
            if (!read->ok) return true;
            // Has to come before adoptMatte, which changes the document; a later backup would hold
            // the new state and could undo nothing.
            read->backup.emplace(StageBackup::beforeMatte(doc));
            doc.adoptMatte(std::move(read->matte));
            return true;
        },
        [this, read, file](CommandRunner::Outcome outcome) {
            if (read->ok && outcome == CommandRunner::Outcome::Finished) {
                theProjectRecord().mattePath = file;
                // The reset behind a new matte changed values other pages show.
                if (DIZAVizOrev* strip = DIZAVizOrev::holding(this)) strip->broadcastReload();
            } else {
                // Reached after a failed read as well as after a command that did not finish. A
                // matte adopted before the command was cancelled is taken back here, without a
                // message, since the user asked for the stop.
                if (read->backup) read->backup->restore(theDocument());
                if (outcome != CommandRunner::Outcome::Cancelled)
                    messageBox(this, messageText("Can not open this file!", read->why, file));
            }
            redraw();
        });
}

void CAlphaMapDlg::onPaintFrame(int frameId) {
    if (frameId != kFrameId) return;
    // Looked up at each paint, so the redraw after loading shows the new matte or the restored
    // one; with an empty matte nothing is drawn.
    const ByteImage& matte = theDocument().matte;
    if (!matte.empty()) drawPicture(controlAs<PictureFrame>(kFrameId), matte, drawCache, true);
}
