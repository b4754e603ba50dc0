#pragma once
// The "Depth Gradient Normal" page of the tab strip (template 110): the
// four parameters of the depth estimator, Apply, and the "Depth" picture.

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class Trackbar;

struct DepthParameters {
    float DEPTH_RESPONSE = 0.0f;
    float DEPTH_VARS = 0.0f;
    float DEPTH_VARL = 0.0f;
    int DEPTH_RESHAPE = 0;
};

class CDepthGradDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 110;
    CDepthGradDlg();

    Trackbar* responseSlider = nullptr;  // 1040
    Trackbar* intensitySlider = nullptr; // 1038
    Trackbar* spatialSlider = nullptr;   // 1039
    Trackbar* reshapeSlider = nullptr;   // 1037
    DrawCache drawCache;

    // Positions set at start and by "Default": 1040, 1039, 1038, 1037.
    static constexpr int kDefaultResponse = 73;
    static constexpr int kDefaultSpatial = 40;
    static constexpr int kDefaultIntensity = 10;
    static constexpr int kDefaultReshape = 3;
    // "Exact filter": the tap-by-tap depth filter even for wide windows.
    static constexpr int kExactFilterId = 1082;

    // The estimator's parameters for the given slider positions.
    static DepthParameters parametersAt(int response, int spatial, int intensity, int reshape);

    bool onInitDialog() override;
    // The sliders at the positions of the estimator's parameters.
    void reloadControls() override;
    // The slider positions that give the parameters back (nearest, clamped).
    static void positionsOf(const DepthParameters& p, int& response, int& spatial, int& intensity, int& reshape);
    void onCommand(int id) override;
    void onPaintFrame(int frameId) override;

    void restoreDefaults();
    void apply();

protected:
    void buildTemplate() override;
};
