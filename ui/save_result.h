#pragma once
// "Save Result...": the chosen result is rendered again with the local tone
// mapping and written, as a command of the window's command runner. Cancel
// or a failure leaves the document and the file on disk as they were.

#include <functional>

// The save dialog's filter: one entry per format the extension can pick.
inline constexpr const char* kSaveResultFilter =
    "Bitmap File|*.bmp|PNG File|*.png|JPEG File|*.jpg|TIFF File|*.tif|"
    "OpenEXR Linear Picture|*.exr|Portable Float Map Linear Picture|*.pfm|Radiance Linear Picture|*.hdr||";

enum class SaveStep { Rendering, Writing };
// Runs on the worker as the save comes to each step; a throw there counts
// as the save's failure. Tests hold, cancel or fail a save with it.
void setSaveStepHook(std::function<void(SaveStep)> hook);
