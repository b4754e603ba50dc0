/*
 * Edits the material settings of the shared document and shows the re-textured picture they give.
 * Buttons, check boxes and sliders write into theDocument() and then ask previewScheduler for a
 * run, whose callback runPreview makes and draws the picture. Slider moves only request a run, so
 * a burst of them can share one; the other changes go through preview(), which runs at once.
 * darkGlass, preserveHighlights and pickedColor are the page's own copies of document values,
 * which reloadControls has to refresh after the document was changed elsewhere.
 */
#include "ui/texture_dlg.h"

#include <QLabel>
#include <cmath>
#include <new>
#include <optional>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "io/file_problems.h"
#include "io/project_record.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"

namespace {

constexpr float kByteScale = 0.003921568859368563f;  // 1/255

// The page's four sliders, in the order they stand.
constexpr const char* kSliderKeys[] = {"SCALAR_S", "SCALAR_F", "SCALAR_TEX", "TEX_SIZE"};

// Expects a channel from 0 to 1 and cuts the fraction off: 0.5 gives 127.5, so 127. The mask keeps
// the low eight bits; it does not clamp.
int byteOf(float channel) { return int(std::trunc(255.0f * channel)) & 0xFF; }

// Worked out from the live document at each call. The slider recorders are given the function
// itself, the step scopes its result.
std::uint32_t previewParts() { return retextureParts(theDocument()); }

// The history's name of each change the page's buttons make.
QString stepName(int id) {
    // An id not listed gives an empty name, which onCommand takes to mean that no history step is
    // opened.
    switch (id) {
        case 1041: return QStringLiteral("Transparency");
        case 1042: return QStringLiteral("External Texture");
        case 1044: return QStringLiteral("Select Color");
        case 1074: return QStringLiteral("Dark Glass");
        case 1075: return QStringLiteral("Preserve Highlights");
        case 1039: return QStringLiteral("Load Texture");
        default: return QString();
    }
}

}  // namespace

CTextureDlg::CTextureDlg() : PageDialog(kTemplateId, 368, 157) {
    // The page is the scheduler's Qt parent and so deletes it, which leaves the destructor nothing
    // to free.
    previewScheduler = new PreviewScheduler([this] { runPreview(); }, this);
}

CTextureDlg::~CTextureDlg() = default;

void CTextureDlg::buildTemplate() {
    // Everything sits inside the tab strip's pane, which is smaller than
    // the page's template.
    addFrame(1040, {3, 3, 180, 128});
    addFrame(1043, {265, 3, 51, 45});
    addRadio(1041, QStringLiteral("Transparency"), {188, 3, 74, 10}, true);
    addRadio(1042, QStringLiteral("External Texture"), {188, 14, 74, 10}, false);
    addButton(1039, QStringLiteral("Load Texture..."), {188, 27, 70, 13});
    addButton(1044, QStringLiteral("Select Color..."), {188, 42, 70, 13});
    addLabel(0, QStringLiteral("Scalar S"), {188, 61, 36, 8});
    scalarSSlider = addTrackbar(1045, {224, 58, 50, 13});
    // The text "Static" is only there until onInitDialog calls writeValueTexts.
    scalarSText = addLabel(1054, QStringLiteral("Static"), {275, 61, 42, 8});
    addLabel(0, QStringLiteral("Scalar F"), {188, 76, 36, 8});
    scalarFSlider = addTrackbar(1046, {224, 73, 50, 13});
    scalarFText = addLabel(1055, QStringLiteral("Static"), {275, 76, 42, 8});
    // Short sliders as the two above, so that the values fit on their right.
    addLabel(0, QStringLiteral("Tex Scaler"), {188, 91, 36, 8});
    texScalerSlider = addTrackbar(1078, {224, 88, 50, 13});
    addLabel(kTexScalerValueId, QString(), {275, 91, 42, 8});
    addLabel(0, QStringLiteral("Tex Size"), {188, 106, 36, 8});
    texSizeSlider = addTrackbar(1079, {224, 103, 50, 13});
    addLabel(kTexSizeValueId, QString(), {275, 106, 42, 8});
    addCheckBox(1074, QStringLiteral("Dark Glass"), {188, 119, 74, 10});
    addCheckBox(1075, QStringLiteral("Preserve Highlights"), {188, 130, 100, 10});

    control(1040)->setToolTip(QStringLiteral("The object with its new material"));
    control(1043)->setToolTip(QStringLiteral("The texture seen through the object"));
    control(1041)->setToolTip(QStringLiteral("Make the object transparent, showing the filled background (TX_MODE)"));
    control(1042)->setToolTip(QStringLiteral("Show a texture of your own through the object (TX_MODE)"));
    control(1039)->setToolTip(QStringLiteral("Load the picture shown through the object (BMP, PNG or JPEG)"));
    control(1044)->setToolTip(QStringLiteral("Choose the tint of the object (COLOR_R, COLOR_G, COLOR_B: 0 to 1 each)"));
    scalarSSlider->setToolTip(QStringLiteral("How far the texture is displaced by the object's shape (SCALAR_S): 0 to 250"));
    scalarFSlider->setToolTip(QStringLiteral("Blend of the new material with the source (SCALAR_F): 0.000 to 1.000"));
    texScalerSlider->setToolTip(QStringLiteral("Gain of the texture (SCALAR_TEX): 0.000 to 1.000"));
    texSizeSlider->setToolTip(QStringLiteral("Scale of the texture coordinates (TEX_SIZE): 0.000 to 2.000"));
    for (int id : {1054, 1055, kTexScalerValueId, kTexSizeValueId})
        control(id)->setToolTip(QStringLiteral("The value of the slider on its left"));
    control(1074)->setToolTip(QStringLiteral("Dark glass in place of clear transparency (BLACK_GLASS): on or off"));
    control(1075)->setToolTip(QStringLiteral("Keep the source's highlights on a transparent object (PRE_HL): on or off"));
}

