#pragma once
// The main window (template 102): the result frame, the file buttons, the
// display selector and the tab strip of parameter pages.

#include <QIcon>
#include <string>

#include "tonemap/display_layout.h"
#include "ui/dialog.h"

class DIZAVizOrev;
class DropDownList;
class QAction;

class MainDialog : public Dialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kAboutCommand = 16;

    explicit MainDialog(QWidget* parent = nullptr);

    DIZAVizOrev* tabs = nullptr;
    DrawCache drawCache;
    DropDownList* displaySelector = nullptr;
    QIcon icon;
    int selectedResult = 0;

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onSelChange(int id) override;
    void onPaintFrame(int frameId) override;
    void onSysCommand(int id);

    void openImage();
    // Open Image... once the file is chosen.
    void openImageFile(const std::string& path);
    void saveResult();
    void openProject();
    // The part of Open Project after the file dialog.
    void openProjectFile(const std::string& path);
    void saveProject();
    void saveProjectAs();

    QAction* aboutAction() const { return aboutAction_; }

protected:
    void buildTemplate() override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QAction* aboutAction_ = nullptr;
};
