// Every control says what it is: a tip on each control of the window and
// its pages, and a value text beside each slider that shows what the
// document stores, fitting in the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "ui/brdf_dlg.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/gross_dlg.h"
#include "ui/his_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

// Values between two slider positions, so that a text made from the slider
// instead of the document shows.
const char* const kProject =
    "KOV PROJ\r\n"
    "SRCIMG scene.hdr\r\nALPHAIMG matte.bmp\r\nTM_A 0.505\r\nTM_LW 12.55\r\n"
    "DO_GROSS 0\r\nGROSS_ALPHA 0.0705\r\nGROSS_BETA 0.305\r\nIS_GROSS 0\r\nUSE_HIS 1\r\nUSR_DEF_LMIN 0.8\r\n"
    "DO_HL 0\r\nHL_LMIN 0.9\r\nDO_INPAINT 0\r\nG_VALUE 5.55\r\nDO_RETEX 0\r\n"
    "SCALAR_S 40.1\r\nSCALAR_F 0.3005\r\nSCALAR_TEX 0.6005\r\nTEX_SIZE 1.5005\r\n"
    "COLOR_R 0.2\r\nCOLOR_G 0.4\r\nCOLOR_B 0.6\r\nBLACK_GLASS 0\r\nPRE_HL 0\r\nTX_MODE 0\r\n"
    "DO_DEPTH 0\r\nDEPTH_RESPONSE 0.505\r\nDEPTH_VARS 0.00215\r\nDEPTH_VARL 0.2055\r\nDEPTH_RESHAPE 4\r\n"
    "DO_BRDF 0\r\nBRDF_RHOD 0.4005\r\nBRDF_RHOS 0.2005\r\nBRDF_RMS 0.05011\r\n"
    "BRDF_GAIN_R 0.8\r\nBRDF_GAIN_G 0.6\r\nBRDF_GAIN_B 0.4\r\nUSE_GROSS 0\r\n";

// "%f" prints six decimals of the widened float, so rounding in single precision shows in the
// text: 0.505f gives "0.505000", but 40.1f gives "40.099998". Expected values must therefore start
// from float literals such as 40.1f, not from the double 40.1.
QString fmt(double v) { return QString::asprintf("%f", v); }

// A slider, the text beside it, and the value it should show: what the
// document holds, or for the depth and BRDF pages, whose sliders reach the
// document through Apply, what Apply would store.
struct SliderText {
    // Names the case in failure messages, since two cases can share a page and differ only in
    // their slider.
    const char* name;
    int templateId;
    int sliderId;
    int textId;
    // A function and not a stored string, because the value exists only once the slider has moved.
    // It takes the page because the depth and view distance cases read the page itself; the other
    // cases ignore it and read the document.
    std::function<QString(Dialog&)> expected;
};

// Dereferences the control without a check, so the page must own a Trackbar with this id.
int at(Dialog& page, int id) { return page.controlAs<Trackbar>(id)->pos(); }

// Returns the live document by reference, so a case's lambda sees the values stored at the time it
// is called, not at the time the table was built.
const EditDocument& doc() { return theDocument(); }

