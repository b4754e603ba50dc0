#pragma once
// Undo and redo of the edit. Every change the user makes (a slider move that
// ends, an Apply, a pick, a loaded matte or texture, a colour) is one step
// with a name for the Edit menu. A step holds what it changed (see
// EditSnapshot) and the matte and texture files of the project record; the
// held pictures are capped by their total bytes, the oldest steps going
// first. Opening a picture or a project starts a new history.

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class MainDialog;
class QAction;
class QMenu;
class Trackbar;

class EditHistory : public QObject {
public:
    static constexpr std::size_t kDefaultByteCap = std::size_t(512) << 20;

    explicit EditHistory(QObject* parent = nullptr);
    ~EditHistory() override;

    // The main window's history (null while there is none): the pages'
    // steps go into it.
    static EditHistory* main();
    static void setMain(EditHistory* history);

    // A change starts: what it may rewrite is copied aside. A change without
    // a name is one the program makes on its own (a page that shows its
    // result again when it gets the focus): it joins the step before it, so
    // that undoing that step gives the document from before both. A change that
    // starts while another is under way becomes part of it, and so does one
    // of the same name that starts before the last one's preview was made
    // (keys held down on a large picture): the preview shows them as one.
    void begin(const QString& name, std::uint32_t parts);
    // As begin, for a long command whose stage writes its pictures afresh:
    // they are moved aside rather than copied.
    void beginMoving(const QString& name, std::uint32_t parts);
    // The change is over: kept as a step when it changed the edit. A change
    // that did not finish gets its moved pictures back first.
    void end(bool finished = true);
    bool changing() const { return depth_ > 0 || settling_; }

    bool canUndo() const;
    bool canRedo() const;
    QString undoName() const;
    QString redoName() const;
    int undoCount() const { return int(undo_.size()); }
    int redoCount() const { return int(redo_.size()); }
    void undo();
    void redo();
    void clear();

    // While a command runs the worker owns the document: no undo or redo.
    void setBlocked(bool blocked);
    bool blocked() const { return blocked_; }

    std::size_t bytes() const;
    std::size_t byteCap() const { return byteCap_; }
    void setByteCap(std::size_t cap);

    // Called when what can be undone or redone changed (the menu follows),
    // and after an undo or redo put the document back (the pages follow).
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void setRestoredHandler(std::function<void()> handler) { restored_ = std::move(handler); }

private:
    struct Step;
    void start(const QString& name, std::uint32_t parts, bool moving);
    // The change is over and its preview made: kept when it changed the edit.
    void settle();
    void settleWhenFree();
    void finishOpen();
    void exchange(std::deque<std::unique_ptr<Step>>& from, std::deque<std::unique_ptr<Step>>& to);
    void enforceCap();
    void notify();

    std::deque<std::unique_ptr<Step>> undo_;
    std::deque<std::unique_ptr<Step>> redo_;
    std::unique_ptr<Step> open_;
    int depth_ = 0;
    bool settling_ = false;  // over, waiting for its preview
    int unrecorded_ = 0;     // changes begun while a command ran, with no step to join
    bool blocked_ = false;
    std::size_t byteCap_ = kDefaultByteCap;
    std::function<void()> changed_;
    std::function<void()> restored_;
};

// The pages' side: each is a no-op without a main window's history.
void beginEditStep(const QString& name, std::uint32_t parts);
void beginMovingEditStep(const QString& name, std::uint32_t parts);
void endEditStep(bool finished = true);

// One change for as long as the scope lasts.
class EditStepScope {
public:
    EditStepScope(const QString& name, std::uint32_t parts) { beginEditStep(name, parts); }
    ~EditStepScope() { endEditStep(); }
    EditStepScope(const EditStepScope&) = delete;
    EditStepScope& operator=(const EditStepScope&) = delete;
};

// A page's own state that goes with the edit (a level it keeps for the next
// picture, say): taken with every step and put back with it. Forgotten when
// owner goes.
void keepPageState(QObject* owner, std::function<QVariant()> save, std::function<void(const QVariant&)> restore);

// Each move of the slider by the user, from press to release or one key or
// wheel step, is one step named `name`; parts is asked when it starts.
void recordSliderSteps(Trackbar* slider, const QString& name, std::function<std::uint32_t()> parts);

// The window's history with its Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z)
// actions, on the window for their shortcuts and in the Edit menu when one
// is given; their texts name the steps. Returns the history.
EditHistory* installUndoActions(MainDialog& window, QMenu* editMenuOrNull);
QAction* undoAction(const MainDialog& window);
QAction* redoAction(const MainDialog& window);
