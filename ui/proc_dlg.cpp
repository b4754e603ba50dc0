/*
 * Shows how far a worker has come by polling the document's two row counters every 100 ms, and
 * stays open until the thread-end message sets ended_, the flag that reject and closeEvent both
 * test.
 */
#include "ui/proc_dlg.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QTimer>

#include "core/edit_document.h"

CProcDlg::CProcDlg(EditDocument& doc, QWidget* parent)
    : Dialog(kTemplateId, 104, 57, QStringLiteral("Dialog"), templateFont(QStringLiteral("MS Sans Serif"), 9), parent),
      doc_(doc) {
    onMessage(kThreadEndMessage, [this](WParam, LParam) -> LResult {
        ended_ = true;
        if (timer_) timer_->stop();
        accept();
        return 0;
    });
}

void CProcDlg::buildTemplate() {
    addLabel(0, QStringLiteral("Processing..."), {35, 21, 40, 8});
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setRange(0, 0);  // busy until the local tone mapping reports rows
    placeControl(0, bar_, {10, 35, 84, 9});
    timer_ = new QTimer(this);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { pollProgress(); });
    timer_->start(100);
}

void CProcDlg::pollProgress() {
    const int total = doc_.fullRowsTotal.load();
    const int done = doc_.fullRowsDone.load();
    if (total <= 0) return;
    // The first total above zero turns the busy bar into a measured one. The value is capped at
    // the total: with 410 rows done of 400 the bar shows 400.
    if (bar_->maximum() != total) bar_->setRange(0, total);
    bar_->setValue(std::min(done, total));
}

void CProcDlg::reject() {
    if (ended_) Dialog::reject();
}

void CProcDlg::closeEvent(QCloseEvent* e) {
    if (ended_) Dialog::closeEvent(e);
    else e->ignore();
}
