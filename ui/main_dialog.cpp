#include "ui/main_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <locale>
#include <sstream>

#include <memory>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "ui/about_dialog.h"
#include "ui/alpha_map_dlg.h"
#include "ui/app_icon.h"
#include "ui/brdf_dlg.h"
#include "ui/command_runner.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/edit_history.h"
#include "ui/gross_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/picture_drawing.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui/tone_map_dlg.h"

MainDialog::MainDialog(QWidget* parent)
    : Dialog(kTemplateId, 335, 370, QStringLiteral("KOV"), templateFont(QStringLiteral("MS Shell Dlg"), 9), parent),
      icon(applicationIcon()) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void MainDialog::buildTemplate() {
    addFrame(1000, {7, 7, 248, 179});
    tabs = new DIZAVizOrev;
    placeControl(1001, tabs, {7, 187, 321, 162});
    addButton(1003, QStringLiteral("Open Project..."), {264, 7, 64, 16});
    addButton(1006, QStringLiteral("Save Project"), {264, 27, 64, 16});
    addButton(1007, QStringLiteral("Save Project As..."), {264, 47, 64, 16});
    addButton(1005, QStringLiteral("Open Image..."), {264, 67, 64, 16});
    addButton(1010, QStringLiteral("Save Result..."), {264, 88, 64, 16});
    addLabel(0, QStringLiteral("Display:"), {264, 147, 64, 8});
    displaySelector = addDropDown(1051, {263, 159, 65, 142});
    control(1000)->setToolTip(QStringLiteral("The result chosen under Display"));
    tabs->setToolTip(QStringLiteral("The stages of the edit, one page each"));
    control(1003)->setToolTip(QStringLiteral("Open a project: the photo, the matte and every value of an edit"));
    control(1006)->setToolTip(QStringLiteral("Save the edit into its project file"));
    control(1007)->setToolTip(QStringLiteral("Save the edit into a new project file"));
    control(1005)->setToolTip(QStringLiteral("Open an HDR photo to edit"));
    control(1010)->setToolTip(QStringLiteral("Save the full-size result as a picture"));
    displaySelector->setToolTip(QStringLiteral("The result shown in the picture above: one of seven"));
    // The status strip under the tab strip, filled only while a long
    // command runs.
    CommandRunner::Strip strip;
    strip.name = addLabel(0, QString(), {7, 354, 80, 10});
    strip.progress = new QProgressBar;
    strip.progress->setTextVisible(false);
    placeControl(0, strip.progress, {90, 355, 150, 8});
    strip.elapsed = addLabel(0, QString(), {244, 354, 32, 10}, Qt::AlignRight);
    strip.cancel = addButton(0, QStringLiteral("Cancel"), {280, 352, 48, 14});
    strip.cancel->setAutoDefault(false);
    strip.cancel->setToolTip(QStringLiteral("Stop the command; the edit stays as it was before it"));
    runner_ = new CommandRunner(this, strip, [this](bool enabled) { enableDocumentControls(enabled); });
    CommandRunner::setMain(runner_);
}

void MainDialog::enableDocumentControls(bool enabled) {
    for (int id : {1003, 1005, 1006, 1007, 1010})
        if (QWidget* w = control(id)) w->setEnabled(enabled);
    for (Dialog* page : tabs->pages) page->setEnabled(enabled);
    if (EditHistory* history = EditHistory::main()) history->setBlocked(!enabled);
}

bool MainDialog::cancelCommandToClose() {
    if (!runner_ || !runner_->running()) return true;
    if (!askYesNo(this, "A command is running. Cancel it and close?")) return false;
    runner_->cancel();
    runner_->waitUntilEnded();
    return true;
}