// Builds the table that two tests walk through: one moves the sliders and compares texts, the
// other uses only the ids to check the layout. A new slider with a value text gets both checks by
// one row here.
std::vector<SliderText> movedCases() {
    using D = CDepthGradDlg;
    using B = CBrdfDlg;
    // Computes the parameters from the four current slider positions, passed in the order
    // response, spatial, intensity, reshape. Each depth case then compares one field of the
    // result. The lambdas below capture this helper by copy because they outlive this function; a
    // reference would dangle.
    const auto depth = [](Dialog& p) {
        return D::parametersAt(at(p, 1040), at(p, 1039), at(p, 1038), at(p, 1037));
    };
    return {
        {"key", CToneMapDlg::kTemplateId, CToneMapDlg::kKeySliderId, CToneMapDlg::kKeyValueId,
         [](Dialog&) { return fmt(doc().TM_A); }},
        {"white", CToneMapDlg::kTemplateId, CToneMapDlg::kWhiteSliderId, CToneMapDlg::kWhiteValueId,
         [](Dialog&) { return fmt(doc().TM_LW); }},
        {"alpha", CGrossDlg::kTemplateId, CGrossDlg::kAlphaSliderId, CGrossDlg::kAlphaEditId,
         [](Dialog&) { return fmt(doc().glossParameters.GROSS_ALPHA); }},
        {"beta", CGrossDlg::kTemplateId, CGrossDlg::kBetaSliderId, CGrossDlg::kBetaEditId,
         [](Dialog&) { return fmt(doc().glossParameters.GROSS_BETA); }},
        {"blur", CInpaintDlg::kTemplateId, 1053, 1052, [](Dialog&) { return fmt(doc().G_VALUE); }},
        {"scalar S", CTextureDlg::kTemplateId, 1045, 1054, [](Dialog&) { return fmt(doc().SCALAR_S); }},
        {"scalar F", CTextureDlg::kTemplateId, 1046, 1055, [](Dialog&) { return fmt(doc().SCALAR_F); }},
        {"tex scaler", CTextureDlg::kTemplateId, 1078, CTextureDlg::kTexScalerValueId,
         [](Dialog&) { return fmt(doc().SCALAR_TEX); }},
        {"tex size", CTextureDlg::kTemplateId, 1079, CTextureDlg::kTexSizeValueId,
         [](Dialog&) { return fmt(doc().TEX_SIZE); }},
        {"response", D::kTemplateId, 1040, D::kResponseValueId,
         [depth](Dialog& p) { return fmt(depth(p).DEPTH_RESPONSE); }},
        {"spatial", D::kTemplateId, 1039, D::kSpatialValueId, [depth](Dialog& p) { return fmt(depth(p).DEPTH_VARS); }},
        {"intensity", D::kTemplateId, 1038, D::kIntensityValueId,
         [depth](Dialog& p) { return fmt(depth(p).DEPTH_VARL); }},
        {"reshape", D::kTemplateId, 1037, D::kReshapeValueId,
         [depth](Dialog& p) { return QString::number(depth(p).DEPTH_RESHAPE); }},
        // Apply writes the BRDF sliders into the model (the view distance
        // stays the page's): the expected texts are read after it.
        {"view distance", B::kTemplateId, B::kViewDistanceId, B::kViewDistanceValueId,
         [](Dialog& p) { return QString::number(double(dynamic_cast<B&>(p).viewDistance)); }},
        {"rho S", B::kTemplateId, B::kRhoSId, B::kRhoSValueId, [](Dialog&) { return fmt(doc().brdfModel.BRDF_RHOS); }},
        {"rho D", B::kTemplateId, B::kRhoDId, B::kRhoDValueId, [](Dialog&) { return fmt(doc().brdfModel.BRDF_RHOD); }},
        {"RMS", B::kTemplateId, B::kRmsId, B::kRmsValueId, [](Dialog&) { return fmt(doc().brdfModel.BRDF_RMS); }},
    };
}

// Tries a label first and then an edit box, since the gloss values stand in edit boxes and the
// other values in labels. If neither is found, the returned text matches no number, so the
// comparison fails with a readable message instead of a crash.
QString textOf(const Dialog& page, int id) {
    if (auto* l = page.controlAs<QLabel>(id)) return l->text();
    if (auto* e = page.controlAs<QLineEdit>(id)) return e->text();
    return QStringLiteral("<no text control>");
}

