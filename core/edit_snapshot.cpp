/*
 * Holds one step of an edit aside: a copy of the document's values and a chosen set of its
 * pictures. Two macro lists pair each picture and value with its place in the document, and the
 * same lists expand into the fields of Held and into the code that copies, moves, compares, swaps
 * and counts them. A snapshot starts in copyOf or moveOutOf, may grow through addParts, and is
 * trimmed by keepChanges; swapWith then exchanges held and live state. The mask in Held decides
 * which held pictures count, and a picture whose bit is clear is ignored. The free functions build
 * such masks for the stages.
 */
#include "core/edit_snapshot.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "core/edit_document.h"

// Every picture a step may hold: its bit, its name here, where it lives in
// the document.
#define VELMORA_EDIT_PICTURES(X)                               \
    X(kMattePart, matte, matte)                                \
    X(kSourceDisplayPart, sourceDisplay, sourceDisplay)        \
    X(kHistogramPicturePart, histogramPicture, histogramPicture) \
    X(kGlossLuminancePart, glossLuminance, glossLuminance)     \
    X(kGlossDisplayPart, glossDisplay, glossDisplay)           \
    X(kHighlightMaskPart, highlightMask, highlightMask)        \
    X(kInpaintedImagePart, inpaintedImage, inpaintedImage)     \
    X(kMirrorFillPart, mirrorFill, mirrorFill)                 \
    X(kInpaintedDisplayPart, inpaintedDisplay, inpaintedDisplay) \
    X(kRetextureImagePart, retextureImage, retextureImage)     \
    X(kRetextureDisplayPart, retextureDisplay, retextureDisplay) \
    X(kTexturePart, textureImage, textureImage)                \
    X(kDepthResponsePart, depthResponse, depthEstimator.response) \
    X(kDepthMapPart, depthMap, depthEstimator.depth)           \
    X(kGradientPart, gradientImage, gradientImage)             \
    X(kFilteredResponsePart, filteredResponse, filteredResponse) \
    X(kNormalPart, normalImage, normalImage)                   \
    X(kDepthDisplayPart, depthDisplay, depthDisplay)           \
    X(kBrdfImagePart, brdfImage, brdfImage)                    \
    X(kBrdfDisplayPart, brdfDisplay, brdfDisplay)              \
    X(kDisplayLuminancePart, displayLuminance, displayLuminance) \
    X(kDisplayScratchPart, displayScratch, displayScratch)

// Every value of the edit: parameters, flags, the histogram's figures and
// the estimator's settings. The reflectance model goes whole (its lights are
// 200 samples).
#define VELMORA_EDIT_VALUES(X)                          \
    X(histogramReady, histogramReady)                   \
    X(histogramCounts, histogramCounts)                 \
    X(histogramSlope, histogramSlope)                   \
    X(autoThreshold, autoThreshold)                     \
    X(peakLuminance, peakLuminance)                     \
    X(logLow, logLow)                                   \
    X(maxLuminance, maxLuminance)                       \
    X(logStep, logStep)                                 \
    X(TM_A, TM_A)                                       \
    X(TM_LW, TM_LW)                                     \
    X(DO_GROSS, DO_GROSS)                               \
    X(GROSS_ALPHA, glossParameters.GROSS_ALPHA)         \
    X(GROSS_BETA, glossParameters.GROSS_BETA)           \
    X(IS_GROSS, glossParameters.IS_GROSS)               \
    X(USE_HIS, glossParameters.USE_HIS)                 \
    X(USR_DEF_LMIN, glossParameters.USR_DEF_LMIN)       \
    X(DO_HL, DO_HL)                                     \
    X(HL_LMIN, HL_LMIN)                                 \
    X(DO_INPAINT, DO_INPAINT)                           \
    X(G_VALUE, G_VALUE)                                 \
    X(DO_RETEX, DO_RETEX)                               \
    X(SCALAR_S, SCALAR_S)                               \
    X(SCALAR_F, SCALAR_F)                               \
    X(SCALAR_TEX, SCALAR_TEX)                           \
    X(TEX_SIZE, TEX_SIZE)                               \
    X(COLOR_B, COLOR_B)                                 \
    X(COLOR_G, COLOR_G)                                 \
    X(COLOR_R, COLOR_R)                                 \
    X(BLACK_GLASS, BLACK_GLASS)                         \
    X(PRE_HL, PRE_HL)                                   \
    X(TX_MODE, TX_MODE)                                 \
    X(DO_DEPTH, DO_DEPTH)                               \
    X(USE_GROSS, USE_GROSS)                             \
    X(DO_BRDF, DO_BRDF)                                 \
    X(DEPTH_VARS, depthEstimator.spatialVariance)       \
    X(DEPTH_VARL, depthEstimator.intensityVariance)     \
    X(DEPTH_RESPONSE, depthEstimator.responseExponent)  \
    X(semiSaturation, depthEstimator.semiSaturation)    \
    X(DEPTH_RESHAPE, depthEstimator.reshapeIterations)  \
    X(DEPTH_EXACT, depthEstimator.exactFilter)