bool CTextureDlg::onInitDialog() {
    const EditDocument& doc = theDocument();
    checkRadioButton(1041, 1042, doc.TX_MODE == 1 ? 1041 : 1042);
    // White to begin with, until reloadControls or the color dialog sets another color.
    pickedColor[0] = pickedColor[1] = pickedColor[2] = 1.0f;
    Trackbar* const sliders[] = {scalarSSlider, scalarFSlider, texScalerSlider, texSizeSlider};
    // Pairs slider and key by position, so the local array has to keep the order of kSliderKeys.
    for (int i = 0; i < 4; ++i) setSliderRange(sliders[i], kSliderKeys[i]);
    placeSliders();
    writeValueTexts();
    // The recorders are attached after the sliders have been placed, so the first positions cannot
    // turn into history steps.
    recordSliderSteps(scalarSSlider, QStringLiteral("Scalar S"), previewParts);
    recordSliderSteps(scalarFSlider, QStringLiteral("Scalar F"), previewParts);
    recordSliderSteps(texScalerSlider, QStringLiteral("Tex Scaler"), previewParts);
    recordSliderSteps(texSizeSlider, QStringLiteral("Tex Size"), previewParts);
    return true;
}

// The inverse of onHScroll: document values become slider positions through the same sliderOf
// entries.
void CTextureDlg::placeSliders() {
    const EditDocument& doc = theDocument();
    scalarSSlider->setPos(sliderOf("SCALAR_S").positionOf(doc.SCALAR_S));
    scalarFSlider->setPos(sliderOf("SCALAR_F").positionOf(doc.SCALAR_F));
    texScalerSlider->setPos(sliderOf("SCALAR_TEX").positionOf(doc.SCALAR_TEX));
    texSizeSlider->setPos(sliderOf("TEX_SIZE").positionOf(doc.TEX_SIZE));
}

// Brings the controls and the page's copies back in line with the document. No preview is
// requested, so the re-textured picture the document already holds is kept.
void CTextureDlg::reloadControls() {
    const EditDocument& doc = theDocument();
    checkRadioButton(1041, 1042, doc.TX_MODE == 1 ? 1041 : 1042);
    placeSliders();
    writeValueTexts();
    // A click inverts the flag the box shows, so both follow the document.
    darkGlass = doc.BLACK_GLASS;
    preserveHighlights = doc.PRE_HL;
    setCheck(1074, darkGlass);
    setCheck(1075, preserveHighlights);
    // The array holds blue, green, red, in that order; selectColor relies on it.
    pickedColor[0] = doc.COLOR_B;
    pickedColor[1] = doc.COLOR_G;
    pickedColor[2] = doc.COLOR_R;
    redraw();
}

void CTextureDlg::writeValueTexts() {
    const EditDocument& doc = theDocument();
    setControlText(1054, valueText("SCALAR_S", doc.SCALAR_S));
    setControlText(1055, valueText("SCALAR_F", doc.SCALAR_F));
    setControlText(kTexScalerValueId, valueText("SCALAR_TEX", doc.SCALAR_TEX));
    setControlText(kTexSizeValueId, valueText("TEX_SIZE", doc.TEX_SIZE));
}

// The scheduler's callback. DO_RETEX is set on success and is not cleared on a refusal, so an
// earlier re-texture still counts.
void CTextureDlg::runPreview() {
    EditDocument& doc = theDocument();
    // A re-texture made here is part of the edit: the project redoes it when
    // opened. A refusal leaves the previous picture.
    if (doc.retexture()) doc.DO_RETEX = true;
    drawPicture(controlAs<PictureFrame>(1040), doc.retextureDisplay, resultCache, true);
}

void CTextureDlg::preview() {
    // flush does nothing unless a run is pending, so the request has to come first. A run still
    // waiting from a slider move is merged into this one.
    previewScheduler->request();
    previewScheduler->flush();
}

