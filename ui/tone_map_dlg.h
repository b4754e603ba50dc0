#pragma once
// The "Ton Mapping" page (template 103): the key (a) and the white (Lw) of
// every tone mapping, each on a slider with its value beside it. A change
// renders every result picture that exists again, as a command off the
// window's thread, and repaints the window.

#include <optional>

#include "ui/page_dialog.h"

class PreviewScheduler;
class QLabel;
class Trackbar;

class CToneMapDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 103;
    static constexpr int kKeySliderId = 1017;
    static constexpr int kWhiteSliderId = 1018;
    static constexpr int kApplyId = 1019;
    static constexpr int kDefaultId = 1020;
    static constexpr int kKeyValueId = 1021;
    static constexpr int kWhiteValueId = 1022;

    // Key 0.01 to 1.00 in steps of 0.01, white 0.5 to 20.0 in steps of 0.1.
    static constexpr int kKeyFirst = 1;
    static constexpr int kKeyLast = 100;
    static constexpr int kWhiteFirst = 5;
    static constexpr int kWhiteLast = 200;

    CToneMapDlg();
    ~CToneMapDlg() override;

    Trackbar* keySlider = nullptr;
    Trackbar* whiteSlider = nullptr;
    QLabel* keyValue = nullptr;
    QLabel* whiteValue = nullptr;
    // A burst of slider moves on a large picture costs one rendering.
    PreviewScheduler* preview = nullptr;

    static float keyAt(int position);
    static float whiteAt(int position);
    // The nearest position, kept inside the slider's range.
    static int keyPosition(float key);
    static int whitePosition(float white);

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onHScroll(int id) override;
    // The sliders and value texts from the document; renders nothing.
    void reloadControls() override;

protected:
    void buildTemplate() override;

private:
    void writeValueTexts();
    void renderPictures();
    // Into the document, or held while the page's rendering reads it.
    void storeTone(std::optional<float> key, std::optional<float> white);
    // What the sliders show: held values first.
    float shownKey() const;
    float shownWhite() const;

    // The page stays enabled while its rendering runs; the key and white
    // set meanwhile wait here and go into the document when it ends.
    bool rendering_ = false;
    std::optional<float> heldKey_;
    std::optional<float> heldWhite_;
};
