/*
 * Runs the editor's main window: picture view, stage pages, menus and status bar around one shared
 * document and its project record. What is shown goes through syncPicture, which compares the
 * document's pictures with the copies last handed to the view and passes on what differs. Long
 * work goes through runCommand as two functions, one for the worker and one that receives the
 * outcome and updates the window. Unsaved changes are found by comparing the text a save would
 * write now with the text kept by markSaved. Menus and pages use widgets made in buildWindow, so
 * that has to run first.
 */
#include "ui/main_dialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>
#include <locale>
#include <sstream>

#include "core/edit_document.h"
#include "core/stage_backup.h"
#include "io/picture_format.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "ui/about_dialog.h"
#include "ui/alpha_map_dlg.h"
#include "ui/app_icon.h"
#include "ui/brdf_dlg.h"
#include "ui/command_runner.h"
#include "ui/common_dialogs.h"
#include "ui/depth_grad_dlg.h"
#include "ui/edit_history.h"
#include "ui/gross_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/picture_drawing.h"
#include "ui/picture_view.h"
#include "ui/result_pictures.h"
#include "ui/shortcuts_dialog.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui/tone_map_dlg.h"

namespace {

constexpr const char* kRecentProjectsKey = "Recent/projects";
constexpr const char* kRecentImagesKey = "Recent/images";
constexpr const char* kGeometryKey = "MainWindow/geometry";
constexpr const char* kSplitterKey = "MainWindow/splitter";

// The project file's keys as saving now would write them.
std::string projectState() {
    // The classic locale keeps decimal points and digit grouping the same whatever the user's
    // language, so equal edits give equal text. The line added on failure keeps a broken-off text
    // from matching a complete one.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (!writeProjectKeys(text, theDocument(), theProjectRecord())) text << "\n(cannot be written)";
    return text.str();
}

bool samePicture(const ByteImage& a, const ByteImage& b) {
    // The size test comes first because the byte comparison reads a.size() pixels from both
    // pictures; the empty test keeps memcmp away from pictures without pixels.
    if (!a.sameSize(b)) return false;
    if (a.empty()) return true;
    return std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

QString withoutMnemonic(QString text) {
    // Removes an ampersand unless another follows it. "&Open" becomes "Open"; in "Gross&&
    // Specular" the first one stays and the second goes, which leaves "Gross& Specular", the text
    // the user sees.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

QString localFile(const QMimeData* data) {
    // Several files at once or a remote address give an empty path, which dropKindOf answers with
    // DropKind::None.
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// The view, the tabs and the runner come from buildWindow, and the two steps after it use them.
// markSaved runs after the pages exist, so whatever building them did to the document does not
// count as an unsaved change.
MainDialog::MainDialog(QWidget* parent) : QMainWindow(parent), icon(applicationIcon()) {
    setWindowTitle(QStringLiteral("KOV"));
    setFont(templateFont(QStringLiteral("MS Shell Dlg"), 9));
    setWindowIcon(icon);
    setAcceptDrops(true);
    buildWindow();
    buildMenus();
    addPages();
    restoreWindow();
    markSaved();
    view_->setFocus();
}

// The comparison leaves another window's runner registered if one has taken this one's place.
MainDialog::~MainDialog() {
    // Pages of a window that is going away start no command through it.
    if (CommandRunner::main() == runner_) CommandRunner::setMain(nullptr);
}

// Returns null for an id that was never registered, and callers test for it.
QWidget* MainDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MainDialog::buildWindow() {
    view_ = new PictureView;
    view_->setToolTip(QStringLiteral("The result chosen under Display"));
    view_->setMinimumSize(160, 120);
    // The filter sits on the viewport because that is the widget whose paint events eventFilter
    // waits for.
    view_->viewport()->installEventFilter(this);
    controls_[kViewId] = view_;
    QObject::connect(view_, &PictureView::pixelUnderCursor, this,
                     [this](const PixelReadout& r) { showReadout(r); });

    // The file buttons and the display selector, in a column beside the picture.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Besides placing the button, this registers it in controls_, through which
    // enableDocumentControls finds it by id. The lambda holds the layout by reference, so it is
    // good only inside this function.
    auto addButton = [&](int id, const QString& text, const QString& tip, std::function<void()> slot) {
        auto* b = new QPushButton(text);
        b->setAutoDefault(false);
        b->setToolTip(tip);
        QObject::connect(b, &QPushButton::clicked, this, [slot = std::move(slot)] { slot(); });
        column->addWidget(b);
        controls_[id] = b;
    };
    addButton(kOpenProjectId, QStringLiteral("Open Project..."),
              QStringLiteral("Open a project: the photo, the matte and every value of an edit"),
              [this] { openProject(); });
    addButton(kSaveProjectId, QStringLiteral("Save Project"), QStringLiteral("Save the edit into its project file"),
              [this] { saveProject(); });
    addButton(kSaveProjectAsId, QStringLiteral("Save Project As..."),
              QStringLiteral("Save the edit into a new project file"), [this] { saveProjectAs(); });
    addButton(kOpenImageId, QStringLiteral("Open Image..."), QStringLiteral("Open an HDR photo to edit"),
              [this] { openImage(); });
    addButton(kSaveResultId, QStringLiteral("Save Result..."),
              QStringLiteral("Save the full-size result as a picture"), [this] { saveResult(); });
    column->addStretch(1);
    column->addWidget(new QLabel(QStringLiteral("Display:")));
    displaySelector = new QComboBox;
    displaySelector->setMaxVisibleItems(12);
    displaySelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    displaySelector->setToolTip(QStringLiteral("The result shown in the picture: one of seven"));
    // The labels go in before the signal is connected: adding the first item changes the current
    // index, and selectResult must not run while the menus and pages do not exist yet.
    for (const char* label : kResultLabels) displaySelector->addItem(QString::fromUtf8(label));
    displaySelector->setCurrentIndex(0);
    QObject::connect(displaySelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     [this](int index) { selectResult(index); });
    column->addWidget(displaySelector);
    controls_[kDisplayId] = displaySelector;

    auto* pictureArea = new QWidget;
    auto* row = new QHBoxLayout(pictureArea);
    row->setContentsMargins(6, 6, 6, 0);
    row->setSpacing(6);
    row->addWidget(view_, 1);
    row->addLayout(column);

    tabs = new DIZAVizOrev;
    tabs->setToolTip(QStringLiteral("The stages of the edit, one page each"));
    auto* pageArea = new QWidget;
    auto* pageRow = new QHBoxLayout(pageArea);
    pageRow->setContentsMargins(6, 0, 6, 0);
    pageRow->addWidget(tabs);

    // The picture takes what the pages leave; the tab row needs the whole
    // width, so the pages sit under the picture rather than beside it.
    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->addWidget(pictureArea);
    splitter_->addWidget(pageArea);
    splitter_->setChildrenCollapsible(false);
    // Extra height goes to the picture; the pages keep theirs when the window grows.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    setCentralWidget(splitter_);

    // The status bar: the pixel under the cursor on the left, the running
    // command's name, progress, time and Cancel on the right.
    readout_ = new QLabel;
    readout_->setTextFormat(Qt::PlainText);
    readout_->setContentsMargins(4, 0, 0, 0);
    statusBar()->addWidget(readout_, 1);
    CommandRunner::Strip strip;
    strip.name = new QLabel;
    strip.progress = new QProgressBar;
    strip.progress->setTextVisible(false);
    strip.progress->setFixedWidth(160);
    strip.elapsed = new QLabel;
    strip.elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for four digits before the point, so the strip does not shift while the seconds count
    // up.
    strip.elapsed->setMinimumWidth(strip.elapsed->fontMetrics().horizontalAdvance(QStringLiteral("0000.0 s")));
    strip.cancel = new QPushButton(QStringLiteral("Cancel"));
    strip.cancel->setAutoDefault(false);
    strip.cancel->setToolTip(QStringLiteral("Stop the command; the edit stays as it was before it"));
    for (QWidget* w : {static_cast<QWidget*>(strip.name), static_cast<QWidget*>(strip.progress),
                       static_cast<QWidget*>(strip.elapsed), static_cast<QWidget*>(strip.cancel)})
        statusBar()->addPermanentWidget(w);
    zoomLabel_ = new QLabel;
    zoomLabel_->setMinimumWidth(zoomLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Fit 100 %")));
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(zoomLabel_);
    // The runner calls back into enableDocumentControls to switch the document's controls.
    // Registering it as the main runner lets code without a pointer to this window reach it, until
    // the destructor takes it back.
    runner_ = new CommandRunner(this, strip, [this](bool enabled) { enableDocumentControls(enabled); });
    CommandRunner::setMain(runner_);
}

void MainDialog::buildMenus() {
    auto add = [this](QMenu* menu, const QString& text, QKeySequence key, std::function<void()> slot) {
        QAction* a = menu->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
        return a;
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Actions kept in documentActions_ are switched together with the buttons by
    // enableDocumentControls. Actions left out, such as Quit, zoom and the choice of result, stay
    // usable during a command.
    documentActions_.push_back(add(file, QStringLiteral("&Open Image..."), QKeySequence::Open, [this] { openImage(); }));
    documentActions_.push_back(add(file, QStringLiteral("Open &Project..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                                   [this] { openProject(); }));
    recentProjects_ = file->addMenu(QStringLiteral("Recent P&rojects"));
    recentImages_ = file->addMenu(QStringLiteral("Recent &Images"));
    // Disabling the submenu's own action shuts the whole submenu, so the entries, which are
    // rebuilt at each refill, need not be registered one by one.
    documentActions_.push_back(recentProjects_->menuAction());
    documentActions_.push_back(recentImages_->menuAction());
    fillRecentMenu(recentProjects_, kRecentProjectsKey, true);
    fillRecentMenu(recentImages_, kRecentImagesKey, false);
    file->addSeparator();
    documentActions_.push_back(add(file, QStringLiteral("&Save Project"), QKeySequence::Save, [this] { saveProject(); }));
    documentActions_.push_back(add(file, QStringLiteral("Save Project &As..."),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { saveProjectAs(); }));
    documentActions_.push_back(
        add(file, QStringLiteral("Save R&esult..."), QKeySequence(Qt::CTRL | Qt::Key_E), [this] { saveResult(); }));
    file->addSeparator();
    // Quit closes the window the way its close box does, question included.
    quitAction_ = add(file, QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });

    editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    installUndoActions(*this, editMenu);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    add(viewMenu, QStringLiteral("&Fit"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->fitToWindow(); });
    add(viewMenu, QStringLiteral("&1:1"), QKeySequence(Qt::CTRL | Qt::Key_1), [this] { view_->showActualSize(); });
    QAction* zoomIn = add(viewMenu, QStringLiteral("Zoom &In"), QKeySequence::ZoomIn, [this] { view_->zoomIn(); });
    // Ctrl+= too: the same key without Shift on most keyboards.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(viewMenu, QStringLiteral("Zoom &Out"), QKeySequence::ZoomOut, [this] { view_->zoomOut(); });
    viewMenu->addSeparator();
    resultGroup_ = new QActionGroup(this);
    // The digit keys have consecutive codes, so i = 2 gets Alt+3. The actions must join the group
    // in result order, because selectResult uses the result's index to pick one from the group.
    for (int i = 0; i < kResultCount; ++i) {
        // "Gross& Specular" keeps its ampersand as text.
        QAction* a = add(viewMenu, QString::fromUtf8(kResultLabels[std::size_t(i)]).replace('&', QStringLiteral("&&")),
                         QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)), [this, i] { selectResult(i); });
        a->setCheckable(true);
        a->setChecked(i == 0);
        resultGroup_->addAction(a);
    }
    viewMenu->addSeparator();
    // The slot is empty because the work hangs on toggled below. That signal also comes when
    // renderSavedPreview switches the entry off in code, which triggered does not.
    previewAsSaved_ = add(viewMenu, QStringLiteral("Preview as saved"), QKeySequence(), [] {});
    previewAsSaved_->setCheckable(true);
    previewAsSaved_->setToolTip(
        QStringLiteral("Show the result with the tone mapping Save Result uses, rendered at full size"));
    QObject::connect(previewAsSaved_, &QAction::toggled, this, [this](bool on) { setPreviewAsSaved(on); });

    // Pages in turn, as in any tabbed window.
    QAction* next = new QAction(QStringLiteral("Next Page"), this);
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    QObject::connect(next, &QAction::triggered, this, [this] { tabs->showNeighbourPage(1); });
    // These two actions are in no menu; a shortcut works only when its action belongs to a widget,
    // so the tab strip carries them.
    tabs->addAction(next);
    QAction* previous = new QAction(QStringLiteral("Previous Page"), this);
    // Qt can report Tab with Shift held as Backtab, so both forms are bound.
    previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    QObject::connect(previous, &QAction::triggered, this, [this] { tabs->showNeighbourPage(-1); });
    tabs->addAction(previous);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("&Keyboard Shortcuts"), QKeySequence(), [this] { showShortcuts(this); });
    // The About entry of the window menu; its text is the program's own.
    aboutAction_ = add(help, QStringLiteral("關於 KOV(&A)..."), QKeySequence(), [this] { onSysCommand(kAboutCommand); });
    // Also on the window's context menu, where the window menu's entry was.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(aboutAction_);
    // With this policy Qt builds the context menu from the window's own action list, which is why
    // the separator and the About action were added to the window.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Compares the visible text, so "Save Project" finds "&Save Project". The menu bar is searched
// first and wins over an action of the same text elsewhere in the window; null means there is
// none.
QAction* MainDialog::menuAction(const QString& text) const {
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (withoutMnemonic(a->text()) == text) return a;
    for (QAction* a : findChildren<QAction*>())
        if (withoutMnemonic(a->text()) == text) return a;
    return nullptr;
}

// The order of these calls is the order of the tabs. The pages are created only after the last one
// has been added, and a page can be shown only after that.
void MainDialog::addPages() {
    tabs->addPage(QStringLiteral("Ton Mapping"), CToneMapDlg::kTemplateId, new CToneMapDlg);
    tabs->addPage(QStringLiteral("Alpha Map"), CAlphaMapDlg::kTemplateId, new CAlphaMapDlg);
    tabs->addPage(QStringLiteral("Depth Gradient Normal"), CDepthGradDlg::kTemplateId, new CDepthGradDlg);
    tabs->addPage(QStringLiteral("BRDF replacement"), CBrdfDlg::kTemplateId, new CBrdfDlg);
    tabs->addPage(QStringLiteral("Gross"), CGrossDlg::kTemplateId, new CGrossDlg);
    tabs->addPage(QStringLiteral("Inpainting"), CInpaintDlg::kTemplateId, new CInpaintDlg);
    tabs->addPage(QStringLiteral("Texture"), CTextureDlg::kTemplateId, new CTextureDlg);
    tabs->addPage(QStringLiteral("HighLights"), CHighlightsDlg::kTemplateId, new CHighlightsDlg);
    tabs->createPages();
    // Agrees with item 0 of the selector and the first entry of the result group, which were set
    // when they were built.
    selectedResult = 0;
    tabs->showPageByTemplate(CAlphaMapDlg::kTemplateId);
}

void MainDialog::restoreWindow() {
    QSettings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    // Also taken when something is stored but Qt cannot restore it.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        // First start: most of the screen the window opens on, centred.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // The cursor may lie on no screen, and there may be no primary screen either; then a room
        // of 1280 by 800 is assumed.
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        const QRect place = firstStartGeometry(room, minimumSizeHint());
        resize(place.size());
        move(place.topLeft());
    }
    const QByteArray split = settings.value(kSplitterKey).toByteArray();
    if (!split.isEmpty()) splitter_->restoreState(split);
    showZoom();
}

// Nine tenths of the room, within limits, then centred with its frame. A room of 1920 by 1080 and
// a least size of 800 by 600 leave 1904 by 1040 inside the frame; nine tenths are 1713 by 936, the
// width is cut to 1600, and the window lands at 152, 52.
QRect MainDialog::firstStartGeometry(const QRect& room, const QSize& least) {
    // What the window manager's frame may take around the window.
    constexpr int kFrameWidth = 16, kFrameHeight = 40;
    const QSize inside(std::max(0, room.width() - kFrameWidth), std::max(0, room.height() - kFrameHeight));
    const QSize size(std::clamp(inside.width() * 9 / 10, std::min(least.width(), inside.width()), 1600),
                     std::clamp(inside.height() * 9 / 10, std::min(least.height(), inside.height()), 1100));
    // On a screen smaller than the least size the least size wins: in a room 640 wide, a least
    // width of 800 stays 800, and the max with 0 below puts the window at the room's left edge
    // instead of outside it.
    const QSize wanted = size.expandedTo(least);
    // The position is the frame's.
    return QRect(room.x() + std::max(0, room.width() - wanted.width() - kFrameWidth) / 2,
                 room.y() + std::max(0, room.height() - wanted.height() - kFrameHeight) / 2, wanted.width(),
                 wanted.height());
}

void MainDialog::rememberWindow() {
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kSplitterKey, splitter_->saveState());
}

QStringList MainDialog::recentProjects() const { return QSettings().value(kRecentProjectsKey).toStringList(); }
QStringList MainDialog::recentImages() const { return QSettings().value(kRecentImagesKey).toStringList(); }

void MainDialog::rememberProject(const std::string& path) { remember(kRecentProjectsKey, path); }
void MainDialog::rememberImage(const std::string& path) { remember(kRecentImagesKey, path); }

// Removing the path before putting it in front moves a repeated file to the top instead of listing
// it twice. The oldest entries fall off beyond kRecentCount, and the matching menu is refilled at
// once.
void MainDialog::remember(const char* key, const std::string& path) {
    QSettings settings;
    QStringList list = settings.value(key).toStringList();
    const QString entry = QString::fromStdString(path);
    list.removeAll(entry);
    list.prepend(entry);
    while (list.size() > kRecentCount) list.removeLast();
    settings.setValue(key, list);
    const bool projects = std::strcmp(key, kRecentProjectsKey) == 0;
    fillRecentMenu(projects ? recentProjects_ : recentImages_, key, projects);
}

void MainDialog::fillRecentMenu(QMenu* menu, const char* key, bool projects) {
    menu->clear();
    const QStringList list = QSettings().value(key).toStringList();
    int n = 0;
    for (const QString& path : list) {
        // Counts from 1, and the label takes the last digit, so the tenth entry gets 0 and the
        // eleventh 1 again. The path is filled into the label last, so a "%1" in a file name stays
        // text.
        ++n;
        // The number is the entry's mnemonic; a file name's own & stays text.
        QString label = QStringLiteral("&%1 %2").arg(n % 10).arg(QString(path).replace('&', QStringLiteral("&&")));
        QAction* a = menu->addAction(label);
        const std::string file = path.toStdString();
        // The path and the kind are captured by value because the list is gone by the time the
        // entry is chosen. The question comes first, since the open functions called here start
        // replacing the edit.
        QObject::connect(a, &QAction::triggered, this, [this, file, projects] {
            if (!confirmReplaceEdit()) return;
            if (projects) openProjectFile(file);
            else openImageFile(file);
        });
    }
    if (list.isEmpty()) menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

// Called by the runner around a command. The pages are switched, not the strip that holds them.
// The undo history is blocked as well, because a step back would change the document while the
// worker is using it.
void MainDialog::enableDocumentControls(bool enabled) {
    for (int id : {kOpenProjectId, kOpenImageId, kSaveProjectId, kSaveProjectAsId, kSaveResultId})
        if (QWidget* w = control(id)) w->setEnabled(enabled);
    for (QAction* a : documentActions_) a->setEnabled(enabled);
    for (Dialog* page : tabs->pages) page->setEnabled(enabled);
    if (EditHistory* history = EditHistory::main()) history->setBlocked(!enabled);
}

// Returns true when closing may go on. Waiting for the end is needed after the cancel:
// confirmClose reads the document next, and the worker must have finished with it by then.
bool MainDialog::cancelCommandToClose() {
    if (!runner_ || !runner_->running()) return true;
    if (!askYesNo(this, "A command is running. Cancel it and close?")) return false;
    runner_->cancel();
    runner_->waitUntilEnded();
    return true;
}

// Compares contents rather than keeping a changed flag, so a value that is changed and then set
// back does not count as unsaved.
bool MainDialog::hasUnsavedChanges() const { return projectState() != savedState_; }

void MainDialog::markSaved() { savedState_ = projectState(); }

bool MainDialog::confirmClose() {
    if (!hasUnsavedChanges()) return true;
    switch (askSaveChanges(this)) {
        // The window closes only if the save reports success; otherwise the edit would be lost
        // with it.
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
    // Reached only when the close is agreed, so a refused close stores no geometry.
    rememberWindow();
    QMainWindow::closeEvent(e);
}

void MainDialog::keyPressEvent(QKeyEvent* e) {
    // The window is the whole program: Escape and an Enter that no control
    // took never end it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The window's own buttons have autoDefault off and so do not answer Enter by themselves;
        // this clicks the focused one.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // Backslash shows the source picture while it is held, wherever the
    // focus is (the view takes it itself when it has the focus).
    if (e->key() == Qt::Key_Backslash) {
        // A held key repeats its press; only the first one starts the comparison.
        if (!e->isAutoRepeat()) view_->setCompare(true);
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void MainDialog::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Backslash) {
        // Key repeat can send releases too while the key is still down. Taking them would make the
        // picture flicker between source and result.
        if (!e->isAutoRepeat()) view_->setCompare(false);
        e->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(e);
}

void MainDialog::onSysCommand(int id) {
    // The mask drops the lowest four bits, which Windows keeps for itself in system commands, so
    // an id that differs from kAboutCommand only there still matches. kAboutCommand itself must
    // have those bits zero.
    if ((id & 0xFFF0) == kAboutCommand) {
        AboutDialog about(this);
        about.runModal();
    }
}

// The selector and the View menu both end here, and each is brought into line with the other. An
// index out of range, such as the -1 of a selector without a choice, changes nothing.
void MainDialog::selectResult(int index) {
    if (index < 0 || index >= kResultCount) return;
    selectedResult = index;
    if (displaySelector->currentIndex() != index) {
        // Without the blocker, setting the index would emit the signal that calls this function
        // again.
        const QSignalBlocker quiet(displaySelector);
        displaySelector->setCurrentIndex(index);
    }
    // The group is tested because it is made in buildMenus, after the selector. Checking an action
    // in code does not emit triggered, so this does not come back here.
    if (resultGroup_) resultGroup_->actions()[index]->setChecked(true);
    redraw();
}

// The view gets its picture before the repaint is asked for. The paint that follows runs
// syncPicture again through eventFilter, which then finds equal pictures and hands nothing over.
void MainDialog::redraw() {
    syncPicture();
    update();
    view_->viewport()->update();
}

// The event always goes on to the base class, so the viewport still paints, now with the current
// picture.
bool MainDialog::eventFilter(QObject* watched, QEvent* e) {
    // Whatever repaints the window may have changed the document: the view
    // looks before it paints.
    if (watched == view_->viewport() && e->type() == QEvent::Paint) {
        syncPicture();
        showZoom();
    }
    return QMainWindow::eventFilter(watched, e);
}

// Brings the view into line with the document and is cheap to repeat when nothing changed. It
// compares pixels with its own copies, so code that alters the document need not report it; a
// repaint is enough.
void MainDialog::syncPicture() {
    // While a command runs the worker may be rewriting any picture: the view
    // keeps its copies.
    if (picturesBusy()) return;
    const EditDocument& doc = theDocument();
    const ByteImage& current = resultPicture(doc, selectedResult);
    // Two results may have identical pixels but different linear data, so a change of index counts
    // even when the pictures match.
    bool changed = shownIndex_ != selectedResult || !samePicture(current, shownResult_);
    if (changed) {
        shownResult_ = current;
        shownIndex_ = selectedResult;
    }
    if (!samePicture(doc.sourceDisplay, shownSource_)) {
        shownSource_ = doc.sourceDisplay;
        view_->setBeforePicture(shownSource_, &doc.sourceImage);
    }
    const ColorImage* linear = resultLinear(doc, selectedResult);
    if (previewAsSaved_ && previewAsSaved_->isChecked()) {
        // A rendering is valid for the result it was made from and for the preview picture that
        // result had then. An edit that alters the preview picture makes it stale, and a new one
        // is queued below.
        const bool fresh = savedPreviewIndex_ == selectedResult && samePicture(savedPreviewBase_, current);
        if (fresh) {
            // previewPending_ forces the handover when the document's picture has not changed but
            // the view must switch between that picture and the rendering.
            if (changed || previewPending_) view_->setPicture(savedPreview_, linear);
            previewPending_ = false;
            return;
        }
        // Until the rendering is there the preview operator's picture shows.
        if (changed) view_->setPicture(current, linear);
        // Started from the event loop: this may run inside a paint.
        if (!previewQueued_) {
            previewQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                previewQueued_ = false;
                // Tested again because the toggle may have gone off before the timer fired.
                if (previewAsSaved_->isChecked()) renderSavedPreview();
            });
        }
        return;
    }
    if (changed || previewPending_) view_->setPicture(current, linear);
    previewPending_ = false;
}

// Switching on needs no direct call to the renderer: redraw runs syncPicture, which finds no fresh
// rendering and queues one. Switching off drops the rendering, and index -1 matches no result, so
// the next time on renders anew.
void MainDialog::setPreviewAsSaved(bool on) {
    // Either way the view is handed its picture again.
    previewPending_ = true;
    if (!on) {
        savedPreview_.clear();
        savedPreviewIndex_ = -1;
    }
    redraw();
}

void MainDialog::renderSavedPreview() {
    if (!runner_ || runner_->running()) return;  // asked again when that command ends
    // Fixed now, since another result can be selected during the rendering. The finished picture
    // is then stored under the old index, and syncPicture sees that it does not fit and queues
    // another.
    const int index = selectedResult;
    const int kind = finalRenderKind(index);
    struct Rendered {
        ByteImage picture;
        ByteImage base;
    };
    // Shared by the worker's function and the one that takes the outcome, so it lives as long as
    // either needs it.
    auto rendered = std::make_shared<Rendered>();
    // Copied before the command starts. This is the picture later compared with the document's to
    // tell whether the rendering is still fresh.
    rendered->base = resultPicture(theDocument(), index);
    runCommand(
        QStringLiteral("Preview as saved"),
        [rendered, index, kind] {
            EditDocument& doc = theDocument();
            // A negative kind means the result has no final rendering, and its preview picture is
            // used as it is.
            if (kind >= 0) {
                // What Save Result writes, rendered as it renders it; then
                // everything the rendering rewrote is put back, so the edit
                // and its shown pictures are as they were.
                StageBackup backup = StageBackup::beforeFinalRender(doc, unsigned(kind));
                // Cleared so that counts left by an earlier rendering do not carry over into this
                // one.
                doc.fullRowsDone.store(0);
                doc.fullRowsTotal.store(0);
                try {
                    doc.renderFinal(unsigned(kind));
                    // Must be copied before the restore, which puts the document's earlier
                    // pictures back.
                    rendered->picture = resultPicture(doc, index);
                } catch (...) {
                    // An exception leaves the rendering half done, so the document is put back
                    // here too before the runner learns of it.
                    backup.restore(doc);
                    throw;
                }
                backup.restore(doc);
            } else {
                rendered->picture = rendered->base;
            }
            return true;
        },
        [this, rendered, index](CommandRunner::Outcome outcome) {
            if (outcome != CommandRunner::Outcome::Finished) {
                // Cancelled or failed: the toggle goes off rather than
                // starting the same rendering again.
                if (previewAsSaved_->isChecked()) previewAsSaved_->setChecked(false);
                return;
            }
            savedPreview_ = std::move(rendered->picture);
            savedPreviewBase_ = std::move(rendered->base);
            savedPreviewIndex_ = index;
            // The document's own picture is the same as before, so without this flag syncPicture
            // would see no change and never hand the rendering to the view.
            previewPending_ = true;
            redraw();
        });
}

// Pixels are stored blue, green, red, so index 2 is printed first: bytes 10, 20, 30 read "display
// 30 20 10". Linear values have five significant digits, so 0.000123456 reads 0.00012346. The part
// with linear values is left out for a picture that has none.
void MainDialog::showReadout(const PixelReadout& r) {
    if (!r.inside) {
        readout_->clear();
        return;
    }
    QString text = QStringLiteral("%1, %2").arg(r.x).arg(r.y);
    if (r.hasLinear)
        text += QStringLiteral("   linear R %1  G %2  B %3   L %4")
                    .arg(double(r.linear[2]), 0, 'g', 5)
                    .arg(double(r.linear[1]), 0, 'g', 5)
                    .arg(double(r.linear[0]), 0, 'g', 5)
                    .arg(double(r.luminance), 0, 'g', 5);
    text += QStringLiteral("   display %1 %2 %3").arg(r.bytes[2]).arg(r.bytes[1]).arg(r.bytes[0]);
    if (r.before) text += QStringLiteral("   (Source Image)");
    readout_->setText(text);
    showZoom();
}

void MainDialog::showZoom() {
    // Adding a half rounds to the nearest whole percent: a scale of 0.666 gives 67.1 and shows 67.
    const int percent = int(view_->scale() * 100.0 + 0.5);
    zoomLabel_->setText(view_->isFit() ? QStringLiteral("Fit %1 %").arg(percent) : QStringLiteral("%1 %").arg(percent));
}

void MainDialog::mouseDoubleClickEvent(QMouseEvent* e) {
    QMainWindow::mouseDoubleClickEvent(e);
    redraw();
}

void MainDialog::openImage() {
    if (!confirmReplaceEdit()) return;
    FileDialogRequest request;
    request.open = true;
    request.defaultExt = "hdr";
    request.initialName = ".hdr";
    request.filter = "High Dynamic Range Image|*.hdr;*.exr;*.pfm;*.tif;*.tiff||";
    request.flags = kHideReadOnly | kOverwritePrompt;
    const std::optional<std::string> path = runFileDialog(this, request);
    if (path) openImageFile(*path);
}

// Replaces the edit without asking, so callers go through confirmReplaceEdit first. The live
// document is touched only in the outcome function, so a file that cannot be read leaves the
// current picture in place.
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
            // True even when the file could not be read: the failure travels in ok and why, and
            // the outcome function reports it.
            return true;
        },
        [this, loaded, path](CommandRunner::Outcome outcome) {
            // A cancelled load is dropped without a message, and the edit stays as it was.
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
                // The recorded steps belong to the picture just replaced. The pages are reloaded
                // after the document has taken the new source, so that they show its values.
                if (EditHistory* history = EditHistory::main()) history->clear();
                tabs->broadcastReload();
                rememberImage(path);
            } else {
                theDocument().sourceFailure = loaded->doc.sourceFailure;
                messageBox(this, messageText("Can not open this file!", loaded->why, path));
            }
            redraw();
        });
}

// Decides what a dropped file would do. A project is known by its suffix in any letter case, other
// files by their picture format. HDR formats are photos on any page; for BMP, PNG and JPEG the
// open page decides.
MainDialog::DropKind MainDialog::dropKindOf(const QString& path) const {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return DropKind::None;
    if (info.suffix().compare(QStringLiteral("prj"), Qt::CaseInsensitive) == 0) return DropKind::Project;
    switch (pictureFormatOfFile(path.toLocal8Bit().constData())) {
        case PictureFormat::Radiance:
        case PictureFormat::OpenExr:
        case PictureFormat::Pfm:
        case PictureFormat::Tiff: return DropKind::Image;
        case PictureFormat::Bmp:
        case PictureFormat::Png:
        case PictureFormat::Jpeg: {
            const int page = tabs->templateIds[std::size_t(tabs->currentPage)];
            if (page == CTextureDlg::kTemplateId) return DropKind::Texture;
            // A JPEG is a texture's format, never a matte's.
            if (pictureFormatOfFile(path.toLocal8Bit().constData()) == PictureFormat::Jpeg) return DropKind::None;
            // A matte is taken on its own page at any time, elsewhere only once a photo is loaded.
            // A PNG dropped on the Gross page is thus a matte with a photo open and refused
            // without one.
            if (page == CAlphaMapDlg::kTemplateId || !theDocument().sourceImage.empty()) return DropKind::Matte;
            return DropKind::None;
        }
        case PictureFormat::Unknown: break;
    }
    return DropKind::None;
}

// Returns whether the drop was taken, not whether the file could be opened.
bool MainDialog::openDroppedFile(const std::string& path) {
    if (runner_ && runner_->running()) return false;  // one command at a time
    const DropKind kind = dropKindOf(QString::fromStdString(path));
    // Made absolute because the path is kept in the recent list and the project record, where it
    // must not depend on the working folder.
    const std::string absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    switch (kind) {
        case DropKind::Project:
        case DropKind::Image:
            // Taken, but the edit it would replace is the user's to keep.
            if (!confirmReplaceEdit()) return true;
            if (kind == DropKind::Project) openProjectFile(absolute);
            else openImageFile(absolute);
            return true;
        case DropKind::Matte:
            // The page is found by its type, so the order of the tabs can change without touching
            // this.
            for (Dialog* page : tabs->pages)
                if (auto* alpha = dynamic_cast<CAlphaMapDlg*>(page)) alpha->openAlphaMapFile(absolute);
            return true;
        case DropKind::Texture:
            for (Dialog* page : tabs->pages)
                if (auto* texture = dynamic_cast<CTextureDlg*>(page)) texture->loadTextureFile(absolute);
            return true;
        case DropKind::None: break;
    }
    return false;
}

void MainDialog::dragEnterEvent(QDragEnterEvent* e) {
    const bool idle = !runner_ || !runner_->running();
    if (idle && dropKindOf(localFile(e->mimeData())) != DropKind::None) e->acceptProposedAction();
    else e->ignore();
}

// The same test as on entry is made again on each move, so the answer follows a command that
// starts or ends during the drag.
void MainDialog::dragMoveEvent(QDragMoveEvent* e) {
    const bool idle = !runner_ || !runner_->running();
    if (idle && dropKindOf(localFile(e->mimeData())) != DropKind::None) e->acceptProposedAction();
    else e->ignore();
}

void MainDialog::dropEvent(QDropEvent* e) {
    const QString path = localFile(e->mimeData());
    // No test of its own is needed here: an empty path, an unsuitable file or a running command
    // makes openDroppedFile return false.
    if (openDroppedFile(path.toStdString())) e->acceptProposedAction();
    else e->ignore();
}
