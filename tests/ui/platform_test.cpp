// The window operations the pages rely on: registered messages sent across
// threads, trackbar notifications, radio groups, file dialog conventions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/worker_thread.h"
#include "ui_test_support.h"

namespace {

// Records the ids its two handlers receive and does nothing else, so a test can compare a whole
// vector and catch a missing, extra or misplaced notification at once.
class ProbeDialog : public Dialog {
public:
    ProbeDialog() : Dialog(500, 200, 120, QStringLiteral("Probe"), templateFont(QStringLiteral("MS Sans Serif"), 9)) {}
    std::vector<int> scrolls;
    std::vector<int> commands;
    void onHScroll(int id) override { scrolls.push_back(id); }
    void onCommand(int id) override { commands.push_back(id); }

protected:
    void buildTemplate() override {
        addTrackbar(10, {5, 5, 100, 15});
        // The last argument is true on 20 and 30 and false on the radios after them, which splits
        // the five buttons into two groups, 20 to 22 and 30 to 31.
        addRadio(20, QStringLiteral("a"), {5, 30, 40, 10}, true);
        addRadio(21, QStringLiteral("b"), {5, 42, 40, 10}, false);
        addRadio(22, QStringLiteral("c"), {5, 54, 40, 10}, false);
        addRadio(30, QStringLiteral("x"), {60, 30, 40, 10}, true);
        addRadio(31, QStringLiteral("y"), {60, 42, 40, 10}, false);
    }
};

// The constants must come from the same registration as the names, or a sender and a receiver that
// each look a name up would not meet. Windows gives registered messages numbers from 0xC000
// upwards, clear of the fixed ones.
TEST(WindowMessagesTest, SameNameSameNumberAndDistinctNames) {
    EXPECT_EQ(registerWindowMessage("THREADEND"), kThreadEndMessage);
    EXPECT_EQ(registerWindowMessage("RELOAD_UI_DATA"), kReloadUiDataMessage);
    EXPECT_NE(kThreadEndMessage, kReloadUiDataMessage);
    EXPECT_GE(kThreadEndMessage, 0xC000u);
}

TEST(WindowMessagesTest, SentFromAWorkerItRunsOnTheUiThreadAndWaitsForTheResult) {
    ProbeDialog dialog;
    dialog.ensureCreated();
    const unsigned message = registerWindowMessage("VELMORA_TEST_PING");
    std::atomic<bool> handlerOnUiThread{false};
    dialog.onMessage(message, [&](WParam w, LParam l) -> LResult {
        // The thread is compared inside the handler because the sum it returns would be the same
        // on whichever thread it ran.
        handlerOnUiThread = QThread::currentThread() == qApp->thread();
        return LResult(w) + l;
    });
    std::atomic<LResult> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The worker is held here until the handler has returned. Since done is set after result,
        // a test that sees done also sees the final result.
        result = sendMessage(&dialog, message, 40, 2);
        done = true;
    });
    // The handler needs this thread's event loop, so joining straight away would leave each thread
    // waiting for the other. The loop handles events for up to 500 turns of 10 ms, about five
    // seconds, and ends early once done is set.
    for (int i = 0; i < 500 && !done; ++i) QTest::qWait(10);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(handlerOnUiThread);
    // On the UI thread the handler runs directly; unknown messages give 0.
    EXPECT_EQ(sendMessage(&dialog, message, 1, 1), 2);
    EXPECT_EQ(sendMessage(&dialog, registerWindowMessage("VELMORA_TEST_NOBODY"), 1, 1), 0);
}

TEST(TrackbarTest, OneNotificationPerMoveAndNoneForProgramPositions) {
    ProbeDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* bar = dialog.controlAs<Trackbar>(10);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    bar->setTrackRange(0, 1000);
    bar->setPos(500);
    EXPECT_EQ(bar->pos(), 500);
    // The jump to 500 came from the program and must leave no entry. The two ids expected below
    // can then only come from the two keys.
    EXPECT_TRUE(dialog.scrolls.empty());

    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    // Each key press moves one step and notifies once: 500 becomes 501, then 502, with id 10
    // recorded twice.
    EXPECT_EQ(dialog.scrolls, (std::vector<int>{10, 10}));
    EXPECT_EQ(bar->pos(), 502);
}

TEST(RadioGroupTest, CheckRadioButtonChecksOneOfTheRangeAndLeavesOtherGroups) {
    ProbeDialog dialog;
    dialog.ensureCreated();
    // The second group is set first, so the next call would be caught if it cleared buttons
    // outside its own range of 20 to 22.
    dialog.checkRadioButton(30, 31, 31);
    dialog.checkRadioButton(20, 22, 21);
    EXPECT_FALSE(dialog.isChecked(20));
    EXPECT_TRUE(dialog.isChecked(21));
    EXPECT_FALSE(dialog.isChecked(22));
    EXPECT_TRUE(dialog.isChecked(31));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QRadioButton* c = dialog.controlAs<QRadioButton>(22);
    // The click lands 6 pixels from the left edge at half height, on the round mark. The centre of
    // a wide radio button can lie outside the part that takes clicks.
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(6, c->height() / 2));
    EXPECT_TRUE(dialog.isChecked(22));
    EXPECT_FALSE(dialog.isChecked(21));
    EXPECT_TRUE(dialog.isChecked(31));  // another group
    // Only the click is recorded. Neither the checkRadioButton calls nor the unchecking of 21 that
    // follows from the click sends a command.
    EXPECT_EQ(dialog.commands, (std::vector<int>{22}));
}

