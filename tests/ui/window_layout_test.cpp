// The main window as it grows and shrinks: resizable and maximisable, its
// size and splitter kept between runs, fitted to the screen at first start;
// at every size every control of the window and of each page is inside the
// window and no text is wider than the control that shows it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

// Drops each ampersand that no other ampersand follows, so mnemonic marks don't count towards a
// text's width: "Gross& Specular" is measured as "Gross Specular". Of a doubled "&&" the first
// stays and the second goes, which leaves the one that is drawn.
QString plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

// A control's rectangle inside every widget that holds it, up to the window.
bool wholeInWindow(const QWidget* w) {
    // Starts in the control's own coordinates; each step up adds the position in the parent, so
    // the rectangle is always compared in the coordinates of the widget that holds it.
    QRect r = w->rect();
    // Checking each ancestor, not just the window, also finds a control cut off by a page or frame
    // that is itself in view. A widget without a parent, or one that is a window, passes with no
    // check.
    for (const QWidget* c = w; c->parentWidget() && !c->isWindow(); c = c->parentWidget()) {
        r.translate(c->pos());
        if (!c->parentWidget()->rect().contains(r)) return false;
    }
    return true;
}

// Why a control's text does not fit it, or empty when it does.
QString clipped(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // A wrapping label can break its text over lines, so the width of the whole text says
        // nothing about it.
        if (l->text().isEmpty() || l->wordWrap()) return {};
        const int need = fm.horizontalAdvance(plain(l->text()));
        if (need > l->contentsRect().width()) return QStringLiteral("label needs %1 of %2").arg(need).arg(l->width());
        // One line's height is all that is asked for, whatever the text.
        if (fm.height() > l->contentsRect().height())
            return QStringLiteral("label needs height %1 of %2").arg(fm.height()).arg(l->height());
        return {};
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty()) return {};
        int room = b->width();
        // The indicator and the gap beside it take part of the width, and the style has separate
        // metrics for check boxes and radio buttons.
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
            const bool check = qobject_cast<const QCheckBox*>(b) != nullptr;
            room -= b->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                            nullptr, b) +
                    b->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                            nullptr, b);
        } else {
            // Works out left to right as the style's margin plus 4: a margin of 6 leaves 50 of a
            // 60 pixel button for the text.
            room -= 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) / 2 + 4;
        }
        const int need = fm.horizontalAdvance(plain(b->text()));
        if (need > room) return QStringLiteral("button text needs %1 of %2").arg(need).arg(room);
        return {};
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        int widest = 0;
        // Measures every entry, not just the current one, so a list that would clip only after
        // another choice is found too. With no entries only the arrow needs room.
        for (int i = 0; i < c->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(c->itemText(i)));
        // The scroll bar's width stands for that of the drop-down arrow.
        const int arrow = c->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c);
        if (widest + arrow > c->width()) return QStringLiteral("list needs %1 of %2").arg(widest + arrow).arg(c->width());
        return {};
    }
    // Sliders, line edits and picture widgets end here: they are tested for position only.
    return {};
}

// Chooses the widgets problems() looks at. Plain containers are left out, but they still count as
// ancestors in wholeInWindow().
bool isControl(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || dynamic_cast<const PictureFrame*>(w) ||
           dynamic_cast<const PictureView*>(w);
}

