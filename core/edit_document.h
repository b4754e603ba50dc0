#pragma once
// The one edit: the picture, the matte, every stage's results and every
// parameter. Members that the project file stores carry its key as name.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/histogram.h"
#include "core/image.h"
#include "io/source_picture.h"
#include "material/brdf_model.h"
#include "shape/depth_estimator.h"

struct GlossParameters {
    float GROSS_ALPHA = 0.05f;
    float GROSS_BETA = 0.05f;
    bool IS_GROSS = true;     // false selects specular
    bool USE_HIS = true;      // false uses USR_DEF_LMIN
    float USR_DEF_LMIN = -1.0f;
};

// The result pictures renderDisplays draws again, one bit each.
enum ShownResult : unsigned {
    kShownSource = 1u,
    kShownInpainted = 2u,
    kShownGloss = 4u,
    kShownRetexture = 8u,
    kShownBrdf = 16u,
};

// A progress counter that lets the document be moved: the value goes along.
struct MovableCounter : std::atomic<std::int32_t> {
    MovableCounter() : std::atomic<std::int32_t>(0) {}
    MovableCounter(MovableCounter&& other) noexcept : std::atomic<std::int32_t>(other.load()) {}
    MovableCounter& operator=(MovableCounter&& other) noexcept {
        store(other.load());
        return *this;
    }
};

// The tone mapping's key (a) and white (Lw) until the user chooses others.
inline constexpr float kDefaultToneKey = 0.36f;
inline constexpr float kDefaultToneWhite = 3.0f;

class EditDocument {
public:
    ColorImage sourceImage;
    GrayImage sourceLuminance;
    GrayImage displayLuminance;
    ByteImage matte;
    ByteImage sourceDisplay;
    bool histogramReady = false;
    std::array<std::int32_t, kHistogramBins> histogramCounts{};
    std::array<float, kHistogramBins> histogramSlope{};
    float autoThreshold = 0.0f;
    float peakLuminance = 0.0f;
    float logLow = 0.0f;
    float maxLuminance = 0.0f;
    float logStep = 0.0f;
    ByteImage histogramPicture;
    // Key and white of every tone mapping, preview and saved result alike.
    float TM_A = kDefaultToneKey;
    float TM_LW = kDefaultToneWhite;
    bool fullResolution = false;
    bool DO_GROSS = false;
    GlossParameters glossParameters;
    GrayImage glossLuminance;
    ByteImage glossDisplay;
    bool DO_HL = false;
    ByteImage highlightMask;
    float HL_LMIN = 0.0f;
    bool DO_INPAINT = false;
    ColorImage inpaintedImage;
    ColorImage mirrorFill;
    ByteImage inpaintedDisplay;
    float G_VALUE = 3.0f;
    bool DO_RETEX = false;
    float SCALAR_S = 15.0f;
    float SCALAR_F = 0.0f;
    float SCALAR_TEX = 1.0f;
    float TEX_SIZE = 1.0f;
    float COLOR_B = 1.0f;
    float COLOR_G = 1.0f;
    float COLOR_R = 1.0f;
    bool BLACK_GLASS = false;
    bool PRE_HL = false;
    std::int32_t TX_MODE = 1;  // 1 = Transparency, anything else = External Texture
    ColorImage retextureImage;
    ByteImage retextureDisplay;
    ColorImage textureImage;
    DepthEstimator depthEstimator;
    bool DO_DEPTH = false;
    bool USE_GROSS = false;
    ColorImage gradientImage;
    GrayImage filteredResponse;
    ColorImage normalImage;
    ByteImage depthDisplay;
    bool DO_BRDF = false;
    ColorImage brdfImage;
    ByteImage brdfDisplay;
    BrdfModel brdfModel;

    // Rows of the local tone mapping finished in the current call, for a
    // progress display on another thread.
    MovableCounter fullRowsDone;
    MovableCounter fullRowsTotal;

    // Tone-mapped picture of the last renderDisplay that needed one, reused between runs.
    ColorImage displayScratch;