// Where a control paints: for a label only its text, whose box may run on
// empty under a neighbour.
QRect inkOf(const QWidget* w) {
    const auto* l = qobject_cast<const QLabel*>(w);
    if (!l) return w->geometry();
    // Text wider than its box counts only up to the box width, so the ink never reaches beyond the
    // widget.
    const int ink = std::min(w->width(), w->fontMetrics().horizontalAdvance(l->text()));
    // A right-aligned text ends at the box's right edge: a box at x 10, 100 wide, with 40 pixels
    // of text has its ink start at 10 + 100 - 40 = 70. Any other alignment is taken to start at
    // the left edge.
    const int x = (l->alignment() & Qt::AlignRight) ? w->x() + w->width() - ink : w->x();
    return QRect(x, w->y(), ink, w->height());
}

// Opens the real main window on an empty document, with a project and its two pictures waiting in
// a temporary folder. The document and the project record are globals that outlive a test, so both
// are reset before the window is built and again after it is gone.
class ControlTipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Remembered so that TearDown can undo any change of the working folder made while a test
        // runs.
        startFolder = QDir::currentPath();
        // The project names its pictures without a folder, so they are copied beside the project
        // file.
        for (const char* name : {"scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        // Binary mode keeps the "\r\n" line ends as written; text mode on Windows would turn each
        // into "\r\r\n". The unnamed stream closes at the end of this statement, so the file is
        // complete before a test opens it.
        std::ofstream((dir.path() + "/between.prj").toStdString(), std::ios::binary) << kProject;
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
    }
    void TearDown() override {
        // The window goes first, while the document its pages work on still holds its values.
        window.reset();
        theProjectRecord() = ProjectRecord{};
        clearDocument();
        // Done before the temporary folder is deleted with the fixture, because Windows cannot
        // remove a folder that is the process's working folder.
        QDir::setCurrent(startFolder);
    }
    // Switches the strip to the page and returns whatever page is then current. The page has to be
    // the visible one before a test sends mouse clicks to its buttons.
    Dialog* page(int templateId) {
        window->tabs->showPageByTemplate(templateId);
        return window->tabs->currentPageDialog();
    }
    // Moves a slider as the user drags it; the BRDF page takes its values
    // into the model by Apply.
    void move(Dialog& p, int sliderId, int position) {
        // Goes through setValue, so the page reacts to the slider's change signal.
        p.controlAs<Trackbar>(sliderId)->setValue(position);
        if (p.templateId() == CBrdfDlg::kTemplateId)
            QTest::mouseClick(p.controlAs<QAbstractButton>(CBrdfDlg::kApplyId), Qt::LeftButton);
    }

    QTemporaryDir dir;
    QString startFolder;
    ScriptedDialogs dialogs;
    // Owns the window that openMainWindow returns; the pages handed out by page() belong to it and
    // die with it.
    std::unique_ptr<MainDialog> window;
};

