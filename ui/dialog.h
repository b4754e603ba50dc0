#pragma once
// The dialog base every window of the program derives from: a template of
// controls placed in dialog units, controls reached by id, commands and
// notifications routed to virtual handlers, registered messages, modal runs
// and modeless child pages.

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <map>

#include "ui/window_messages.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class DropDownList;
class PictureFrame;
class Trackbar;

// A rectangle in dialog units: x, y, width, height.
struct DlgRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Dialog units of a font: x units are a quarter of the average character
// width, y units an eighth of the font height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
    static DialogBaseUnits of(const QFont& font);
    QRect toPixels(const DlgRect& r) const;
    QSize toPixels(int w, int h) const;
};

// The look of a template's font on this system; the template names a
// Windows face, the nearest sans face here is used, Chinese texts fall back
// to a CJK face.
QFont templateFont(const QString& face, int points);

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class Dialog : public QDialog {
public:
    Dialog(int templateId, int widthDu, int heightDu, const QString& caption, const QFont& font,
           QWidget* parent = nullptr);
    ~Dialog() override;

    int templateId() const { return templateId_; }

    // Runs the dialog modally; returns kIdOk or kIdCancel.
    int runModal();
    // Creates the dialog as a modeless child window of `parent` (a page).
    void createAsChild(QWidget* parent);
    bool isChildPage() const { return childPage_; }
    // Builds the template's controls and runs onInitDialog once.
    void ensureCreated();

    // Called after the template's controls exist; true puts the focus on
    // the first control.
    virtual bool onInitDialog() { return true; }

    // Handlers, by control id.
    virtual void onCommand(int id);
    virtual void onSelChange(int id) { (void)id; }
    virtual void onHScroll(int id) { (void)id; }
    // Picture frames call this while they paint.
    virtual void onPaintFrame(int frameId) { (void)frameId; }
    // Registered messages; the default runs the handler given to onMessage.
    virtual LResult windowProc(unsigned message, WParam w, LParam l);
    void onMessage(unsigned message, std::function<LResult(WParam, LParam)> handler);

    QWidget* control(int id) const;
    template <typename T>
    T* controlAs(int id) const {
        return dynamic_cast<T*>(control(id));
    }

    // Invalidates the whole window, erases it and repaints it at once.
    void redraw();

    void setControlText(int id, const QString& text);
    void enableControl(int id, bool enabled);
    void setCheck(int id, bool checked);
    bool isChecked(int id) const;
    void checkRadioButton(int firstId, int lastId, int checkId);

    const DialogBaseUnits& baseUnits() const { return units_; }
    QRect toPixels(const DlgRect& r) const { return units_.toPixels(r); }

    // Watches every modal run once the dialog is on screen (tests use it).
    static void setModalObserver(std::function<void(Dialog*)> observer);

protected:
    // The template: creates the controls. Called once.
    virtual void buildTemplate() {}

    QPushButton* addButton(int id, const QString& text, const DlgRect& r, bool isDefault = false);
    QLabel* addLabel(int id, const QString& text, const DlgRect& r, Qt::Alignment align = Qt::AlignLeft);
    PictureFrame* addFrame(int id, const DlgRect& r);
    Trackbar* addTrackbar(int id, const DlgRect& r);
    DropDownList* addDropDown(int id, const DlgRect& r);
    QCheckBox* addCheckBox(int id, const QString& text, const DlgRect& r);
    // A radio button starting a group begins a new exclusive set.
    QRadioButton* addRadio(int id, const QString& text, const DlgRect& r, bool startsGroup);
    QLineEdit* addEdit(int id, const DlgRect& r);
    QGroupBox* addGroupBox(int id, const QString& text, const DlgRect& r);
    // Places any widget as control `id` (0 for none).
    void placeControl(int id, QWidget* w, const DlgRect& r);

    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    int templateId_;
    int widthDu_;
    int heightDu_;
    bool created_ = false;
    bool childPage_ = false;
    DialogBaseUnits units_;
    std::map<int, QWidget*> controls_;
    std::map<unsigned, std::function<LResult(WParam, LParam)>> messageHandlers_;
    QButtonGroup* radioGroup_ = nullptr;
};
