#pragma once
// One step of the edit history: every parameter value of the document and
// the result pictures the step may rewrite, held aside so that the step can
// be taken back and done again. Undo and redo are the same exchange: the
// held side and the live side swap places, so each step keeps one copy of
// what it changed and no picture is copied when the user goes back and
// forth.
//
// The picture, its luminance and the file notes are not held: they change
// only when a picture or a project is opened, which starts a new history.

#include <cstddef>
#include <cstdint>
#include <memory>

class EditDocument;

// The document's pictures a step may hold, one bit each.
enum EditPart : std::uint32_t {
    kMattePart = 1u << 0,
    kSourceDisplayPart = 1u << 1,
    kHistogramPicturePart = 1u << 2,
    kGlossLuminancePart = 1u << 3,
    kGlossDisplayPart = 1u << 4,
    kHighlightMaskPart = 1u << 5,
    kInpaintedImagePart = 1u << 6,
    kMirrorFillPart = 1u << 7,
    kInpaintedDisplayPart = 1u << 8,
    kRetextureImagePart = 1u << 9,
    kRetextureDisplayPart = 1u << 10,
    kTexturePart = 1u << 11,
    kDepthResponsePart = 1u << 12,
    kDepthMapPart = 1u << 13,
    kGradientPart = 1u << 14,
    kFilteredResponsePart = 1u << 15,
    kNormalPart = 1u << 16,
    kDepthDisplayPart = 1u << 17,
    kBrdfImagePart = 1u << 18,
    kBrdfDisplayPart = 1u << 19,
    // What every tone mapping leaves behind.
    kDisplayLuminancePart = 1u << 20,
    kDisplayScratchPart = 1u << 21,
};

inline constexpr std::uint32_t kToneScratchParts = kDisplayLuminancePart | kDisplayScratchPart;

// What each stage may rewrite, for the step that runs it.
// The gloss stage (it computes the histogram when there is none yet).
std::uint32_t glossParts();
// The histogram, as the picker computes it when there is none yet.
std::uint32_t histogramParts();
// Re-texturing; Transparency inpaints first when there is no fill yet (the
// fill is counted in whichever mode, a step may switch to Transparency).
std::uint32_t retextureParts(const EditDocument& doc);
// Every result picture shown again with a new key or white.
std::uint32_t displaysParts(const EditDocument& doc);
// A new matte: the reset behind it and the histogram of the new object.
std::uint32_t matteParts();
std::uint32_t depthParts();
std::uint32_t inpaintParts();
std::uint32_t brdfParts();
// renderFinal of that kind: the result rendered again for saving.
std::uint32_t finalRenderParts(const EditDocument& doc, unsigned kind);

class EditSnapshot {
public:
    EditSnapshot();
    EditSnapshot(EditSnapshot&&) noexcept;
    EditSnapshot& operator=(EditSnapshot&&) noexcept;
    ~EditSnapshot();

    // The values and copies of the parts' pictures; the tone mapping's
    // scratch pictures are moved, every tone mapping rewrites them whole.
    static EditSnapshot copyOf(EditDocument& doc, std::uint32_t parts);
    // The values and the parts' pictures moved out, the document left with
    // empty ones: for a stage that writes every picture afresh.
    static EditSnapshot moveOutOf(EditDocument& doc, std::uint32_t parts);

    // A step that grows (a command that opens another): parts not held yet
    // are taken as copyOf takes them.
    void addParts(EditDocument& doc, std::uint32_t parts);
    // A step that did not run to its end: the moved pictures go back; the
    // held values stay, to tell whether the step changed any.
    void putPicturesBack(EditDocument& doc);
    // Drops every held picture equal to the document's; true when anything
    // (a value or a picture) differs, that is when the step changed the edit.
    // A step that changed nothing is swapped back before it is dropped: the
    // scratch pictures it moved out return.
    bool keepChanges(const EditDocument& doc);
    // A later snapshot taken over by this one, as one step: pictures only it
    // holds come over, for the rest (and the values) this one's, the older,
    // stay.
    void absorb(EditSnapshot&& later);
    // Undo and redo: the held values and pictures and the document's swap.
    void swapWith(EditDocument& doc);

    // The bytes of the held pictures, what the history counts against its cap.
    std::size_t bytes() const;
    std::uint32_t parts() const;

private:
    struct Held;
    static std::unique_ptr<Held> valuesOf(const EditDocument& doc);
    explicit EditSnapshot(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};
