/*
 * Puts the gloss parameters of the document under two sliders, two edit boxes and a few buttons,
 * and shows the object with the gloss they give. Handlers change theDocument().glossParameters and
 * then ask runStage() for a run; the scheduler answers through runPending(), which calls
 * editGloss() and draws the result. fillControls() goes the other way, from the document to the
 * controls, and needs the controls that buildTemplate() creates. Changes made by the user are
 * wrapped in history steps, while the run on arriving focus gets a step without a name.
 */
#include "ui/gross_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/his_dlg.h"
#include "ui/parameter_sliders.h"
#include "ui/page_frames.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"

namespace {

// isAncestorOf() does not count the page itself, hence the comparison. A null widget is outside,
// so focus coming back from another program, where the old widget is null, counts as arriving.
bool inside(const QWidget* page, const QWidget* w) { return w && (w == page || page->isAncestorOf(w)); }

// The history's name of each change the page's buttons make.
QString stepName(int id) {
    // The empty name of an unlisted id tells onCommand() to open no history step.
    switch (id) {
        case CGrossDlg::kApplyId: return QStringLiteral("Gloss Apply");
        case CGrossDlg::kDefaultId: return QStringLiteral("Gloss Default");
        case CGrossDlg::kGrossId: return QStringLiteral("Gross");
        case CGrossDlg::kSpecularId: return QStringLiteral("Specular");
        case CGrossDlg::kUseHistogramId: return QStringLiteral("use histogram");
        case CGrossDlg::kSelectLminId: return QStringLiteral("Gloss Lmin");
        default: return QString();
    }
}

}  // namespace

CGrossDlg::CGrossDlg() : PageDialog(kTemplateId, 368, 158) {
    // Handlers never call runPending() themselves; this callback is its only way in, which lets
    // the scheduler merge requests.
    preview = new PreviewScheduler([this] { runPending(); }, this);
    // A click on the page's own surface takes the focus too.
    setFocusPolicy(Qt::ClickFocus);
}

CGrossDlg::~CGrossDlg() = default;

// The scale names here must be the ones buildTemplate() gives to setSliderRange(), or a position
// would be converted on a scale the slider does not have.
float CGrossDlg::alphaFromPosition(int position) { return sliderOf("GROSS_ALPHA").valueAt(position); }
float CGrossDlg::betaFromPosition(int position) { return sliderOf("GROSS_BETA").valueAt(position); }
int CGrossDlg::alphaPosition(float alpha) { return sliderOf("GROSS_ALPHA").positionOf(alpha); }
int CGrossDlg::betaPosition(float beta) { return sliderOf("GROSS_BETA").positionOf(beta); }

double CGrossDlg::readNumber(const QString& text) {
    // strtod() follows the process locale: where the decimal point is a comma, "0.05" would be
    // read as 0. The "C" locale is created once and kept for later calls; plain strtod() serves
    // only if it cannot be created.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toLocal8Bit();
    return cLocale ? strtod_l(bytes.constData(), nullptr, cLocale) : std::strtod(bytes.constData(), nullptr);
}

// Alpha, beta and Lmin are all written alike.
QString CGrossDlg::formatNumber(float value) { return valueText("GROSS_ALPHA", value); }

