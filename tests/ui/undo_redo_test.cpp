// Undo and redo driven as a user would, on the demo project: changes on
// every page (sliders by key and by mouse, Apply, picks, a matte, a texture,
// colours), each one step named in the Undo action; Ctrl+Z back to the
// start gives every picture and value back, Ctrl+Shift+Z forward gives the
// end, and the close question follows. Opening a project clears the
// history, a running command blocks it, a cancelled one leaves no step, and
// the byte cap drops the oldest steps.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "support/document_snapshot.h"
#include "ui/alpha_map_dlg.h"
#include "ui/brdf_dlg.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/edit_history.h"
#include "ui/gross_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/his_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

// Scripted dialogs that also answer the colour dialog, in turn.
class ColourDialogs : public ScriptedDialogs {
public:
    std::deque<RgbColor> colours;
    std::optional<RgbColor> chooseColor(QWidget*, RgbColor) override {
        if (colours.empty()) return std::nullopt;
        const RgbColor c = colours.front();
        colours.pop_front();
        return c;
    }
};

// The document's members with their bytes hashed: a state kept per step
// costs a few kilobytes.
DocumentSnapshot hashedState() {
    DocumentSnapshot hashed;
    for (const auto& [name, bytes] : snapshotOf(theDocument())) hashed[name] = std::to_string(std::hash<std::string>{}(bytes));
    const ProjectRecord& r = theProjectRecord();
    hashed["record.mattePath"] = r.mattePath;
    hashed["record.texturePath"] = r.texturePath;
    return hashed;
}

class UndoRedoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        startFolder = QDir::currentPath();
        for (const char* name : {"demo.prj", "scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        // Another matte: the demo's with its left third cleared.
        ByteImage matte = readBmp(path("matte.bmp").c_str());
        ASSERT_FALSE(matte.empty());
        for (int y = 0; y < matte.height; ++y)
            for (int x = 0; x < matte.width / 3; ++x) matte.at(x, y) = ColorB{};
        ASSERT_TRUE(writeBmp(matte, path("other_matte.bmp").c_str()));
        // A striped texture.
        ByteImage texture(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t v = ((x / 4 + y / 4) % 2) ? 220 : 30;
                texture.at(x, y) = ColorB{{v, std::uint8_t(255 - v), 128}};
            }
        ASSERT_TRUE(writeBmp(texture, path("texture.bmp").c_str()));
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
        activate();
        history = EditHistory::main();
        ASSERT_NE(history, nullptr);
        undo = undoAction(*window);
        redo = redoAction(*window);
        ASSERT_NE(undo, nullptr);
        ASSERT_NE(redo, nullptr);
        openDemo();
    }
    void TearDown() override {
        Dialog::setModalObserver(nullptr);
        CommandRunner::setStartHook(nullptr);
        CommandRunner::setWaitForEnd(true);
        window.reset();
        theProjectRecord() = ProjectRecord{};
        clearDocument();
        QDir::setCurrent(startFolder);
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void openDemo() {
        if (window->hasUnsavedChanges()) dialogs.saveAnswers.push_back(SaveAnswer::Discard);
        dialogs.fileAnswers.push_back(path("demo.prj"));
        QTest::mouseClick(window->controlAs<QPushButton>(1003), Qt::LeftButton);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
        ASSERT_TRUE(theDocument().matteMatchesSource());
    }
    template <typename Page>
    Page* show(int templateId) {
        window->tabs->showPageByTemplate(templateId);
        auto* page = dynamic_cast<Page*>(window->tabs->currentPageDialog());
        EXPECT_NE(page, nullptr);
        return page;
    }
    static void click(Dialog* d, int id) {
        auto* b = d->controlAs<QAbstractButton>(id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A key on a slider, and the event loop until its step is settled
    // (after its preview, as the user would see it).
    void key(Trackbar* slider, Qt::Key k) {
        QTest::keyClick(slider, k);
        settle();
    }
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !history->changing(); }, 10000));
    }
    // Shortcuts reach only the active window; after a modal dialog the
    // user's click brings it back.
    void activate() {
        if (window->isActiveWindow()) return;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void ctrlZ() {
        activate();
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    }
    void ctrlShiftZ() {
        activate();
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }

    QTemporaryDir dir;
    QString startFolder;
    ColourDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    EditHistory* history = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
};