class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the window opens, or a size kept by an earlier test would replace the
        // first start placement.
        QSettings().clear();
        clearDocument();
        window.reset(openMainWindow());
    }
    void TearDown() override {
        // The window goes first, so that anything it might still store on its way out is cleared
        // as well.
        window.reset();
        QSettings().clear();
        clearDocument();
    }
    // Runs the event loop a few times, because handling one layout event can post another. Sizes
    // read before this may be the old ones.
    void settle() {
        for (int i = 0; i < 3; ++i) QTest::qWait(1);
    }
    // Every problem on every page at the window's current size.
    std::vector<std::string> problems() {
        // Starts again on each call, so the count belongs to the latest size only.
        checked = 0;
        std::vector<std::string> found;
        DIZAVizOrev* tabs = window->tabs;
        QTabBar* bar = tabs->tabBar();
        for (int t = 0; t < bar->count(); ++t) {
            // A tab pushed past the end of the bar lies partly outside the bar's rectangle.
            if (!bar->rect().contains(bar->tabRect(t)))
                found.push_back("tab " + bar->tabText(t).toStdString() + " is not all in view");
            if (bar->fontMetrics().horizontalAdvance(bar->tabText(t)) > bar->tabRect(t).width())
                found.push_back("tab " + bar->tabText(t).toStdString() + " is clipped");
        }
        for (int p = 0; p < tabs->pageCount(); ++p) {
            // Pages are laid out and measured while shown, so each is brought up in turn; the last
            // one stays current afterwards.
            tabs->showPageByTemplate(tabs->templateIds[std::size_t(p)]);
            settle();
            for (QWidget* w : window->findChildren<QWidget*>()) {
                // Skips the controls of the pages that are hidden now. The window's own controls
                // stay visible and are checked again with each page.
                if (!isControl(w) || !w->isVisible()) continue;
                const QString where = QStringLiteral("page %1, %2 \"%3\" at %4,%5 size %6x%7")
                                          .arg(tabs->templateIds[std::size_t(p)])
                                          .arg(w->metaObject()->className())
                                          .arg(qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                               : qobject_cast<QAbstractButton*>(w)
                                                   ? qobject_cast<QAbstractButton*>(w)->text()
                                                   : QString())
                                          .arg(w->x())
                                          .arg(w->y())
                                          .arg(w->width())
                                          .arg(w->height());
                // Counted whether or not the control passes; the caller needs the number to know
                // that an empty result doesn't come from having looked at nothing.
                ++checked;
                if (!wholeInWindow(w)) found.push_back((where + QStringLiteral(": cut off")).toStdString());
                const QString why = clipped(w);
                if (!why.isEmpty()) found.push_back((where + QStringLiteral(": ") + why).toStdString());
            }
        }
        return found;
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    int checked = 0;
};