void CGrossDlg::buildTemplate() {
    // The controls stay within the part of the page the tab strip shows.
    addGroupBox(0, QStringLiteral("Parameters"), {7, 7, 154, 132});
    addLabel(0, QStringLiteral("alpha:"), {12, 19, 26, 8}, Qt::AlignRight);
    alphaEdit = addEdit(kAlphaEditId, {40, 17, 50, 12});
    addButton(kDefaultId, QStringLiteral("Default"), {96, 16, 55, 14});
    addLabel(0, QStringLiteral("beta:"), {12, 34, 26, 8}, Qt::AlignRight);
    betaEdit = addEdit(kBetaEditId, {40, 32, 50, 12});
    addButton(kApplyId, QStringLiteral("Apply"), {96, 31, 55, 14});
    addRadio(kGrossId, QStringLiteral("Gross"), {16, 48, 40, 10}, true);
    addRadio(kSpecularId, QStringLiteral("Specular"), {64, 48, 50, 10}, false);
    addCheckBox(kUseHistogramId, QStringLiteral("use histogram"), {16, 60, 80, 10});
    addLabel(0, QStringLiteral("Lmin:"), {12, 76, 26, 8}, Qt::AlignRight);
    lminLabel = addLabel(kLminLabelId, QStringLiteral("none"), {40, 76, 54, 8});
    addButton(kSelectLminId, QStringLiteral("Select Lmin..."), {96, 73, 55, 14});
    alphaSlider = addTrackbar(kAlphaSliderId, {12, 92, 112, 15});
    // The ranges are set while the page is built, before fillControls() first places the sliders.
    setSliderRange(alphaSlider, "GROSS_ALPHA");
    addLabel(0, QStringLiteral("alpha"), {128, 95, 26, 8});
    betaSlider = addTrackbar(kBetaSliderId, {12, 113, 112, 15});
    setSliderRange(betaSlider, "GROSS_BETA");
    addLabel(0, QStringLiteral("beta"), {128, 116, 26, 8});
    addFrame(kFrameId, kFrameRect);

    alphaEdit->setToolTip(QStringLiteral("Scale alpha of the specular highlight curve (GROSS_ALPHA), used by Apply; the slider gives 0.001 to 0.101"));
    betaEdit->setToolTip(QStringLiteral("Exponent beta of the highlight curve (GROSS_BETA), used by Apply; the slider gives 0.01 to 1.01"));
    control(kDefaultId)->setToolTip(QStringLiteral("Put alpha and beta back to 0.05 each"));
    control(kApplyId)->setToolTip(QStringLiteral("Use the alpha and beta typed in the boxes"));
    control(kGrossId)->setToolTip(QStringLiteral("Gross mode: the highlights bent toward Lmin, alpha unused (IS_GROSS)"));
    control(kSpecularId)->setToolTip(QStringLiteral("Specular mode: the highlights above Lmin rescaled by alpha and beta (IS_GROSS)"));
    control(kUseHistogramId)->setToolTip(
        QStringLiteral("Take the lowest highlight level from the histogram instead of Lmin (USE_HIS): on or off"));
    control(kLminLabelId)->setToolTip(QStringLiteral("The picked lowest highlight level (USR_DEF_LMIN)"));
    control(kSelectLminId)->setToolTip(QStringLiteral("Pick the lowest highlight level on the histogram"));
    alphaSlider->setToolTip(QStringLiteral("Scale alpha of the specular highlight curve (GROSS_ALPHA): 0.001 to 0.101"));
    betaSlider->setToolTip(QStringLiteral("Exponent beta of the highlight curve (GROSS_BETA): 0.01 to 1.01"));
    control(kFrameId)->setToolTip(QStringLiteral("The object with its new gloss"));
}

// Each fit starts from the constant template rectangle and not from the last fitted one, so
// repeated resizing adds up no rounding.
void CGrossDlg::resizeEvent(QResizeEvent* e) {
    PageDialog::resizeEvent(e);
    fitFrameToPage(*this, kFrameId, kFrameRect);
}

bool CGrossDlg::onInitDialog() {
    fillControls();
    recordSliderSteps(alphaSlider, QStringLiteral("Gloss alpha"), glossParts);
    recordSliderSteps(betaSlider, QStringLiteral("Gloss beta"), glossParts);
    // Enter in an edit box applies the edits, as "Apply" does.
    for (QLineEdit* edit : {alphaEdit, betaEdit})
        QObject::connect(edit, &QLineEdit::returnPressed, this, [this] { onCommand(kApplyId); });
    // The page's own focus event: focus arriving from outside the page, by a
    // tab switch or a click into it. Moves inside the page do not count, and
    // a run never moves the focus, so this cannot feed itself.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (inside(this, now) && !inside(this, old)) onFocusReceived();
    });
    return true;
}

// The edit boxes show the document's values themselves, the sliders the positions that stand for
// them. Beta stays enabled in both modes, since only alpha is unused in Gross mode.
void CGrossDlg::fillControls() {
    const GlossParameters& p = theDocument().glossParameters;
    setCheck(kUseHistogramId, p.USE_HIS);
    checkRadioButton(kGrossId, kSpecularId, p.IS_GROSS ? kGrossId : kSpecularId);
    enableControl(kAlphaEditId, !p.IS_GROSS);
    enableControl(kAlphaSliderId, !p.IS_GROSS);
    alphaSlider->setPos(alphaPosition(p.GROSS_ALPHA));
    betaSlider->setPos(betaPosition(p.GROSS_BETA));
    setControlText(kAlphaEditId, formatNumber(p.GROSS_ALPHA));
    setControlText(kBetaEditId, formatNumber(p.GROSS_BETA));
    // A level below 0 was never picked.
    setControlText(kLminLabelId, p.USR_DEF_LMIN < 0.0f ? QStringLiteral("none") : formatNumber(p.USR_DEF_LMIN));
}

// Both sliders are read whichever one moved, and both boxes are rewritten, so the document, the
// boxes and the positions agree afterwards.
void CGrossDlg::parametersFromSliders() {
    GlossParameters& p = theDocument().glossParameters;
    p.GROSS_ALPHA = alphaFromPosition(alphaSlider->pos());
    setControlText(kAlphaEditId, formatNumber(p.GROSS_ALPHA));
    p.GROSS_BETA = betaFromPosition(betaSlider->pos());
    setControlText(kBetaEditId, formatNumber(p.GROSS_BETA));
}