// The input is a run of label|pattern pairs closed by a double bar. Pairs are joined with ";;" and
// the patterns go in brackets after their label, with spaces in place of semicolons.
TEST(FileDialogTest, FilterTextAndDefaultExtension) {
    EXPECT_EQ(toolkitFilter("High Dynamic Range Image|*.hdr||"), "High Dynamic Range Image (*.hdr)");
    EXPECT_EQ(toolkitFilter("A|*.a|B|*.b||"), "A (*.a);;B (*.b)");
    // Several patterns of one filter: the dialog lists files of each.
    EXPECT_EQ(toolkitFilter("Pictures|*.hdr;*.exr;*.tif||"), "Pictures (*.hdr *.exr *.tif)");
    EXPECT_EQ(withDefaultExtension("/x/result", "bmp"), "/x/result.bmp");
    EXPECT_EQ(withDefaultExtension("/x/result.bmp", "bmp"), "/x/result.bmp");
    // The dot in the folder name does not count as an extension, so ".bmp" is still added.
    EXPECT_EQ(withDefaultExtension("/x.y/result", "bmp"), "/x.y/result.bmp");
}

TEST(FileDialogTest, ChosenFolderBecomesTheCurrentFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString before = QDir::currentPath();
    ScriptedDialogs dialogs;
    // One answer is queued for two calls. The first call takes it, and the second finds none and
    // comes back as a cancel.
    dialogs.fileAnswers.push_back((dir.path() + "/out").toStdString());
    FileDialogRequest r;
    r.open = false;
    r.defaultExt = "bmp";
    const std::optional<std::string> chosen = runFileDialog(nullptr, r);
    ASSERT_TRUE(chosen.has_value());
    // The answer "out" had no extension, so the default "bmp" was added to it.
    EXPECT_EQ(*chosen, QDir(dir.path()).absoluteFilePath("out.bmp").toStdString());
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    // Cancel: nothing chosen.
    EXPECT_FALSE(runFileDialog(nullptr, r).has_value());
    QDir::setCurrent(before);
}

TEST(MessageBoxTest, FromAWorkerTheMessageIsShownOnTheUiThread) {
    ScriptedDialogs dialogs;
    std::atomic<bool> done{false};
    // A lambda without captures converts to the plain function pointer that start takes, so the
    // flag has to travel through the void pointer.
    unsigned (*entry)(void*) = [](void* flag) -> unsigned {
        messageBox(nullptr, "Cannot save!");
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return 7;
    };
    std::unique_ptr<WorkerThread> worker = WorkerThread::start(entry, &done);
    // Events are handled while waiting, so a message passed to the UI thread can be served before
    // join blocks that thread.
    for (int i = 0; i < 500 && !done; ++i) QTest::qWait(10);
    worker->join();
    EXPECT_EQ(worker->exitCode(), 7u);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Cannot save!"}));
}

// The toolkit's own boxes, answered as a user would once they are up.
template <typename Answer>
void whenABoxIsUp(Answer answer) {
    // Must be called before the box opens. The zero timer fires in the box's own event loop, while
    // the call that opened it is still blocked. The answer is copied into the timer because this
    // function has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(*box);
    });
}

TEST(MessageBoxTest, TheFixedTextLeadsUnderTheCaptionKovAndTheDetailsFollow) {
    QString caption, text, details;
    whenABoxIsUp([&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        details = box.informativeText();
        // The click ends the box, so its texts are read before it. The strings captured by
        // reference are still alive, as messageBox returns only after this.
        box.button(QMessageBox::Ok)->click();
    });
    messageBox(nullptr, messageText("Can not open this file!", "It is cut short.", "/tmp/x.hdr"));
    EXPECT_EQ(caption, QStringLiteral("KOV"));
    EXPECT_EQ(text, QStringLiteral("Can not open this file!"));
    // The first part became the main text. The other two are joined by a line break as the
    // details.
    EXPECT_EQ(details, QStringLiteral("It is cut short.\n/tmp/x.hdr"));
}

TEST(MessageBoxTest, TheSaveQuestionOffersSaveDiscardAndCancel) {
    for (auto [button, expected] : {std::pair{QMessageBox::Save, SaveAnswer::Save},
                                    {QMessageBox::Discard, SaveAnswer::Discard},
                                    {QMessageBox::Cancel, SaveAnswer::Cancel}}) {
        QString caption, text;
        QMessageBox::StandardButtons offered;
        // The copy "button = button" is needed because C++17 does not let a lambda capture a
        // structured binding by name alone.
        whenABoxIsUp([&, button = button](QMessageBox& box) {
            caption = box.windowTitle();
            text = box.text();
            offered = box.standardButtons();
            box.button(button)->click();
        });
        EXPECT_EQ(askSaveChanges(nullptr), expected);
        EXPECT_EQ(caption, QStringLiteral("KOV"));
        EXPECT_EQ(text, QStringLiteral("Save changes to the project?"));
        EXPECT_EQ(offered, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    }
}

}  // namespace
