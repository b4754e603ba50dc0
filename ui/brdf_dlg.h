#pragma once
// The "BRDF replacement" page of the tab strip (template 104): the Ward
// reflectance parameters, the diffuse colour gains and the "BRDF" picture.

#include <array>

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class Trackbar;

class CBrdfDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 104;
    static constexpr int kFrameId = 1066;
    static constexpr int kSetColorId = 1067;
    static constexpr int kApplyId = 1068;
    static constexpr int kViewDistanceId = 1076;
    static constexpr int kRhoSId = 1077;
    static constexpr int kRhoDId = 1078;
    static constexpr int kRmsId = 1079;
    // The value texts beside the four sliders.
    static constexpr int kViewDistanceValueId = 1080;
    static constexpr int kRhoSValueId = 1081;
    static constexpr int kRhoDValueId = 1082;
    static constexpr int kRmsValueId = 1083;
    static constexpr DlgRect kFrameRect{168, 7, 192, 144};

    CBrdfDlg();

    Trackbar* viewDistanceSlider = nullptr;
    Trackbar* rhoSSlider = nullptr;
    Trackbar* rhoDSlider = nullptr;
    Trackbar* rmsSlider = nullptr;
    DrawCache drawCache;
    float viewDistance = 0.0f;
    float rhoD = 0.0f;
    float rhoS = 0.0f;
    float rms = 0.0f;
    std::array<float, 3> gainColor{};  // red, green, blue

    bool onInitDialog() override;
    // Sliders and gains from the document's reflectance model; the view
    // distance is the page's own.
    void reloadControls() override;
    void onCommand(int id) override;
    // A slider moved: the value texts follow the sliders.
    void onHScroll(int id) override;
    void onPaintFrame(int frameId) override;

    // Slider positions into the parameters, the gains and the reflectance
    // into the model, then the render and its picture.
    void applyBrdf(const QString& stepName = QStringLiteral("BRDF Apply"));
    // "Set Color": the diffuse gains from the colour dialog, then applyBrdf.
    void setColor();

protected:
    void buildTemplate() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void writeValueTexts(float distance, float specular, float diffuse, float roughness);
};
