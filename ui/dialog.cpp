/*
 * Builds dialogs from templates measured in font-relative units and routes their input to virtual
 * handlers by control id. Creation is lazy: running modally, embedding as a child page or simply
 * being shown all lead to ensureCreated, which builds the controls once, sizes the dialog and then
 * calls onInitDialog. The add helpers go through placeControl, which scales the rectangle and
 * files the widget in the id map that the later lookups and setters use. Clicks on buttons, check
 * boxes and radios arrive at onCommand with that id, as can the Enter key.
 */
#include "ui/dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "ui/controls.h"

namespace {

std::function<void(Dialog*)>& modalObserver() {
    static std::function<void(Dialog*)> observer;
    return observer;
}

// Multiply and divide with rounding, as the window system scales dialog units.
int mulDiv(int v, int num, int den) {
    // The product is taken in 64 bits so it can't overflow int. Halves round away from zero: 7 * 6
    // / 4 is 10.5 and gives 11, and -7 gives -11.
    const long long p = static_cast<long long>(v) * num;
    return int(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

// The dialog a control belongs to: a page's default button is not its window's.
Dialog* owningDialog(QWidget* w) {
    // The search starts at the parent, so a dialog passed in is not reported as its own owner.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* d = dynamic_cast<Dialog*>(p)) return d;
    return nullptr;
}

}  // namespace

DialogBaseUnits DialogBaseUnits::of(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits u;
    // The string has 52 letters, so dividing by 26 gives twice the average width, and (n + 1) / 2
    // halves it with rounding: 390 pixels give 15, then 8.
    u.x = (letters / 26 + 1) / 2;  // average character width, rounded
    u.y = fm.height();
    if (u.x < 1) u.x = 1;
    if (u.y < 1) u.y = 1;
    return u;
}

QRect DialogBaseUnits::toPixels(const DlgRect& r) const {
    // Both edges are scaled and the size is their difference, so rectangles that touch in dialog
    // units also touch in pixels. With x = 7, a control at 2 of width 1 spans pixels 4 to 5;
    // scaling its width alone would give 2.
    const int left = mulDiv(r.x, x, 4);
    const int top = mulDiv(r.y, y, 8);
    const int right = mulDiv(r.x + r.w, x, 4);
    const int bottom = mulDiv(r.y + r.h, y, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogBaseUnits::toPixels(int w, int h) const { return QSize(mulDiv(w, x, 4), mulDiv(h, y, 8)); }

QFont templateFont(const QString& face, int points) {
    QFont font;
    font.setFamilies({face, QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(points);
    return font;
}

Dialog::Dialog(int templateId, int widthDu, int heightDu, const QString& caption, const QFont& font,
               QWidget* parent)
    : QDialog(parent), templateId_(templateId), widthDu_(widthDu), heightDu_(heightDu) {
    setFont(font);
    // Must be set before buildTemplate runs, since placeControl scales with these units.
    units_ = DialogBaseUnits::of(font);
    setWindowTitle(caption);
}

Dialog::~Dialog() = default;

void Dialog::setModalObserver(std::function<void(Dialog*)> observer) { modalObserver() = std::move(observer); }

void Dialog::ensureCreated() {
    if (created_) return;
    // Set before the virtual calls below, so a nested call from them returns at once instead of
    // building the controls twice.
    created_ = true;
    buildTemplate();
    if (childPage_) {
        // A page never shrinks below its template: every control stays in view.
        resize(units_.toPixels(widthDu_, heightDu_));
        setMinimumSize(size());
    }
    else setFixedSize(units_.toPixels(widthDu_, heightDu_));
    onInitDialog();
}

int Dialog::runModal() {
    ensureCreated();
    if (modalObserver()) {
        // The zero timer fires only once exec's event loop is turning. The observer is looked up
        // again then because it may have been cleared meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (modalObserver()) modalObserver()(this);
        });
    }
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void Dialog::createAsChild(QWidget* parent) {
    // Must precede ensureCreated, which picks the resizable page size over the fixed window size
    // by this flag.
    childPage_ = true;
    setParent(parent, Qt::Widget);
    ensureCreated();
}

void Dialog::showEvent(QShowEvent* e) {
    ensureCreated();
    QDialog::showEvent(e);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // A page is no dialog of its own: Escape and Enter belong to the window
    // that holds it.
    if (childPage_) {
        // An ignored key event is passed on by Qt to the parent widget.
        e->ignore();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // Enter presses the focused push button, else the default one, else OK.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
            focused->click();
            return;
        }
        // findChildren also returns buttons inside embedded pages, whose window() is this dialog
        // too; owningDialog is what rules them out.
        for (QPushButton* b : findChildren<QPushButton*>())
            if (b->isDefault() && b->isEnabled() && b->window() == this && owningDialog(b) == this) {
                b->click();
                return;
            }
        onCommand(kIdOk);
        return;
    }
    QDialog::keyPressEvent(e);
}

// An override that doesn't pass OK and Cancel on to this version has to close the dialog itself.
void Dialog::onCommand(int id) {
    if (id == kIdOk) accept();
    else if (id == kIdCancel) reject();
}

LResult Dialog::windowProc(unsigned message, WParam w, LParam l) {
    auto it = messageHandlers_.find(message);
    if (it == messageHandlers_.end()) return 0;
    return it->second(w, l);
}

void Dialog::onMessage(unsigned message, std::function<LResult(WParam, LParam)> handler) {
    // A second handler for the same message replaces the first.
    messageHandlers_[message] = std::move(handler);
}

// Unknown ids give null, which the setters below turn into a no-op and isChecked into false.
QWidget* Dialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void Dialog::redraw() {
    if (isVisible()) repaint();
    else update();
}

void Dialog::setControlText(int id, const QString& text) {
    QWidget* w = control(id);
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(text);
    else if (auto* e = dynamic_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* g = dynamic_cast<QGroupBox*>(w)) g->setTitle(text);
}

void Dialog::enableControl(int id, bool enabled) {
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void Dialog::setCheck(int id, bool checked) {
    if (auto* b = dynamic_cast<QAbstractButton*>(control(id))) b->setChecked(checked);
}

bool Dialog::isChecked(int id) const {
    auto* b = dynamic_cast<QAbstractButton*>(control(id));
    return b && b->isChecked();
}

void Dialog::checkRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        auto* b = dynamic_cast<QAbstractButton*>(control(id));
        if (!b) continue;
        QButtonGroup* group = b->group();
        const bool exclusive = group && group->exclusive();
        // An exclusive group refuses to uncheck its checked button, so without this the old choice
        // could not be cleared before the new one is reached.
        if (exclusive) group->setExclusive(false);  // lets every button be cleared
        b->setChecked(id == checkId);
        if (exclusive) group->setExclusive(true);
    }
}

void Dialog::placeControl(int id, QWidget* w, const DlgRect& r) {
    w->setParent(this);
    w->setGeometry(units_.toPixels(r));
    // Id 0 stays out of the map, so such a control can't be found by control(). A repeated id
    // leaves the last widget placed under it.
    if (id != 0) controls_[id] = w;
}

QPushButton* Dialog::addButton(int id, const QString& text, const DlgRect& r, bool isDefault) {
    auto* b = new QPushButton(text);
    b->setDefault(isDefault);
    // Stops Qt from moving the default role to whichever button has the focus.
    b->setAutoDefault(false);
    placeControl(id, b, r);
    QObject::connect(b, &QPushButton::clicked, this, [this, id] { onCommand(id); });
    return b;
}

QLabel* Dialog::addLabel(int id, const QString& text, const DlgRect& r, Qt::Alignment align) {
    auto* l = new QLabel(text);
    l->setAlignment(align | Qt::AlignTop);
    placeControl(id, l, r);
    // The faces here run wider than the template's: a short text is not cut.
    if (!text.isEmpty() && !(align & (Qt::AlignRight | Qt::AlignHCenter))) {
        // Only widened, never narrowed, and only for left-aligned text: growing to the right would
        // shift right-aligned or centred text.
        const QRect g = l->geometry();
        l->setGeometry(g.x(), g.y(), std::max(g.width(), l->sizeHint().width()), g.height());
    }
    return l;
}

PictureFrame* Dialog::addFrame(int id, const DlgRect& r) {
    auto* f = new PictureFrame(this, id);
    placeControl(id, f, r);
    return f;
}

Trackbar* Dialog::addTrackbar(int id, const DlgRect& r) {
    auto* t = new Trackbar(this, id);
    placeControl(id, t, r);
    return t;
}

DropDownList* Dialog::addDropDown(int id, const DlgRect& r) {
    auto* d = new DropDownList(this, id);
    // The template's height is that of the opened list; the closed box
    // keeps its natural height.
    placeControl(id, d, r);
    const QRect g = d->geometry();
    d->setGeometry(g.x(), g.y(), g.width(), d->sizeHint().height());
    return d;
}

QCheckBox* Dialog::addCheckBox(int id, const QString& text, const DlgRect& r) {
    auto* c = new QCheckBox(text);
    placeControl(id, c, r);
    // clicked, unlike toggled, is not emitted by setChecked, so setCheck does not trigger
    // onCommand.
    QObject::connect(c, &QCheckBox::clicked, this, [this, id] { onCommand(id); });
    return c;
}

QRadioButton* Dialog::addRadio(int id, const QString& text, const DlgRect& r, bool startsGroup) {
    auto* b = new QRadioButton(text);
    // All radios share the dialog as parent, so Qt's own exclusivity would make them one set; the
    // button group separates them.
    b->setAutoExclusive(false);
    // A radio joins the group started last, so the order of addRadio calls decides the sets. The
    // first radio gets a group even without startsGroup.
    if (startsGroup || !radioGroup_) radioGroup_ = new QButtonGroup(this);
    radioGroup_->addButton(b);
    placeControl(id, b, r);
    QObject::connect(b, &QRadioButton::clicked, this, [this, id] { onCommand(id); });
    return b;
}

QLineEdit* Dialog::addEdit(int id, const DlgRect& r) {
    auto* e = new QLineEdit;
    placeControl(id, e, r);
    return e;
}

QGroupBox* Dialog::addGroupBox(int id, const QString& text, const DlgRect& r) {
    auto* g = new QGroupBox(text);
    placeControl(id, g, r);
    g->lower();  // behind the controls it surrounds
    return g;
}