TEST_F(UndoRedoTest, TenChangesUndoneToTheStartAndRedoneToTheEnd) {
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(window->hasUnsavedChanges());
    // Each change on its page, shown first as the user would: a page that
    // shows its result again on the focus does so before the change.
    struct Change {
        const char* name;
        int page;
        std::function<void(Dialog*)> make;
    };
    const auto trackbar = [](Dialog* page, int id) { return page->controlAs<Trackbar>(id); };
    const std::vector<Change> changes = {
        {"Key (a)", CToneMapDlg::kTemplateId,
         [&](Dialog* page) { key(trackbar(page, CToneMapDlg::kKeySliderId), Qt::Key_Right); }},
        {"Gloss beta", CGrossDlg::kTemplateId,
         [&](Dialog* page) { key(trackbar(page, CGrossDlg::kBetaSliderId), Qt::Key_PageUp); }},
        {"Specular", CGrossDlg::kTemplateId, [&](Dialog* page) { click(page, CGrossDlg::kSpecularId); }},
        {"Gloss alpha", CGrossDlg::kTemplateId,
         [&](Dialog* page) {
             // The handle dragged by the mouse to the right.
             Trackbar* alpha = trackbar(page, CGrossDlg::kAlphaSliderId);
             const int before = alpha->pos();
             const QPoint handle(alpha->width() * (before - alpha->minimum()) / (alpha->maximum() - alpha->minimum()),
                                 alpha->height() / 2);
             QTest::mousePress(alpha, Qt::LeftButton, {}, handle);
             for (int dx = 4; dx <= 40; dx += 4) QTest::mouseMove(alpha, handle + QPoint(dx, 0));
             QTest::mouseRelease(alpha, Qt::LeftButton, {}, handle + QPoint(40, 0));
             EXPECT_GT(alpha->pos(), before);
         }},
        {"HL threshold", CHighlightsDlg::kTemplateId,
         [&](Dialog* page) {
             Dialog::setModalObserver([](Dialog* d) {
                 auto* picker = dynamic_cast<CHisDlg*>(d);
                 ASSERT_NE(picker, nullptr);
                 picker->slider->setValue(150);
                 QTest::mouseClick(picker->controlAs<QPushButton>(kIdOk), Qt::LeftButton);
             });
             click(page, 1039);
             Dialog::setModalObserver(nullptr);
         }},
        {"Open Alpha Map", CAlphaMapDlg::kTemplateId,
         [&](Dialog* page) {
             dialogs.fileAnswers.push_back(path("other_matte.bmp"));
             click(page, CAlphaMapDlg::kOpenId);
         }},
        {"Depth Apply", CDepthGradDlg::kTemplateId, [&](Dialog* page) { click(page, 1034); }},
        {"Gaussian Variance", CInpaintDlg::kTemplateId,
         [&](Dialog* page) { key(trackbar(page, 1053), Qt::Key_PageUp); }},
        {"Inpaint", CInpaintDlg::kTemplateId, [&](Dialog* page) { click(page, 1039); }},
        {"Load Texture", CTextureDlg::kTemplateId,
         [&](Dialog* page) {
             dialogs.fileAnswers.push_back(path("texture.bmp"));
             click(page, 1039);
         }},
        {"Scalar S", CTextureDlg::kTemplateId, [&](Dialog* page) { key(trackbar(page, 1045), Qt::Key_PageUp); }},
        {"Select Color", CTextureDlg::kTemplateId,
         [&](Dialog* page) {
             dialogs.colours.push_back({200, 120, 40});
             click(page, 1044);
         }},
        {"Set Color", CBrdfDlg::kTemplateId,
         [&](Dialog* page) {
             dialogs.colours.push_back({90, 160, 230});
             click(page, CBrdfDlg::kSetColorId);
         }},
    };

    // before[i]: the document as change i found it.
    std::vector<DocumentSnapshot> before;
    for (const Change& change : changes) {
        Dialog* page = show<Dialog>(change.page);
        ASSERT_NE(page, nullptr);
        settle();
        before.push_back(hashedState());
        change.make(page);
        settle();
        ASSERT_TRUE(dialogs.messages.empty()) << change.name << ": " << dialogs.messages.front();
        ASSERT_EQ(history->undoCount(), int(before.size())) << change.name;
        EXPECT_EQ(undo->text().toStdString(), std::string("Undo ") + change.name);
        EXPECT_TRUE(undo->isEnabled());
        EXPECT_NE(differingMembers(before.back(), hashedState()), std::vector<std::string>{})
            << change.name << " changed nothing";
    }
    const DocumentSnapshot end = hashedState();
    EXPECT_TRUE(window->hasUnsavedChanges());
    const EditDocument& doc = theDocument();
    // The stages ran (the matte after the pick reset the highlights).
    EXPECT_TRUE(doc.DO_DEPTH);
    EXPECT_TRUE(doc.DO_INPAINT);
    EXPECT_TRUE(doc.DO_BRDF);
    EXPECT_TRUE(doc.DO_RETEX);
    EXPECT_FALSE(doc.textureImage.empty());

    // Back, one step at a time: each undo gives the document its change found.
    for (std::size_t i = changes.size(); i-- > 0;) {
        ASSERT_EQ(undo->text().toStdString(), std::string("Undo ") + changes[i].name);
        ctrlZ();
        EXPECT_EQ(differingMembers(before[i], hashedState()), std::vector<std::string>{}) << "undo " << changes[i].name;
        EXPECT_EQ(redo->text().toStdString(), std::string("Redo ") + changes[i].name);
    }
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(window->hasUnsavedChanges());
    // The pages show the values put back (looked at without showing them:
    // a page shown would make its result again).
    const auto pageOf = [this](int templateId) {
        for (std::size_t i = 0; i < window->tabs->templateIds.size(); ++i)
            if (window->tabs->templateIds[i] == templateId) return window->tabs->pages[i];
        return static_cast<Dialog*>(nullptr);
    };
    auto* tone = dynamic_cast<CToneMapDlg*>(pageOf(CToneMapDlg::kTemplateId));
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->keySlider->pos(), CToneMapDlg::keyPosition(kDefaultToneKey));
    auto* gross = dynamic_cast<CGrossDlg*>(pageOf(CGrossDlg::kTemplateId));
    ASSERT_NE(gross, nullptr);
    EXPECT_EQ(gross->betaSlider->pos(), CGrossDlg::betaPosition(0.05f));
    EXPECT_TRUE(gross->isChecked(CGrossDlg::kGrossId));
    auto* highlights = dynamic_cast<CHighlightsDlg*>(pageOf(CHighlightsDlg::kTemplateId));
    ASSERT_NE(highlights, nullptr);
    EXPECT_FALSE(highlights->userChosen);

    // Forward again to the end.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(redo->text().toStdString(), std::string("Redo ") + changes[i].name);
        ctrlShiftZ();
        EXPECT_EQ(differingMembers(i + 1 < changes.size() ? before[i + 1] : end, hashedState()),
                  std::vector<std::string>{})
            << "redo " << changes[i].name;
    }
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_TRUE(window->hasUnsavedChanges());
    EXPECT_TRUE(gross->isChecked(CGrossDlg::kSpecularId));
    EXPECT_TRUE(highlights->userChosen);
}