void CGrossDlg::onCommand(int id) {
    std::optional<EditStepScope> step;
    // The step is opened before the first parameter changes and closes when the handler returns.
    // It is optional because an id without a name must not open one.
    if (const QString name = stepName(id); !name.isEmpty()) step.emplace(name, glossParts());
    GlossParameters& p = theDocument().glossParameters;
    switch (id) {
        case kApplyId:
            // This is the only place where typed text reaches the parameters; until Apply or Enter
            // it has no effect.
            p.GROSS_ALPHA = float(readNumber(alphaEdit->text()));
            p.GROSS_BETA = float(readNumber(betaEdit->text()));
            runStage(true);
            break;
        case kDefaultId: {
            // A freshly made parameter set supplies the defaults. Only alpha and beta are copied
            // from it: the mode, the histogram flag and the picked level stay.
            const GlossParameters defaults;
            p.GROSS_ALPHA = defaults.GROSS_ALPHA;
            p.GROSS_BETA = defaults.GROSS_BETA;
            alphaSlider->setPos(alphaPosition(p.GROSS_ALPHA));
            betaSlider->setPos(betaPosition(p.GROSS_BETA));
            setControlText(kAlphaEditId, formatNumber(p.GROSS_ALPHA));
            setControlText(kBetaEditId, formatNumber(p.GROSS_BETA));
            runStage(false);
            break;
        }
        case kSpecularId:
        case kGrossId: {
            const bool gross = id == kGrossId;
            p.IS_GROSS = gross;
            // A change of mode takes alpha and beta from the sliders, not from text still waiting
            // in the boxes.
            parametersFromSliders();
            // Gross mode does not use alpha.
            enableControl(kAlphaSliderId, !gross);
            enableControl(kAlphaEditId, !gross);
            runStage(false);
            break;
        }
        case kUseHistogramId:
            // Flipping the flag asks for no run by itself; one follows only when the picker is
            // opened below. The picker then works inside the step already open, so the flag and
            // the level are undone together.
            p.USE_HIS = !p.USE_HIS;
            // Without a picked level the box cannot be cleared usefully: pick one now.
            if (!p.USE_HIS && p.USR_DEF_LMIN < 0.0f) selectLmin();
            break;
        case kSelectLminId: selectLmin(); break;
        default: Dialog::onCommand(id); break;
    }
}

void CGrossDlg::selectLmin() {
    {
        // The inner block destroys the picker before the run is asked for. Cancel leaves the level
        // and its label as they were.
        CHisDlg picker(this);
        if (picker.runModal() == kIdOk) {
            GlossParameters& p = theDocument().glossParameters;
            // A picked level is a power of ten and so cannot be below 0, the range that
            // fillControls() shows as "none".
            p.USR_DEF_LMIN = picker.selectedValue();
            setControlText(kLminLabelId, formatNumber(p.USR_DEF_LMIN));
        }
    }
    // The level is used once "use histogram" is cleared; the stage runs either way.
    runStage(false);
}

// No step is opened here, as in onCommand(), because recordSliderSteps() was set up for both
// sliders in onInitDialog().
void CGrossDlg::onHScroll(int id) {
    if (id != kAlphaSliderId && id != kBetaSliderId) return;
    parametersFromSliders();
    runStage(false);
}

// Running again on arrival brings the picture in line with whatever changed in the document while
// the focus was elsewhere.
void CGrossDlg::onFocusReceived() {
    // The program's own run: no step of its own in the history.
    EditStepScope step(QString(), glossParts());
    runStage(false);
}

void CGrossDlg::runStage(bool redrawPage) {
    // The wish for a full redraw is kept until the run. If Apply asks with true and a slider move
    // follows with false before the run, the whole page is still redrawn.
    redrawPageAfterRun_ = redrawPageAfterRun_ || redrawPage;
    preview->request();
}

void CGrossDlg::runPending() {
    theDocument().editGloss();
    // The flag is read and cleared before drawing, so a request raised during the drawing sets it
    // for the next run and is not wiped with this one.
    const bool wholePage = redrawPageAfterRun_;
    redrawPageAfterRun_ = false;
    if (wholePage) redraw();
    else drawPicture();
}

// The member hides the free function of the same name, so the call needs the leading "::" or it
// would look for a match in the class.
void CGrossDlg::drawPicture() {
    ::drawPicture(controlAs<PictureFrame>(kFrameId), theDocument().glossDisplay, drawCache, true);
}

// Painting shows the last finished result and starts no run.
void CGrossDlg::onPaintFrame(int frameId) {
    if (frameId == kFrameId) drawPicture();
}