// Collects pairs of a parent and its widgets, then runs the same tip check over all pairs. The
// window's list leaves out whatever sits on a page, so that a control is reported under its own
// page.
TEST_F(ControlTipsTest, EveryControlOfTheWindowAndItsPagesHasATipAndEverySliderItsRange) {
    // The window's own controls, then each page's and the level picker's
    // that two pages open.
    QList<QWidget*> windowControls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        bool onPage = false;
        // Climbs from the widget itself through its parents and stops at the first Dialog, so a
        // page and everything inside it are left out. This relies on the main window not being a
        // Dialog; otherwise each climb would end in a match and the window's list would be empty.
        for (QWidget* p = w; p && !onPage; p = p->parentWidget()) onPage = dynamic_cast<Dialog*>(p) != nullptr;
        if (!onPage) windowControls.push_back(w);
    }
    std::vector<std::pair<QWidget*, QList<QWidget*>>> dialogsToCheck{{window.get(), windowControls}};
    // Direct children only: widgets that Qt builds inside a compound control need no tip of their
    // own.
    for (Dialog* p : window->tabs->pages)
        dialogsToCheck.emplace_back(p, p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    CHisDlg picker(window.get());
    // The picker is never shown here, so its controls have to be created by hand before they can
    // be listed.
    picker.ensureCreated();
    dialogsToCheck.emplace_back(&picker, picker.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    int checked = 0;
    for (const auto& [d, children] : dialogsToCheck) {
        const auto* page = dynamic_cast<const Dialog*>(d);
        for (QWidget* w : children) {
            // Labels and group boxes are not in this list and need no tip. Children of a page not
            // yet shown also report isHidden(), so being hidden is not enough to skip a control;
            // the explicit show/hide attribute is set only after someone called show() or hide()
            // on the widget itself.
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QSlider*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 dynamic_cast<PictureFrame*>(w) || dynamic_cast<DIZAVizOrev*>(w) ||
                                 dynamic_cast<PictureView*>(w);
            // A template control the page hides for good needs none.
            if (!control || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
            // Controls carry no readable name here, so page, class and position identify the one
            // that fails.
            SCOPED_TRACE(QString("page %1, a %2 at %3,%4")
                             .arg(page ? page->templateId() : MainDialog::kTemplateId)
                             .arg(w->metaObject()->className())
                             .arg(w->x())
                             .arg(w->y())
                             .toStdString());
            // A tip made of blanks counts as missing.
            EXPECT_FALSE(w->toolTip().trimmed().isEmpty());
            if (qobject_cast<QSlider*>(w)) {
                // Checks that the tip has the form of a range, such as "0 to 100"; the two numbers
                // themselves are not compared.
                EXPECT_TRUE(w->toolTip().contains(QStringLiteral(" to ")));
            }
            ++checked;
        }
    }
    // Guards against passing on nothing: if the lookups found no widgets, the loops above would
    // make no checks at all.
    EXPECT_GE(checked, 55);
}

// First moves each slider and compares its text with the stored value, then opens a project whose
// values lie between slider positions and compares the texts again. The second half fails if a
// page fills its text from the slider after a reload.
TEST_F(ControlTipsTest, EachSliderTextShowsTheStoredValueAfterAMoveAndAfterAProjectOpens) {
    for (const SliderText& c : movedCases()) {
        SCOPED_TRACE(c.name);
        Dialog* p = page(c.templateId);
        ASSERT_NE(p, nullptr);
        auto* slider = p->controlAs<Trackbar>(c.sliderId);
        ASSERT_NE(slider, nullptr);
        // Both ends and a middle position; the gloss alpha slider is
        // enabled in specular mode only.
        if (c.templateId == CGrossDlg::kTemplateId)
            QTest::mouseClick(p->controlAs<QAbstractButton>(CGrossDlg::kSpecularId), Qt::LeftButton);
        // For a range of 0 to 100 the third position is 51, for 0 to 6 it is 4. The expected value
        // is asked for after each move, since it reads what the move stored.
        for (int position : {slider->maximum(), slider->minimum(), (slider->minimum() + slider->maximum()) / 2 + 1}) {
            move(*p, c.sliderId, position);
            EXPECT_EQ(textOf(*p, c.textId).toStdString(), c.expected(*p).toStdString()) << "at " << position;
        }
    }

    dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
    // Both answers are queued before the click, because mouseClick returns only after the button's
    // handler has run and asked its questions.
    dialogs.fileAnswers.push_back((dir.path() + "/between.prj").toStdString());
    QTest::mouseClick(window->controlAs<QPushButton>(1003), Qt::LeftButton);
    // The message is read only when the check fails, so an empty list is never indexed.
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
    const EditDocument& d = doc();
    // The document's values, not the nearest slider positions'.
    const DepthEstimator& e = d.depthEstimator;
    const BrdfModel& m = d.brdfModel;
    // The expected texts are fixed here, before any page is shown again. Rows with literals check
    // the load and the text together; rows that read the document check that text and document
    // agree.
    const struct {
        int templateId;
        int textId;
        QString expected;
    } reloaded[] = {
        {CToneMapDlg::kTemplateId, CToneMapDlg::kKeyValueId, fmt(0.505f)},
        {CToneMapDlg::kTemplateId, CToneMapDlg::kWhiteValueId, fmt(12.55f)},
        {CGrossDlg::kTemplateId, CGrossDlg::kAlphaEditId, fmt(0.0705f)},
        {CGrossDlg::kTemplateId, CGrossDlg::kBetaEditId, fmt(0.305f)},
        {CInpaintDlg::kTemplateId, 1052, fmt(d.G_VALUE)},
        {CTextureDlg::kTemplateId, 1054, fmt(40.1f)},
        {CTextureDlg::kTemplateId, 1055, fmt(0.3005f)},
        {CTextureDlg::kTemplateId, CTextureDlg::kTexScalerValueId, fmt(0.6005f)},
        {CTextureDlg::kTemplateId, CTextureDlg::kTexSizeValueId, fmt(1.5005f)},
        {CDepthGradDlg::kTemplateId, CDepthGradDlg::kResponseValueId, fmt(e.responseExponent)},
        {CDepthGradDlg::kTemplateId, CDepthGradDlg::kSpatialValueId, fmt(e.spatialVariance)},
        {CDepthGradDlg::kTemplateId, CDepthGradDlg::kIntensityValueId, fmt(e.intensityVariance)},
        {CDepthGradDlg::kTemplateId, CDepthGradDlg::kReshapeValueId, QStringLiteral("4")},
        {CBrdfDlg::kTemplateId, CBrdfDlg::kRhoSValueId, fmt(m.BRDF_RHOS)},
        {CBrdfDlg::kTemplateId, CBrdfDlg::kRhoDValueId, fmt(m.BRDF_RHOD)},
        {CBrdfDlg::kTemplateId, CBrdfDlg::kRmsValueId, fmt(m.BRDF_RMS)},
    };
    // These two lines tie rows that read the document to the numbers in the project text. On the
    // slider scale 0.00215 falls between 0.0021 and 0.0022, so a rounded value would show.
    EXPECT_EQ(fmt(e.spatialVariance), fmt(0.00215f));
    EXPECT_EQ(fmt(m.BRDF_RMS), fmt(0.05011f));
    for (const auto& r : reloaded) {
        SCOPED_TRACE(r.expected.toStdString());
        EXPECT_EQ(textOf(*page(r.templateId), r.textId).toStdString(), r.expected.toStdString());
    }
}

// Measures the label at both slider ends, then compares its painted area with each visible
// neighbour on the page.
TEST_F(ControlTipsTest, ValueTextsFitInThePageAndCoverNoOtherControl) {
    for (const SliderText& c : movedCases()) {
        // An edit box scrolls a long text, so the width check does not apply to it, and the QLabel
        // lookup below would not find it.
        if (c.textId == CGrossDlg::kAlphaEditId || c.textId == CGrossDlg::kBetaEditId) continue;  // edit boxes
        SCOPED_TRACE(c.name);
        Dialog* p = page(c.templateId);
        auto* label = p->controlAs<QLabel>(c.textId);
        ASSERT_NE(label, nullptr);
        auto* slider = p->controlAs<Trackbar>(c.sliderId);
        // The widest texts are at the slider's ends.
        for (int position : {slider->minimum(), slider->maximum()}) {
            move(*p, c.sliderId, position);
            // A label cuts off text that is wider than its box, so a long number would lose digits
            // on screen.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        }
        // The label's geometry is in the page's coordinates, the same system as the page's rect.
        EXPECT_TRUE(p->rect().contains(label->geometry())) << "outside the pane";
        for (QWidget* other : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A group box encloses the controls drawn in it, so overlapping one is normal.
            if (other == label || other->isHidden() || qobject_cast<QGroupBox*>(other)) continue;
            // The label still holds the text of the slider's maximum here, so the overlap is
            // judged for that text.
            EXPECT_FALSE(inkOf(other).intersects(inkOf(label)))
                << "covers a " << other->metaObject()->className() << " at " << other->x() << "," << other->y();
        }
    }
}

}  // namespace
