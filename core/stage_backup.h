#pragma once
// What a long command writes into the document, moved aside before it runs
// and moved back when it is cancelled or fails, so that the document is then
// exactly as it was. Moves only: nothing as large as a picture is copied.
// Take the backup before the command's parameters are set: their previous
// values go with it.

#include <cstdint>
#include <memory>

class EditDocument;

class StageBackup {
public:
    // Depth Apply: the estimator with its parameters, its three pictures,
    // the "Depth" picture and DO_DEPTH.
    static StageBackup beforeDepth(EditDocument& doc);
    // Inpaint and the light sampling after it: the fill, the inpainted
    // picture and its display, DO_INPAINT, the lights and their seed.
    static StageBackup beforeInpaint(EditDocument& doc);
    // BRDF Apply: the render, its display, DO_BRDF and the model's values.
    static StageBackup beforeBrdf(EditDocument& doc);
    // Save Result's rendering again with the local tone mapping (kind as
    // renderFinal's): the pictures and flags of that result's stage, the
    // inpainting a re-texture runs first when it has none, and the tone
    // mapping's scratch pictures.
    static StageBackup beforeFinalRender(EditDocument& doc, unsigned kind);
    // The results drawn again with a new key or white (bits of
    // EditDocument::shownResults, taken before this backup empties them).
    static StageBackup beforeDisplays(EditDocument& doc, unsigned results);
    // Open Alpha Map: the matte with everything taking a new one clears, and
    // the histogram computed for it.
    static StageBackup beforeMatte(EditDocument& doc);

    StageBackup(StageBackup&&) noexcept;
    StageBackup& operator=(StageBackup&&) noexcept;
    ~StageBackup();

    // Puts everything back; once only.
    void restore(EditDocument& doc);
    // For a stage that refused to run: its pictures come back, while the
    // parameters the page set and the flags as the stage left them stay.
    void restoreAfterRefusal(EditDocument& doc);
    // Of a backup before displays: puts back, whole, the results (same bits)
    // whose stage refused, so they stay as they were; the rest stays aside.
    void restoreRefused(EditDocument& doc, unsigned results);

private:
    void putBack(EditDocument& doc, unsigned parts, bool all);
    struct Saved;
    static StageBackup take(EditDocument& doc, unsigned parts);
    explicit StageBackup(std::unique_ptr<Saved> saved);
    std::unique_ptr<Saved> saved_;
};