    // What the last successful loadSource found besides the pixels: the
    // file's format and how many negative, NaN or infinite values it set to 0.
    using SourceNote = SourcePictureNote;
    SourceNote sourceNote;
    // Why the last loadSource failed, the sentence its why gets.
    std::string sourceFailure;
    // Where computeHistogram writes its table.
    std::string histogramTextPath = "histogram.txt";

    EditDocument();
    EditDocument(const EditDocument&) = delete;
    EditDocument& operator=(const EditDocument&) = delete;
    // A document built aside (an opened project) takes the live one's place.
    EditDocument(EditDocument&&) = default;
    EditDocument& operator=(EditDocument&&) = default;

    void reset();
    // A refusal leaves the document as it was and, with why given, says
    // why in a sentence for the user.
    bool loadSource(const char* path, std::string* why = nullptr);
    bool renderSourceDisplay();

    // Tone mapping; every call rewrites displayLuminance.
    bool toneMap(const ColorImage& in, ColorImage& out, float key, float white);
    bool toneMapPreview(const ColorImage& in, ColorImage& out, float key, float white);
    bool toneMapFull(const ColorImage& in, ColorImage& out, float key, float white);
    // toByteImage of toneMapPreview's picture, made without the picture.
    bool toneMapPreviewToBytes(const ColorImage& in, ByteImage& display, float key, float white);
    // The last step of every stage that shows a result.
    void renderDisplay(const ColorImage& linear, ByteImage& display);
    // Every tone-mapped result picture that exists, again with the current
    // TM_A and TM_LW: the source, inpainting and BRDF pictures from their
    // linear pictures, gloss and re-texturing by running their stage.
    void renderDisplays();
    // The results renderDisplays would draw now (ShownResult bits).
    unsigned shownResults() const;
    // Draws again those of results whose input is there; returns those whose
    // stage refused.
    unsigned renderDisplays(unsigned results);

    // The matte is read aside and moved in only when it fits the picture;
    // a refused one leaves the previous matte and every result in place.
    bool loadMatte(const char* path, std::string* why = nullptr);
    // The second half of loadMatte: a matte read by readMatteFor taken in.
    void adoptMatte(ByteImage loaded);
    // Open Image's picture, decoded into a document of its own, replaces this
    // one's as loadSource would have.
    void takeSource(EditDocument& loaded);
    // A document to build aside starts with this one's settings that no
    // command changes: the tone mapping's key and white, the histogram
    // table's file.
    void copySettingsTo(EditDocument& aside) const;
    // The External Texture picture, a 24-bit BMP; false keeps the one in use.
    bool loadTexture(const char* path);
    // True when a matte is loaded and has the source picture's size.
    bool matteMatchesSource() const;

    bool computeHistogram();
    bool buildHighlightMask(float threshold, ByteImage& target) const;
    void setHighlightThreshold(float threshold);

    bool inpaint();

    // The depth page's Apply once its sliders are stored: luminance choice,
    // run, "Depth" picture. progress follows the filter and can stop it.
    bool runDepth(WorkProgress* progress = nullptr);
    void renderDepthDisplay();

    bool editGloss();

    bool retexture();
    bool retextureTransparent();
    bool retextureExternal();

    bool renderBrdf(float viewDistance);
    void renderBrdfDisplay();

    // The stages a project asks for, from its flags. withLights: the lights
    // are sampled again from LIGHT_SEED after the inpainting (and only then
    // is the BRDF rendered again); an older project without the seed has
    // none to give back.
    bool rerunProjectStages(bool withLights = true);
    bool renderFinal(unsigned kind);
};

// Sets the document's fullResolution for its lifetime and clears it on every
// way out, exceptions included.
class FullResolutionScope {
public:
    explicit FullResolutionScope(EditDocument& doc) : doc_(doc) { doc_.fullResolution = true; }
    ~FullResolutionScope() { doc_.fullResolution = false; }
    FullResolutionScope(const FullResolutionScope&) = delete;
    FullResolutionScope& operator=(const FullResolutionScope&) = delete;

private:
    EditDocument& doc_;
};

// The application's single document.
EditDocument& theDocument();
