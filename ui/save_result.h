#pragma once
// "Save Result...": the chosen result is rendered again with the local tone
// mapping and written as a BMP on a worker thread, behind CProcDlg.

#include <functional>
#include <string>

class MainDialog;
class CProcDlg;

struct SaveJob {
    MainDialog* owner = nullptr;
    CProcDlg* progress = nullptr;
    std::string fileName;  // full path of the chosen file
};

// The save dialog's filter: one entry per format the extension can pick.
inline constexpr const char* kSaveResultFilter =
    "Bitmap File|*.bmp|PNG File|*.png|JPEG File|*.jpg|TIFF File|*.tif|"
    "OpenEXR Linear Picture|*.exr|Portable Float Map Linear Picture|*.pfm|Radiance Linear Picture|*.hdr||";

// Worker entry: takes a SaveJob, returns 0.
unsigned saveWorker(void* job);

// Runs on the worker before it renders (tests hold the worker there).
void setSaveWorkerStartHook(std::function<void()> hook);
