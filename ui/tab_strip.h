#pragma once
// The tab strip of the main window, DIZAVizOrev: a tab bar over a pane that
// holds one child page per tab, exactly one page visible.

#include <QWidget>
#include <memory>
#include <vector>

#include "ui/dialog.h"

class QTabBar;

class DIZAVizOrev : public QWidget {
public:
    DIZAVizOrev();
    ~DIZAVizOrev() override;

    // The strip owns its pages from here on.
    void addPage(const QString& label, int templateId, Dialog* page);
    void createPages();
    void layoutPages();
    void showPageByTemplate(int templateId);
    // The page `step` tabs on from the current one, round the end (Ctrl+Tab).
    void showNeighbourPage(int step);
    void broadcastReload();
    // The strip a page belongs to, or null for a page on its own.
    static DIZAVizOrev* holding(QWidget* page);
    Dialog* currentPageDialog() const;

    int currentPage = 0;
    std::vector<Dialog*> pages;
    std::vector<int> templateIds;

    int pageCount() const { return int(pages.size()); }
    QTabBar* tabBar() const { return bar_; }
    // The tab that has the focus (the highlighted one).
    int focusedTab() const;
    QRect tabRect(int index) const;

    // Room for every tab in one row and for the largest page's template.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void switchTo(int index);
    // Every page's rectangle for the strip's size; visibility stays.
    void placePages();
    QTabBar* bar_;
};