namespace {

// Strips const and references from a member's declared type, so Held owns a plain object that can
// be assigned and swapped.
template <typename T>
using MemberType = std::remove_cvref_t<T>;

// Pictures: Image<T>, or the estimator's pictures it may not have.
template <typename T>
void copyPicture(const Image<T>& from, Image<T>& to) {
    to = from;
}
// A unique_ptr cannot be copied, so the picture behind it is. A null source empties the target,
// which carries the absence of a picture over too.
void copyPicture(const std::unique_ptr<GrayImage>& from, std::unique_ptr<GrayImage>& to) {
    to = from ? std::make_unique<GrayImage>(*from) : nullptr;
}

template <typename T>
void movePicture(Image<T>& from, Image<T>& to) {
    to = std::move(from);
    // The source is set to a fresh image so that it is surely empty, size included, whatever the
    // move left in it.
    from = Image<T>();
}
// Moving a unique_ptr leaves the source null, so no reset is needed as it is for Image.
void movePicture(std::unique_ptr<GrayImage>& from, std::unique_ptr<GrayImage>& to) { to = std::move(from); }

template <typename T>
bool samePicture(const Image<T>& a, const Image<T>& b) {
    // Sizes are compared first, because the byte comparison below reads a.size() pixels from both
    // sides.
    if (!a.sameSize(b)) return false;
    if (a.size() == 0) return true;
    // With a size but no pixels on one side, two nulls are equal and a null never equals real
    // pixels; sameBytes is not reached with a null pointer.
    if (!a.pixels() || !b.pixels()) return a.pixels() == b.pixels();
    // Bytes, not numbers, are compared: a NaN matches the same NaN, while 0.0 and -0.0 count as
    // different.
    return sameBytes(a.pixels(), b.pixels(), a.size() * sizeof(T));
}
bool samePicture(const std::unique_ptr<GrayImage>& a, const std::unique_ptr<GrayImage>& b) {
    // Two missing pictures are equal. A missing one differs from a present one, even if the
    // present one has no pixels.
    if (!a || !b) return !a && !b;
    return samePicture(*a, *b);
}

// Counts pixel memory alone: a 1000 by 800 picture at 12 bytes a pixel gives 9,600,000.
template <typename T>
std::size_t pictureBytes(const Image<T>& p) {
    return p.pixels() ? p.size() * sizeof(T) : 0;
}
std::size_t pictureBytes(const std::unique_ptr<GrayImage>& p) { return p ? pictureBytes(*p) : 0; }

template <typename T>
void dropPicture(Image<T>& p) {
    p.clear();
}
void dropPicture(std::unique_ptr<GrayImage>& p) { p.reset(); }

// Values compare by their bytes: a NaN read from a project equals itself.
// Every value type here is a number, a flag or an array of numbers.
template <typename T>
bool sameValue(const T& a, const T& b) {
    // Keeps types that own memory out of the value list: comparing a vector's bytes would compare
    // pointers, not contents.
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Compared field by field, because the model holds containers whose own bytes are only pointers
// and sizes. A field added to the model must be added here too, or keepChanges will miss a step
// that changes nothing else. The random state takes part, so a step that only drew random numbers
// counts as a change. The direction counts are compared before memcmp so that it cannot read past
// the shorter list.
bool sameModel(const BrdfModel& a, const BrdfModel& b) {
    return sameValue(a.BRDF_RHOD, b.BRDF_RHOD) && sameValue(a.BRDF_RHOS, b.BRDF_RHOS) &&
           sameValue(a.BRDF_RMS, b.BRDF_RMS) && sameValue(a.BRDF_GAIN_R, b.BRDF_GAIN_R) &&
           sameValue(a.BRDF_GAIN_G, b.BRDF_GAIN_G) && sameValue(a.BRDF_GAIN_B, b.BRDF_GAIN_B) &&
           a.lightDirections.size() == b.lightDirections.size() &&
           (a.lightDirections.empty() || std::memcmp(a.lightDirections.data(), b.lightDirections.data(),
                                                     a.lightDirections.size() * sizeof(Vec3)) == 0) &&
           samePicture(a.lightColors, b.lightColors) && sameValue(a.probeRadius, b.probeRadius) &&
           sameValue(a.probeCenterX, b.probeCenterX) && sameValue(a.probeCenterY, b.probeCenterY) &&
           a.random.state() == b.random.state() && a.LIGHT_SEED == b.LIGHT_SEED &&
           sameValue(a.VIEW_DISTANCE, b.VIEW_DISTANCE);
}

}  // namespace

// The held side of the exchange. Each field has the type of its document member, so the
// estimator's pictures are unique_ptrs here as well, and a new entry in either list gets its field
// without an edit here.
struct EditSnapshot::Held {
    // One EditPart bit for each picture held. The picture fields exist in any case; without its
    // bit, a field's content means nothing.
    std::uint32_t parts = 0;
#define VELMORA_HELD_PICTURE(bit, name, member) MemberType<decltype(std::declval<EditDocument&>().member)> name;
    VELMORA_EDIT_PICTURES(VELMORA_HELD_PICTURE)
#undef VELMORA_HELD_PICTURE
#define VELMORA_HELD_VALUE(name, member) MemberType<decltype(std::declval<EditDocument&>().member)> name{};
    VELMORA_EDIT_VALUES(VELMORA_HELD_VALUE)
#undef VELMORA_HELD_VALUE
    BrdfModel brdfModel;
};

// The histogram picture is asked for without looking at histogramReady. If the stage leaves it as
// it was, keepChanges drops it again.
std::uint32_t glossParts() {
    return kGlossLuminancePart | kGlossDisplayPart | kHistogramPicturePart | kToneScratchParts;
}

std::uint32_t histogramParts() { return kHistogramPicturePart; }

// Reads the live DO_INPAINT flag, so the answer depends on when it is called. With the flag set
// the mask has four bits, the two re-texturing pictures and the two scratch ones; with it clear
// the three inpainting pictures make it seven.
std::uint32_t retextureParts(const EditDocument& doc) {
    std::uint32_t parts = kRetextureImagePart | kRetextureDisplayPart | kToneScratchParts;
    if (!doc.DO_INPAINT) parts |= kInpaintedImagePart | kMirrorFillPart | kInpaintedDisplayPart;
    return parts;
}

std::uint32_t displaysParts(const EditDocument& doc) {
    // The inpainted display is named by itself because retextureParts adds it only while
    // DO_INPAINT is off. Bits that several masks share, such as the scratch ones, simply merge.
    return kSourceDisplayPart | kInpaintedDisplayPart | glossParts() | retextureParts(doc) | kBrdfDisplayPart;
}

// For inpainting, re-texturing and depth only the display pictures are taken, so this mask alone
// leaves their underlying images out of the step.
std::uint32_t matteParts() {
    return kMattePart | kHistogramPicturePart | kGlossDisplayPart | kHighlightMaskPart | kDepthDisplayPart |
           kInpaintedDisplayPart | kRetextureDisplayPart | kBrdfImagePart | kBrdfDisplayPart;
}

std::uint32_t depthParts() {
    return kDepthResponsePart | kDepthMapPart | kGradientPart | kFilteredResponsePart | kNormalPart |
           kDepthDisplayPart;
}

std::uint32_t inpaintParts() {
    return kInpaintedImagePart | kMirrorFillPart | kInpaintedDisplayPart | kToneScratchParts;
}

std::uint32_t brdfParts() { return kBrdfImagePart | kBrdfDisplayPart | kToneScratchParts; }

std::uint32_t finalRenderParts(const EditDocument& doc, unsigned kind) {
    switch (kind) {
        case 0: return retextureParts(doc);
        // Only the display is taken here, unlike brdfParts, which takes the BRDF image as well.
        case 1: return kBrdfDisplayPart | kToneScratchParts;
        case 2: return glossParts();
        case 3: return inpaintParts();
        case 4: return kSourceDisplayPart | kToneScratchParts;
        // An unknown kind gives an empty mask, and a snapshot made with it holds the values alone.
        default: return 0;
    }
}

// These members are defined here, not in the header, because unique_ptr needs the complete Held to
// destroy it and the header only declares it.
EditSnapshot::EditSnapshot() = default;
EditSnapshot::EditSnapshot(std::unique_ptr<Held> held) : held_(std::move(held)) {}
EditSnapshot::EditSnapshot(EditSnapshot&&) noexcept = default;
EditSnapshot& EditSnapshot::operator=(EditSnapshot&&) noexcept = default;
EditSnapshot::~EditSnapshot() = default;

// Copies the values and leaves the mask at 0 and the picture fields empty; the callers add
// pictures afterwards.
std::unique_ptr<EditSnapshot::Held> EditSnapshot::valuesOf(const EditDocument& doc) {
    auto h = std::make_unique<Held>();
#define VELMORA_TAKE_VALUE(name, member) h->name = doc.member;
    VELMORA_EDIT_VALUES(VELMORA_TAKE_VALUE)
#undef VELMORA_TAKE_VALUE
    h->brdfModel = doc.brdfModel;
    return h;
}

// The document is not const because addParts moves the scratch pictures out of it.
EditSnapshot EditSnapshot::copyOf(EditDocument& doc, std::uint32_t parts) {
    EditSnapshot snapshot(valuesOf(doc));
    snapshot.addParts(doc, parts);
    return snapshot;
}

// Only pictures leave the document. The values are copied, so the stage that follows still finds
// its settings in place.
EditSnapshot EditSnapshot::moveOutOf(EditDocument& doc, std::uint32_t parts) {
    auto h = valuesOf(doc);
    h->parts = parts;
#define VELMORA_MOVE_PICTURE(bit, name, member) \
    if (parts & (bit)) movePicture(doc.member, h->name);
    VELMORA_EDIT_PICTURES(VELMORA_MOVE_PICTURE)
#undef VELMORA_MOVE_PICTURE
    return EditSnapshot(std::move(h));
}

void EditSnapshot::addParts(EditDocument& doc, std::uint32_t parts) {
    // An empty snapshot takes the values as they are now. One that already holds values keeps
    // them, since they show the state before the step began.
    if (!held_) held_ = valuesOf(doc);
    Held& h = *held_;
    // Only parts not held yet are taken: with 0b011 held and 0b110 asked for, added is 0b100.
    // Taking a held part again would replace the picture from before the step with one the step
    // may already have rewritten.
    const std::uint32_t added = parts & ~h.parts;
    h.parts |= added;
#define VELMORA_ADD_PICTURE(bit, name, member)           \
    if (added & (bit)) {                                 \
        if ((bit) & kToneScratchParts)                   \
            movePicture(doc.member, h.name);             \
        else                                             \
            copyPicture(doc.member, h.name);             \
    }
    VELMORA_EDIT_PICTURES(VELMORA_ADD_PICTURE)
#undef VELMORA_ADD_PICTURE
}

// Each held picture, copied or moved, replaces the document's, so half-finished results go too.
// The mask is then cleared, and a later keepChanges compares only values.
void EditSnapshot::putPicturesBack(EditDocument& doc) {
    if (!held_) return;
    Held& h = *held_;
#define VELMORA_PUT_BACK(bit, name, member) \
    if (h.parts & (bit)) movePicture(h.name, doc.member);
    VELMORA_EDIT_PICTURES(VELMORA_PUT_BACK)
#undef VELMORA_PUT_BACK
    h.parts = 0;
}

bool EditSnapshot::keepChanges(const EditDocument& doc) {
    if (!held_) return false;
    Held& h = *held_;
    bool changed = false;
// Once one difference is found the remaining values are not compared. The pictures below are all
// compared regardless, since each result also decides whether that picture is kept.
#define VELMORA_SAME_VALUE(name, member) changed = changed || !sameValue(h.name, doc.member);
    VELMORA_EDIT_VALUES(VELMORA_SAME_VALUE)
#undef VELMORA_SAME_VALUE
    changed = changed || !sameModel(h.brdfModel, doc.brdfModel);
    // Scratch pictures alone make no change: nothing reads them before a
    // tone mapping rewrites them.
    std::uint32_t kept = 0;
#define VELMORA_KEEP_PICTURE(bit, name, member)             \
    if (h.parts & (bit)) {                                  \
        if (samePicture(h.name, doc.member)) {              \
            dropPicture(h.name);                            \
        } else {                                            \
            kept |= (bit);                                  \
        }                                                   \
    }
    VELMORA_EDIT_PICTURES(VELMORA_KEEP_PICTURE)
#undef VELMORA_KEEP_PICTURE
    h.parts = kept;
    // Example: a step holds the gloss display and both scratch pictures. If the display is equal,
    // kept has only the scratch bits, the mask here leaves 0, and without a changed value the
    // result is false.
    changed = changed || (kept & ~kToneScratchParts) != 0;
    return changed;
}

// Merges two consecutive steps, this one being the older. The later snapshot ends up empty in
// either case.
void EditSnapshot::absorb(EditSnapshot&& later) {
    if (!later.held_) return;
    if (!held_) {
        held_ = std::move(later.held_);
        return;
    }
    Held& h = *held_;
    Held& l = *later.held_;
    // A part missing here was not changed by the older step, so the later copy still shows it as
    // it was before both. If this holds the matte and the later one the matte and gloss display,
    // only the gloss display comes over; the later matte is an in-between state and is dropped.
    const std::uint32_t added = l.parts & ~h.parts;
    h.parts |= added;
#define VELMORA_ABSORB_PICTURE(bit, name, member) \
    if (added & (bit)) movePicture(l.name, h.name);
    VELMORA_EDIT_PICTURES(VELMORA_ABSORB_PICTURE)
#undef VELMORA_ABSORB_PICTURE
    later.held_.reset();
}

// Calling it twice restores the first state. The mask is not exchanged, so undo and redo touch the
// same pictures. A step holds only part of the document, so steps have to be swapped in history
// order.
void EditSnapshot::swapWith(EditDocument& doc) {
    if (!held_) return;
    Held& h = *held_;
    using std::swap;
#define VELMORA_SWAP_VALUE(name, member) swap(h.name, doc.member);
    VELMORA_EDIT_VALUES(VELMORA_SWAP_VALUE)
#undef VELMORA_SWAP_VALUE
    swap(h.brdfModel, doc.brdfModel);
#define VELMORA_SWAP_PICTURE(bit, name, member) \
    if (h.parts & (bit)) swap(h.name, doc.member);
    VELMORA_EDIT_PICTURES(VELMORA_SWAP_PICTURE)
#undef VELMORA_SWAP_PICTURE
}

// The sum can differ after swapWith, because the pictures then held may have another size than
// those given back.
std::size_t EditSnapshot::bytes() const {
    if (!held_) return 0;
    const Held& h = *held_;
    // sizeof(Held) covers the values and the picture objects themselves; pixels lie outside it and
    // are added one picture at a time.
    std::size_t total = sizeof(Held) + pictureBytes(h.brdfModel.lightColors);
#define VELMORA_COUNT_PICTURE(bit, name, member) \
    if (h.parts & (bit)) total += pictureBytes(h.name);
    VELMORA_EDIT_PICTURES(VELMORA_COUNT_PICTURE)
#undef VELMORA_COUNT_PICTURE
    return total;
}

// Gives 0 both for an empty snapshot and for one that holds only values.
std::uint32_t EditSnapshot::parts() const { return held_ ? held_->parts : 0; }