TEST_F(WindowLayoutTest, TheWindowResizesAndMaximisesAndFitsTheScreenAtFirstStart) {
    EXPECT_FALSE(window->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // This is Qt's value for a widget with no maximum size.
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QSize least = window->minimumSizeHint();
    // At first start the window takes most of the screen, frame included;
    // the smallest window fits a 1920 x 1200 screen at a device pixel ratio
    // of 2 (960 x 600 logical pixels).
    const QRect screens[] = {QRect(0, 0, 1280, 800), QRect(0, 0, 1920, 1080), QRect(0, 0, 960, 600),
                             QRect(1920, 0, 2560, 1440)};
    for (const QRect& room : screens) {
        const QRect place = MainDialog::firstStartGeometry(room, least);
        SCOPED_TRACE(room.width());
        // The extra 16 by 40 pixels leave room for the frame, which the geometry itself doesn't
        // include. The screen starting at x 1920 shows that the place follows the screen's origin.
        EXPECT_TRUE(room.contains(QRect(place.topLeft(), place.size() + QSize(16, 40))));
        EXPECT_GE(place.width(), least.width());
        EXPECT_GE(place.height(), least.height());
        // At least 80 percent of the screen's width, but no more than 1600 is demanded; both sides
        // are times ten to stay in whole numbers. A width of 1280 asks for 1024, and 2560 asks for
        // 1600, not 2048.
        EXPECT_GE(place.width() * 10, std::min(room.width() * 8, 16000));
    }
    // On a screen smaller than the smallest window it is the smallest window.
    EXPECT_EQ(MainDialog::firstStartGeometry(QRect(0, 0, 640, 480), least).size(), least);
    // The window as the test's screen placed it.
    const QRect place = MainDialog::firstStartGeometry(window->screen()->availableGeometry(), least);
    EXPECT_EQ(window->pos(), place.topLeft());
    EXPECT_EQ(window->size(), place.size());

    for (const QSize size : {QSize(1280, 800), QSize(1000, 700)}) {
        window->resize(size);
        settle();
        EXPECT_EQ(window->size(), size);
    }
    // The picture takes the room the window gains; the pages keep theirs.
    const int pagesHeight = window->tabs->height();
    const QSize viewBefore = window->pictureView()->size();
    window->resize(1300, 900);
    settle();
    EXPECT_EQ(window->tabs->height(), pagesHeight);
    // The loop above ended at 1000 x 700, so 1300 x 900 adds 300 in width and 200 in height, all
    // of it to the picture.
    EXPECT_EQ(window->pictureView()->height(), viewBefore.height() + 200);
    EXPECT_EQ(window->pictureView()->width(), viewBefore.width() + 300);

    window->showMaximized();
    settle();
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(WindowLayoutTest, SizeAndSplitterAreKeptBetweenRuns) {
    window->resize(1111, 777);
    settle();
    QList<int> sizes = window->splitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Moves 50 pixels from one side to the other, so the sum is unchanged.
    sizes[0] -= 50;
    sizes[1] += 50;
    window->splitter()->setSizes(sizes);
    settle();
    // Read back rather than taken from the request, since the splitter may adjust sizes to its
    // children's limits.
    const QList<int> chosen = window->splitter()->sizes();
    window->close();  // nothing to save: no question
    EXPECT_EQ(dialogs.saveQuestions, 0);

    // The new window is built before reset() deletes the old one, so the size and splitter must
    // already have been stored by close().
    window.reset(openMainWindow());
    settle();
    EXPECT_EQ(window->size(), QSize(1111, 777));
    EXPECT_EQ(window->splitter()->sizes(), chosen);
}

TEST_F(WindowLayoutTest, EveryControlIsInViewAndNoTextIsClippedAtAnySize) {
    // The check itself sees a cut text and a cut control.
    QWidget holder;
    holder.resize(100, 40);
    auto* narrow = new QLabel(QStringLiteral("Gross& Specular"), &holder);
    narrow->setGeometry(0, 0, 60, 20);
    auto* button = new QPushButton(QStringLiteral("Save Project As..."), &holder);
    // Covers x 60 to 119 in a holder 100 wide, so it is cut off on the right as well as too narrow
    // for its text.
    button->setGeometry(60, 0, 60, 20);
    EXPECT_FALSE(clipped(narrow).isEmpty());
    EXPECT_FALSE(clipped(button).isEmpty());
    EXPECT_FALSE(wholeInWindow(button));

    const QSize sizes[] = {window->minimumSizeHint(), QSize(1280, 800), QSize(1920, 1080), QSize(900, 1000)};
    for (const QSize size : sizes) {
        window->resize(size);
        settle();
        // Names the size the window really has, which its minimum can make larger than the one
        // asked for.
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(window->width()).arg(window->height()).toStdString());
        ASSERT_GE(window->width(), window->minimumSizeHint().width());
        // Comparing with an empty list, rather than testing for emptiness, prints every problem
        // when it fails.
        EXPECT_EQ(problems(), std::vector<std::string>{});
        // The window's own controls once per page, and every page's.
        EXPECT_GT(checked, 8 * 12 + 60);
        EXPECT_GT(window->pictureView()->width(), 100);
        EXPECT_GT(window->pictureView()->height(), 100);
    }
}

TEST_F(WindowLayoutTest, CtrlTabAndCtrlShiftTabSwitchPagesRoundTheEnds) {
    DIZAVizOrev* tabs = window->tabs;
    ASSERT_EQ(tabs->currentPage, 1);  // Alpha Map at start
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentPage, 2);
    EXPECT_TRUE(tabs->pages[2]->isVisible());
    EXPECT_EQ(tabs->tabBar()->currentIndex(), 2);
    // Six more steps from page 2 go 3, 4, 5, 6, 7 and then 0, which takes eight pages.
    for (int i = 0; i < 6; ++i) QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentPage, 0);  // round the end
    // Shift+Tab can arrive as Backtab or as Tab with Shift held; both forms must step back, here
    // from 0 to 7 and then to 6.
    QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentPage, 7);
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentPage, 6);
    // After all the switching exactly one page may be showing, so each switch must also have
    // hidden the page it left.
    int visible = 0;
    for (Dialog* page : tabs->pages) visible += page->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
}

}  // namespace
