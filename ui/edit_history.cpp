#include "ui/edit_history.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <vector>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "io/project_record.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"
#include "ui/tab_strip.h"

namespace {

EditHistory*& mainHistory() {
    static EditHistory* history = nullptr;
    return history;
}

// A command, or a save, on another thread has the document.
bool commandRunning() {
    const CommandRunner* runner = CommandRunner::main();
    return (runner && runner->running()) || picturesBusy();
}

struct PageState {
    QObject* owner;
    std::function<QVariant()> save;
    std::function<void(const QVariant&)> restore;
};

std::vector<PageState>& pageStates() {
    static std::vector<PageState> all;
    return all;
}

// Every page's state now, in the order of pageStates.
QVariantList savePageStates() {
    QVariantList saved;
    for (const PageState& s : pageStates()) saved.push_back(s.save());
    return saved;
}

// Every preview asked for is made; one that runs as a command is waited for.
void flushPreviews() {
    PreviewScheduler::flushAll();
    if (CommandRunner* runner = CommandRunner::main(); runner && runner->running()) runner->waitUntilEnded();
}

const QString kUndoActionName = QStringLiteral("undoAction");
const QString kRedoActionName = QStringLiteral("redoAction");

}  // namespace

// A step and the files of the project record it may change with the edit.
struct EditHistory::Step {
    QString name;
    EditSnapshot snapshot;
    std::string mattePath;
    std::string texturePath;
    QVariantList pages;

    void swapRecordAndPages() {
        ProjectRecord& record = theProjectRecord();
        std::swap(record.mattePath, mattePath);
        std::swap(record.texturePath, texturePath);
        QVariantList now = savePageStates();
        // A page made or gone since has nothing to put back.
        if (now.size() == pages.size())
            for (qsizetype i = 0; i < pages.size(); ++i) pageStates()[std::size_t(i)].restore(pages[i]);
        pages = std::move(now);
    }
};

EditHistory::EditHistory(QObject* parent) : QObject(parent) {}

EditHistory::~EditHistory() {
    if (mainHistory() == this) mainHistory() = nullptr;
}

EditHistory* EditHistory::main() { return mainHistory(); }
void EditHistory::setMain(EditHistory* history) { mainHistory() = history; }

void EditHistory::begin(const QString& name, std::uint32_t parts) { start(name, parts, false); }

void EditHistory::beginMoving(const QString& name, std::uint32_t parts) { start(name, parts, true); }

void EditHistory::start(const QString& name, std::uint32_t parts, bool moving) {
    EditDocument& doc = theDocument();
    if (commandRunning()) {
        // A page that stays live while its own command runs (the tone
        // mapping's) holds its moves until the end, when it asks for another
        // run: they join the step under way. Nothing can be taken now.
        if (open_) {
            ++depth_;
            settling_ = false;
        } else {
            ++unrecorded_;
        }
        return;
    }
    // A preview asked for before the change belongs to the state before it.
    if (depth_ == 0 && !settling_) flushPreviews();
    if (depth_ > 0 && open_) {
        ++depth_;
        open_->snapshot.addParts(doc, parts);
        return;
    }
    if (settling_ && open_) {
        if (open_->name == name && !moving) {
            settling_ = false;
            depth_ = 1;
            open_->snapshot.addParts(doc, parts);
            return;
        }
        flushPreviews();
        settle();
    }
    depth_ = 1;
    auto step = std::make_unique<Step>();
    step->name = name;
    step->snapshot = moving ? EditSnapshot::moveOutOf(doc, parts) : EditSnapshot::copyOf(doc, parts);
    const ProjectRecord& record = theProjectRecord();
    step->mattePath = record.mattePath;
    step->texturePath = record.texturePath;
    step->pages = savePageStates();
    open_ = std::move(step);
}

void EditHistory::end(bool finished) {
    if (depth_ == 0) {
        if (unrecorded_ > 0) --unrecorded_;
        return;
    }
    EditDocument& doc = theDocument();
    if (!finished && depth_ == 1 && open_) open_->snapshot.putPicturesBack(doc);
    if (--depth_ > 0) return;
    if (PreviewScheduler::anyPending() || commandRunning()) {
        // The change's last preview is part of it: settled once it is made.
        settling_ = true;
        QTimer::singleShot(0, this, [this] { settleWhenFree(); });
        return;
    }
    settle();
}

void EditHistory::settleWhenFree() {
    if (!settling_ || depth_ > 0) return;
    // A command (a preview's own among them) owns the document until it ends.
    const auto later = [this] { QTimer::singleShot(20, this, [this] { settleWhenFree(); }); };
    if (commandRunning()) return later();
    PreviewScheduler::flushAll();
    if (commandRunning()) return later();
    settle();
}

void EditHistory::settle() {
    settling_ = false;
    std::unique_ptr<Step> step = std::move(open_);
    if (!step) return;
    EditDocument& doc = theDocument();
    const ProjectRecord& record = theProjectRecord();
    const bool pictureOrValue = step->snapshot.keepChanges(doc);
    const bool recordChanged = step->mattePath != record.mattePath || step->texturePath != record.texturePath ||
                               step->pages != savePageStates();
    if (!pictureOrValue && !recordChanged) {
        // Nothing changed; what the step moved out comes back.
        step->snapshot.swapWith(doc);
        return;
    }
    if (step->name.isEmpty()) {
        // The program's own change joins the last step; before the first it
        // is part of the document the history starts from.
        if (!undo_.empty()) {
            undo_.back()->snapshot.absorb(std::move(step->snapshot));
            enforceCap();
            notify();
        }
        return;
    }
    undo_.push_back(std::move(step));
    redo_.clear();
    enforceCap();
    notify();
}