bool MainDialog::onInitDialog() {
    // The window menu of this desktop is the window manager's; the About
    // entry lives in the window's own context menu instead.
    const QString aboutText = QStringLiteral("關於 KOV(&A)...");
    if (!aboutText.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
        aboutAction_ = new QAction(aboutText, this);
        QObject::connect(aboutAction_, &QAction::triggered, this, [this] { onSysCommand(kAboutCommand); });
        addAction(aboutAction_);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    // Quit closes the window the way its close box does, question included.
    quitAction_ = new QAction(QStringLiteral("&Quit"), this);
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction_->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(quitAction_, &QAction::triggered, this, [this] { close(); });
    addAction(quitAction_);
    installUndoActions(*this, nullptr);
    setWindowIcon(icon);

    tabs->addPage(QStringLiteral("Ton Mapping"), CToneMapDlg::kTemplateId, new CToneMapDlg);
    tabs->addPage(QStringLiteral("Alpha Map"), CAlphaMapDlg::kTemplateId, new CAlphaMapDlg);
    tabs->addPage(QStringLiteral("Depth Gradient Normal"), CDepthGradDlg::kTemplateId, new CDepthGradDlg);
    tabs->addPage(QStringLiteral("BRDF replacement"), CBrdfDlg::kTemplateId, new CBrdfDlg);
    tabs->addPage(QStringLiteral("Gross"), CGrossDlg::kTemplateId, new CGrossDlg);
    tabs->addPage(QStringLiteral("Inpainting"), CInpaintDlg::kTemplateId, new CInpaintDlg);
    tabs->addPage(QStringLiteral("Texture"), CTextureDlg::kTemplateId, new CTextureDlg);
    tabs->addPage(QStringLiteral("HighLights"), CHighlightsDlg::kTemplateId, new CHighlightsDlg);
    tabs->createPages();

    for (const char* label : kResultLabels) displaySelector->addString(QString::fromUtf8(label));
    displaySelector->setCurSel(0);
    selectedResult = 0;

    tabs->showPageByTemplate(CAlphaMapDlg::kTemplateId);
    markSaved();
    return true;
}

namespace {

// The project file's keys as saving now would write them.
std::string projectState() {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (!writeProjectKeys(text, theDocument(), theProjectRecord())) text << "\n(cannot be written)";
    return text.str();
}

}  // namespace

bool MainDialog::hasUnsavedChanges() const { return projectState() != savedState_; }

void MainDialog::markSaved() { savedState_ = projectState(); }

bool MainDialog::confirmClose() {
    if (!hasUnsavedChanges()) return true;
    switch (askSaveChanges(this)) {
        case SaveAnswer::Save: return saveProject();
        case SaveAnswer::Discard: return true;
        case SaveAnswer::Cancel: break;
    }
    return false;
}

void MainDialog::closeEvent(QCloseEvent* e) {
    // A running command is cancelled first (its document put back), then
    // the edit is what the save question is about.
    if (!cancelCommandToClose() || !confirmClose()) {
        e->ignore();
        return;
    }
    Dialog::closeEvent(e);
}

void MainDialog::keyPressEvent(QKeyEvent* e) {
    // The window is the whole program: Escape and an Enter that no control
    // took never end it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    Dialog::keyPressEvent(e);
}

void MainDialog::onSysCommand(int id) {
    if ((id & 0xFFF0) == kAboutCommand) {
        AboutDialog about(this);
        about.runModal();
    }
}

void MainDialog::onCommand(int id) {
    switch (id) {
        case 1005: openImage(); break;
        case 1003: openProject(); break;
        case 1006: saveProject(); break;
        case 1007: saveProjectAs(); break;
        case 1010: saveResult(); break;
        // The window has no OK or Cancel of its own: either only closes it,
        // question included.
        case kIdOk:
        case kIdCancel: close(); break;
        default: break;
    }
}

void MainDialog::onSelChange(int id) {
    if (id != 1051) return;
    selectedResult = displaySelector->getCurSel();
    redraw();
}

void MainDialog::onPaintFrame(int frameId) {
    if (frameId != 1000) return;
    drawPicture(controlAs<PictureFrame>(1000), resultPicture(theDocument(), selectedResult), drawCache, true);
}

void MainDialog::mouseDoubleClickEvent(QMouseEvent* e) {
    Dialog::mouseDoubleClickEvent(e);
    redraw();
}

void MainDialog::openImage() {
    FileDialogRequest request;
    request.open = true;
    request.defaultExt = "hdr";
    request.initialName = ".hdr";
    request.filter = "High Dynamic Range Image|*.hdr;*.exr;*.pfm;*.tif;*.tiff||";
    request.flags = kHideReadOnly | kOverwritePrompt;
    const std::optional<std::string> path = runFileDialog(this, request);
    if (path) openImageFile(*path);
}

void MainDialog::openImageFile(const std::string& path) {
    // Decoded into a document of its own on the worker, taken in at the end.
    struct Loaded {
        EditDocument doc;
        bool ok = false;
        std::string why;
    };
    auto loaded = std::make_shared<Loaded>();
    theDocument().copySettingsTo(loaded->doc);
    runCommand(
        QStringLiteral("Open Image"),
        [loaded, path] {
            loaded->ok = loaded->doc.loadSource(path.c_str(), &loaded->why);
            return true;
        },
        [this, loaded, path](CommandRunner::Outcome outcome) {
            if (outcome == CommandRunner::Outcome::Cancelled) return;
            if (loaded->ok && outcome == CommandRunner::Outcome::Finished) {
                theDocument().takeSource(loaded->doc);
                // A new picture is a new edit: the project open before is not its file.
                ProjectRecord& record = theProjectRecord();
                record.projectFile.clear();
                record.projectFolder.clear();
                record.sourcePath = path;
                record.mattePath.clear();  // the reset discarded the matte
                setWindowTitle(QStringLiteral("KOV"));
                if (EditHistory* history = EditHistory::main()) history->clear();
                tabs->broadcastReload();
            } else {
                theDocument().sourceFailure = loaded->doc.sourceFailure;
                messageBox(this, messageText("Can not open this file!", loaded->why, path));
            }
            redraw();
        });
}