TEST_F(UndoRedoTest, ANewChangeAfterUndoDropsWhatCouldBeRedone) {
    auto* tone = show<CToneMapDlg>(CToneMapDlg::kTemplateId);
    key(tone->keySlider, Qt::Key_Right);
    key(tone->whiteSlider, Qt::Key_Right);
    ASSERT_EQ(history->undoCount(), 2);
    ctrlZ();
    EXPECT_EQ(redo->text(), QStringLiteral("Redo White (Lw)"));
    key(tone->keySlider, Qt::Key_Right);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(history->undoCount(), 2);
    // A key that moves nothing (the slider at its end) is no step.
    tone->keySlider->setPos(CToneMapDlg::kKeyLast);
    const int steps = history->undoCount();
    key(tone->keySlider, Qt::Key_End);
    EXPECT_EQ(history->undoCount(), steps);
}

TEST_F(UndoRedoTest, TheFullSizeRenderOfSaveResultGoesWithTheStepBefore) {
    auto* gross = show<CGrossDlg>(CGrossDlg::kTemplateId);
    settle();
    const DocumentSnapshot before = hashedState();
    key(gross->betaSlider, Qt::Key_PageUp);
    const DocumentSnapshot after = hashedState();
    // Save Result of the gloss picture renders it again at full size.
    window->displaySelector->setCurrentIndex(4);
    dialogs.fileAnswers.push_back(path("gloss.bmp"));
    QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    settle();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    ASSERT_TRUE(QFile::exists(dir.path() + "/gloss.bmp"));
    ASSERT_NE(differingMembers(after, hashedState()), std::vector<std::string>{});
    EXPECT_EQ(history->undoCount(), 1);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Gloss beta"));
    ctrlZ();
    EXPECT_EQ(differingMembers(before, hashedState()), std::vector<std::string>{});
}

