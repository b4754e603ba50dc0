/*
 * Keeps a tab bar and a set of child pages in step. addPage fills pages, templateIds and the bar
 * in the same order, so one index serves all three; createPages then makes the pages children of
 * the strip and shows the first. Later changes of page go through switchTo, whether they start
 * from the bar's currentChanged signal or from code.
 */
#include "ui/tab_strip.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <algorithm>

DIZAVizOrev::DIZAVizOrev() : bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setFocusPolicy(Qt::StrongFocus);
    // A click or a key on the strip moves its highlight; the visible page
    // follows it either way.
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) switchTo(index);
    });
}

DIZAVizOrev::~DIZAVizOrev() {
    // Deleting a page takes it off its Qt parent's child list, so the base destructor does not
    // delete it again. A page that never got a parent is freed here too.
    for (Dialog* page : pages) delete page;
}

void DIZAVizOrev::addPage(const QString& label, int templateId, Dialog* page) {
    pages.push_back(page);
    templateIds.push_back(templateId);
    // The first tab added becomes current and QTabBar reports it; blocking the signal keeps
    // switchTo away from pages not created yet.
    const QSignalBlocker quiet(bar_);
    bar_->addTab(label);
    bar_->resize(width(), bar_->sizeHint().height());
}

void DIZAVizOrev::createPages() {
    currentPage = 0;
    for (Dialog* page : pages) page->createAsChild(this);
    if (!pages.empty()) pages[0]->show();
    for (Dialog* page : pages) page->hide();
    layoutPages();
    updateGeometry();
}

QRect DIZAVizOrev::tabRect(int index) const {
    const QRect r = bar_->tabRect(index);
    return QRect(bar_->mapToParent(r.topLeft()), r.size());
}

int DIZAVizOrev::focusedTab() const { return bar_->currentIndex(); }

// Shows page 0 whatever currentPage holds, which fits createPages, where it has just been set to
// 0. A resize uses placePages instead.
void DIZAVizOrev::layoutPages() {
    if (pages.empty()) return;
    placePages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i == 0) {
            pages[i]->raise();
            pages[i]->show();
        } else {
            pages[i]->hide();
        }
    }
}

void DIZAVizOrev::placePages() {
    const QRect client = rect();
    const QRect tab = tabRect(0);
    // Right and bottom edges as exclusive coordinates.
    const int tabLeft = tab.left();
    const int tabBottom = tab.top() + tab.height();
    const QRect area(tabLeft, tabBottom + 1, client.width() - tabLeft - 1, client.height() - tabBottom - 2);
    for (Dialog* page : pages) page->setGeometry(area);
}

QSize DIZAVizOrev::minimumSizeHint() const {
    QSize page;
    for (const Dialog* p : pages) page = page.expandedTo(p->minimumSize());
    const QSize bar = bar_->sizeHint();
    // The pane's border: one pixel left of the pages, one right, two under.
    return QSize(std::max(bar.width(), page.width() + 1), bar.height() + 1 + page.height() + 2);
}

QSize DIZAVizOrev::sizeHint() const { return minimumSizeHint(); }

void DIZAVizOrev::showNeighbourPage(int step) {
    const int n = pageCount();
    if (n == 0) return;
    // The second modulo brings a backward step into range: with 5 pages, step -1 from page 0 gives
    // -1, then 4.
    switchTo(((currentPage + step) % n + n) % n);
}

void DIZAVizOrev::switchTo(int index) {
    if (index < 0 || index >= pageCount() || index == currentPage) return;
    pages[std::size_t(currentPage)]->hide();
    // Set before show and setFocus, so code they trigger already gets the new page from
    // currentPageDialog.
    currentPage = index;
    Dialog* page = pages[std::size_t(index)];
    page->show();
    page->setFocus();
    // After a click the bar is already at index; otherwise it is moved silently, so the change is
    // not reported back here.
    if (bar_->currentIndex() != index) {
        const QSignalBlocker quiet(bar_);
        bar_->setCurrentIndex(index);
    }
}

void DIZAVizOrev::showPageByTemplate(int templateId) {
    for (int i = 0; i < pageCount(); ++i)
        if (templateIds[std::size_t(i)] == templateId) switchTo(i);
}

void DIZAVizOrev::broadcastReload() {
    for (Dialog* page : pages) sendMessage(page, kReloadUiDataMessage, 0, 0);
}

DIZAVizOrev* DIZAVizOrev::holding(QWidget* page) {
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* strip = dynamic_cast<DIZAVizOrev*>(w)) return strip;
    return nullptr;
}

Dialog* DIZAVizOrev::currentPageDialog() const {
    if (currentPage < 0 || currentPage >= pageCount()) return nullptr;
    return pages[std::size_t(currentPage)];
}

void DIZAVizOrev::resizeEvent(QResizeEvent*) {
    bar_->resize(width(), bar_->sizeHint().height());
    if (!pages.empty()) placePages();
}

void DIZAVizOrev::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame pane;
    pane.initFrom(this);
    // The frame starts on the bar's last pixel row, so the two overlap by one pixel.
    const int top = bar_->height() - 1;
    pane.rect = QRect(0, top, width(), height() - top);
    pane.shape = QTabBar::RoundedNorth;
    pane.tabBarSize = bar_->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &pane, &p, this);
}
