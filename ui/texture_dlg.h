#pragma once
// The "Texture" page of the tab strip (template 107): the re-texturing
// parameters, the tint colour, the external texture with its thumbnail, and
// a live preview of the "Re-texture" picture after every change.

#include <string>

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class PreviewScheduler;
class QLabel;
class Trackbar;

class CTextureDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 107;
    // The value texts beside Tex Scaler (1078) and Tex Size (1079).
    static constexpr int kTexScalerValueId = 1056;
    static constexpr int kTexSizeValueId = 1057;
    CTextureDlg();
    ~CTextureDlg() override;

    float pickedColor[3] = {0.0f, 0.0f, 0.0f};  // blue, green, red: the colour last chosen
    Trackbar* scalarSSlider = nullptr;   // 1045
    Trackbar* scalarFSlider = nullptr;   // 1046
    Trackbar* texScalerSlider = nullptr; // 1078
    DrawCache resultCache;               // frame 1040
    DrawCache thumbnailCache;            // frame 1043
    QLabel* scalarSText = nullptr;       // 1054
    QLabel* scalarFText = nullptr;       // 1055
    bool darkGlass = false;
    bool preserveHighlights = false;
    Trackbar* texSizeSlider = nullptr;   // 1079

    // Slider moves collapse into one re-texturing run with the latest
    // positions while a run is under way.
    PreviewScheduler* previewScheduler = nullptr;

    bool onInitDialog() override;
    // Mode, sliders, texts, both check boxes and the colour the colour
    // dialog opens with, from the document.
    void reloadControls() override;
    void onCommand(int id) override;
    void onHScroll(int id) override;
    void onPaintFrame(int frameId) override;
    void onSetFocus();

    void loadTexture();
    // Its part once the file is chosen (or dropped on the window).
    void loadTextureFile(const std::string& path);
    void selectColor();
    // Re-textures at once and draws the result.
    void preview();

protected:
    void buildTemplate() override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void runPreview();
    void writeValueTexts();
    void placeSliders();
};