bool EditHistory::canUndo() const { return !undo_.empty(); }
bool EditHistory::canRedo() const { return !redo_.empty(); }
QString EditHistory::undoName() const { return undo_.empty() ? QString() : undo_.back()->name; }
QString EditHistory::redoName() const { return redo_.empty() ? QString() : redo_.back()->name; }

void EditHistory::finishOpen() {
    // A change still under way (a slider held) is over first.
    while (depth_ > 0) end();
    if (settling_ && !commandRunning()) {
        flushPreviews();
        settle();
    }
}

void EditHistory::undo() {
    if (blocked_ || commandRunning()) return;
    finishOpen();
    if (!undo_.empty()) exchange(undo_, redo_);
}

void EditHistory::redo() {
    if (blocked_ || commandRunning()) return;
    finishOpen();
    if (!redo_.empty()) exchange(redo_, undo_);
}

void EditHistory::exchange(std::deque<std::unique_ptr<Step>>& from, std::deque<std::unique_ptr<Step>>& to) {
    // Previews still asked for would otherwise run on the state put back.
    flushPreviews();
    std::unique_ptr<Step> step = std::move(from.back());
    from.pop_back();
    step->snapshot.swapWith(theDocument());
    step->swapRecordAndPages();
    to.push_back(std::move(step));
    enforceCap();
    if (restored_) restored_();
    notify();
}

void EditHistory::clear() {
    undo_.clear();
    redo_.clear();
    open_.reset();
    depth_ = 0;
    unrecorded_ = 0;
    settling_ = false;
    notify();
}

void EditHistory::setBlocked(bool blocked) {
    blocked_ = blocked;
    notify();
}

std::size_t EditHistory::bytes() const {
    std::size_t total = 0;
    for (const auto& s : undo_) total += s->snapshot.bytes();
    for (const auto& s : redo_) total += s->snapshot.bytes();
    return total;
}

void EditHistory::setByteCap(std::size_t cap) {
    byteCap_ = cap;
    enforceCap();
    notify();
}

void EditHistory::enforceCap() {
    // The oldest step first, then the redo step farthest away: each one
    // left can still be reached from the document as it is.
    while (bytes() > byteCap_ && !undo_.empty()) undo_.pop_front();
    while (bytes() > byteCap_ && !redo_.empty()) redo_.pop_front();
}

void EditHistory::notify() {
    if (changed_) changed_();
}

void beginEditStep(const QString& name, std::uint32_t parts) {
    if (EditHistory* h = EditHistory::main()) h->begin(name, parts);
}

void beginMovingEditStep(const QString& name, std::uint32_t parts) {
    if (EditHistory* h = EditHistory::main()) h->beginMoving(name, parts);
}

void endEditStep(bool finished) {
    if (EditHistory* h = EditHistory::main()) h->end(finished);
}

void keepPageState(QObject* owner, std::function<QVariant()> save, std::function<void(const QVariant&)> restore) {
    pageStates().push_back({owner, std::move(save), std::move(restore)});
    QObject::connect(owner, &QObject::destroyed, [owner] {
        std::erase_if(pageStates(), [owner](const PageState& s) { return s.owner == owner; });
    });
}

void recordSliderSteps(Trackbar* slider, const QString& name, std::function<std::uint32_t()> parts) {
    slider->gestureHook = [name, parts = std::move(parts)](bool starting) {
        if (starting) beginEditStep(name, parts ? parts() : 0u);
        else endEditStep();
    };
}

namespace {

QAction* actionNamed(const MainDialog& window, const QString& name) {
    for (QAction* a : window.actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

}  // namespace

QAction* undoAction(const MainDialog& window) { return actionNamed(window, kUndoActionName); }
QAction* redoAction(const MainDialog& window) { return actionNamed(window, kRedoActionName); }

EditHistory* installUndoActions(MainDialog& window, QMenu* editMenuOrNull) {
    auto* history = new EditHistory(&window);
    EditHistory::setMain(history);
    auto* undo = new QAction(QStringLiteral("Undo"), &window);
    undo->setObjectName(kUndoActionName);
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    auto* redo = new QAction(QStringLiteral("Redo"), &window);
    redo->setObjectName(kRedoActionName);
    // Ctrl+Shift+Z everywhere, and the platform's own Redo keys besides.
    QList<QKeySequence> redoKeys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Redo))
        if (!redoKeys.contains(k)) redoKeys.push_back(k);
    redo->setShortcuts(redoKeys);
    redo->setShortcutContext(Qt::WindowShortcut);
    window.addAction(undo);
    window.addAction(redo);
    if (editMenuOrNull) {
        editMenuOrNull->addAction(undo);
        editMenuOrNull->addAction(redo);
    }
    QObject::connect(undo, &QAction::triggered, history, [history] { history->undo(); });
    QObject::connect(redo, &QAction::triggered, history, [history] { history->redo(); });
    auto refresh = [history, undo, redo] {
        const bool free = !history->blocked();
        undo->setEnabled(free && history->canUndo());
        redo->setEnabled(free && history->canRedo());
        undo->setText(history->canUndo() ? QStringLiteral("Undo ") + history->undoName() : QStringLiteral("Undo"));
        redo->setText(history->canRedo() ? QStringLiteral("Redo ") + history->redoName() : QStringLiteral("Redo"));
    };
    history->setChangedHandler(refresh);
    history->setRestoredHandler([&window] {
        // The pages show the document's values again; no stage runs.
        window.tabs->broadcastReload();
        window.redraw();
        if (Dialog* page = window.tabs->currentPageDialog()) page->redraw();
    });
    refresh();
    return history;
}
