#pragma once
// The "Processing..." dialog shown while a result is saved (template 112).
// It ends on "THREADEND" and refuses to close before that, so the save's
// state outlives the worker.

#include "ui/dialog.h"

class QProgressBar;
class QTimer;
class EditDocument;

class CProcDlg : public Dialog {
public:
    static constexpr int kTemplateId = 112;
    explicit CProcDlg(EditDocument& doc, QWidget* parent = nullptr);
    bool workerEnded() const { return ended_; }

protected:
    void buildTemplate() override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void pollProgress();
    EditDocument& doc_;
    bool ended_ = false;
    QProgressBar* bar_ = nullptr;
    QTimer* timer_ = nullptr;
};
