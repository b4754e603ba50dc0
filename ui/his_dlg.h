#pragma once
// The histogram picker (template 111): a slider over the object's histogram
// chooses a luminance level, with the chart marked in red at the slider's
// column and a live preview of the highlight mask that level gives. It
// never changes the document's threshold, mask or parameters.

#include "core/image.h"
#include "tonemap/display_layout.h"
#include "ui/dialog.h"

class QLabel;
class Trackbar;

class CHisDlg : public Dialog {
public:
    static constexpr int kTemplateId = 111;
    static constexpr int kLastPosition = 212;  // one position per chart column

    explicit CHisDlg(QWidget* parent = nullptr);

    Trackbar* slider = nullptr;  // 1060
    QLabel* valueLabel = nullptr;  // 1064
    float sliderBin = 0.0f;        // slider position / 3: counts histogram bins
    ByteImage histogramCopy;
    ByteImage maskPreview;
    DrawCache histogramCache;
    DrawCache maskCache;

    // The level under the slider; what the opener reads after OK.
    float selectedValue() const { return levelAt(sliderBin); }
    // 10^(logLow + logStep * bin) of the document's histogram.
    static float levelAt(float bin);

    bool onInitDialog() override;
    void onHScroll(int id) override;
    void onPaintFrame(int frameId) override;

    void refreshMarker();

protected:
    void buildTemplate() override;

private:
    void drawPictures();
};