TEST_F(UndoRedoTest, OpeningAProjectOrAPictureClearsTheHistory) {
    key(show<CToneMapDlg>(CToneMapDlg::kTemplateId)->keySlider, Qt::Key_Right);
    ctrlZ();
    key(show<CGrossDlg>(CGrossDlg::kTemplateId)->betaSlider, Qt::Key_Right);
    ASSERT_TRUE(undo->isEnabled());
    openDemo();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    const DocumentSnapshot opened = hashedState();
    ctrlZ();
    EXPECT_EQ(differingMembers(opened, hashedState()), std::vector<std::string>{});

    key(show<CGrossDlg>(CGrossDlg::kTemplateId)->betaSlider, Qt::Key_Right);
    ASSERT_TRUE(undo->isEnabled());
    dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
    dialogs.fileAnswers.push_back(path("scene.hdr"));
    QTest::mouseClick(window->controlAs<QPushButton>(1005), Qt::LeftButton);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(history->undoCount(), 0);
}

// The worker waits in the start hook until released or cancelled.
class UndoWhileRunningTest : public UndoRedoTest {
protected:
    void SetUp() override {
        UndoRedoTest::SetUp();
        CommandRunner::setWaitForEnd(false);
        // Only the command started once hold is set waits (the tone
        // mapping's previews run as commands too).
        CommandRunner::setStartHook([this] {
            if (!hold) return;
            entered = true;
            while (!release && !currentJob()->cancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void TearDown() override {
        release = true;
        if (CommandRunner* runner = window->commandRunner(); runner && runner->running()) runner->waitUntilEnded();
        UndoRedoTest::TearDown();
    }
    bool waitForEnd() {
        return QTest::qWaitFor([this] { return !window->commandRunner()->running(); }, 20000);
    }
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

TEST_F(UndoWhileRunningTest, NoUndoWhileACommandRunsAndACancelledOneLeavesNoStep) {
    key(show<CToneMapDlg>(CToneMapDlg::kTemplateId)->keySlider, Qt::Key_Right);
    ASSERT_TRUE(undo->isEnabled());
    auto* depth = show<CDepthGradDlg>(CDepthGradDlg::kTemplateId);
    settle();
    const DocumentSnapshot before = hashedState();

    hold = true;
    click(depth, 1034);
    ASSERT_TRUE(QTest::qWaitFor([this] { return bool(entered); }, 5000));
    EXPECT_FALSE(undo->isEnabled());
    ctrlZ();
    history->undo();  // refused as well when called directly
    EXPECT_EQ(history->undoCount(), 1);
    EXPECT_EQ(history->redoCount(), 0);
    window->commandRunner()->cancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(history->undoCount(), 1);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Key (a)"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(differingMembers(before, hashedState()), std::vector<std::string>{});

    // Let through, the same command is a step.
    entered = false;
    release = true;
    click(show<CDepthGradDlg>(CDepthGradDlg::kTemplateId), 1034);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(theDocument().DO_DEPTH);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Depth Apply"));
    ctrlZ();
    EXPECT_EQ(differingMembers(before, hashedState()), std::vector<std::string>{});
}

TEST_F(UndoRedoTest, TheByteCapDropsTheOldestSteps) {
    auto* gross = show<CGrossDlg>(CGrossDlg::kTemplateId);
    key(gross->betaSlider, Qt::Key_Right);
    ASSERT_EQ(history->undoCount(), 1);
    const std::size_t oneStep = history->bytes();
    ASSERT_GT(oneStep, 0u);
    history->setByteCap(oneStep * 5 / 2);
    std::vector<DocumentSnapshot> states;
    for (int i = 0; i < 4; ++i) {
        states.push_back(hashedState());
        key(gross->betaSlider, Qt::Key_Right);
        EXPECT_LE(history->bytes(), history->byteCap());
    }
    ASSERT_EQ(history->undoCount(), 2);
    // What is left goes back as far as it reaches, exactly.
    ctrlZ();
    ctrlZ();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(differingMembers(states[2], hashedState()), std::vector<std::string>{});
    // A step larger than the cap on its own is not kept, nor is anything before it.
    history->setByteCap(oneStep / 2);
    key(gross->betaSlider, Qt::Key_Right);
    EXPECT_EQ(history->undoCount(), 0);
    EXPECT_EQ(history->bytes(), 0u);
}

}  // namespace