void CTextureDlg::onCommand(int id) {
    // A texture may be loaded on the way (External Texture without one).
    std::optional<EditStepScope> step;
    // Opened before the switch writes anything and closed when onCommand returns, so the new
    // setting, a texture loaded on the way and the re-texture made by preview() all fall inside
    // one step.
    if (const QString name = stepName(id); !name.isEmpty()) step.emplace(name, previewParts() | kTexturePart);
    EditDocument& doc = theDocument();
    switch (id) {
        case 1041:
            doc.TX_MODE = 1;
            preview();
            break;
        case 1042:
            doc.TX_MODE = 0;
            // TX_MODE is already 0 here, so the preview that loadTexture makes itself uses the new
            // mode.
            if (doc.textureImage.empty()) loadTexture();
            preview();
            break;
        case 1044: selectColor(); break;
        case 1074:
            darkGlass = !darkGlass;
            doc.BLACK_GLASS = darkGlass;
            preview();
            break;
        case 1075:
            preserveHighlights = !preserveHighlights;
            doc.PRE_HL = preserveHighlights;
            preview();
            break;
        case 1039: loadTexture(); break;
        default: break;  // a page: Enter and Escape belong to the main window
    }
}

void CTextureDlg::selectColor() {
    // RgbColor is filled red first, while pickedColor starts with blue, hence the indices 2, 1, 0.
    const RgbColor initial{byteOf(pickedColor[2]), byteOf(pickedColor[1]), byteOf(pickedColor[0])};
    if (const std::optional<RgbColor> chosen = runColorDialog(nullptr, initial)) {
        // Bytes become shares of 1: 51 gives 0.2 and 255 gives 1.
        pickedColor[0] = float(chosen->blue & 0xFF) * kByteScale;
        pickedColor[1] = float(chosen->green & 0xFF) * kByteScale;
        pickedColor[2] = float(chosen->red & 0xFF) * kByteScale;
        EditDocument& doc = theDocument();
        doc.COLOR_B = pickedColor[0];
        doc.COLOR_G = pickedColor[1];
        doc.COLOR_R = pickedColor[2];
    }
    preview();
}

void CTextureDlg::loadTexture() {
    FileDialogRequest request;
    request.open = true;
    request.defaultExt = "bmp";
    request.initialName = ".bmp";
    request.filter = "High Dynamic Range Image|*.bmp;*.png;*.jpg;*.jpeg||";
    request.flags = kHideReadOnly | kOverwritePrompt;
    // One preview follows either way: loadTextureFile ends with its own, and the else branch
    // covers Cancel.
    if (const std::optional<std::string> path = runFileDialog(this, request)) loadTextureFile(*path);
    else preview();
}

// Reads into a local picture first, so the document's texture is replaced only after both the
// reading and the conversion have worked.
void CTextureDlg::loadTextureFile(const std::string& path) {
    ByteImage picture;
    std::string why;
    bool loaded = readTextureExplained(path.c_str(), picture, why);
    if (loaded) {
        // The conversion can run out of memory even though the file was read. If toColorImage
        // throws, the assignment has not happened; the old texture stays and the failure is
        // reported by the same message as an unreadable file.
        try {
            theDocument().textureImage = toColorImage(picture);
        } catch (const std::bad_alloc&) {
            why = "It is too large to hold in memory.";
            loaded = false;
        }
    }
    if (loaded) {
        // Recorded only once the texture is in the document, so the project record does not name a
        // file that failed to load.
        theProjectRecord().texturePath = path;
        drawPicture(controlAs<PictureFrame>(1043), picture, thumbnailCache, true);
    } else {
        // Not a readable texture: the previous one stays.
        messageBox(this, messageText("Can not open this file!", why, path));
    }
    preview();
}

// Whichever slider moved, all four are read back. The unmoved ones are therefore rewritten from
// their positions, so placeSliders must have followed any outside change of the document before a
// slider is used.
void CTextureDlg::onHScroll(int id) {
    (void)id;
    EditDocument& doc = theDocument();
    doc.SCALAR_S = sliderOf("SCALAR_S").valueAt(scalarSSlider->pos());
    doc.SCALAR_F = sliderOf("SCALAR_F").valueAt(scalarFSlider->pos());
    doc.SCALAR_TEX = sliderOf("SCALAR_TEX").valueAt(texScalerSlider->pos());
    doc.TEX_SIZE = sliderOf("TEX_SIZE").valueAt(texSizeSlider->pos());
    writeValueTexts();
    // The value texts change with each move, while the picture waits for the event loop's next
    // pass.
    previewScheduler->request();
}

// Repaints from pictures the document already holds; nothing is re-textured here.
void CTextureDlg::onPaintFrame(int frameId) {
    const EditDocument& doc = theDocument();
    if (frameId == 1040) {
        drawPicture(controlAs<PictureFrame>(1040), doc.retextureDisplay, resultCache, true);
    } else if (frameId == 1043 && !doc.textureImage.empty()) {
        // The document keeps the texture as a ColorImage, so it is converted back to bytes for
        // drawing. With no texture loaded the frame is left alone.
        const ByteImage thumbnail = toByteImage(doc.textureImage);
        drawPicture(controlAs<PictureFrame>(1043), thumbnail, thumbnailCache, true);
    }
}

void CTextureDlg::focusInEvent(QFocusEvent* e) {
    PageDialog::focusInEvent(e);
    onSetFocus();
}

void CTextureDlg::onSetFocus() {
    // The program's own run: no step of its own in the history.
    EditStepScope step(QString(), previewParts());
    preview();
}
