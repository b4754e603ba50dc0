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

    StageBackup(StageBackup&&) noexcept;
    StageBackup& operator=(StageBackup&&) noexcept;
    ~StageBackup();

    // Puts everything back; once only.
    void restore(EditDocument& doc);
    // For a stage that refused to run: its pictures come back, while the
    // parameters the page set and the flags as the stage left them stay.
    void restoreAfterRefusal(EditDocument& doc);

private:
    void putBack(EditDocument& doc, bool all);
    struct Saved;
    explicit StageBackup(std::unique_ptr<Saved> saved);
    std::unique_ptr<Saved> saved_;
};
