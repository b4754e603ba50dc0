#pragma once
// The edit's parameters, one entry per project key in the order the file
// writes them: the member the key stores into, how it is read and written,
// whether --set takes it, the slider a page shows it with and the text shown
// beside that slider. The project file, the batch tool and the pages all work
// from this one table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/project_record.h"

class EditDocument;

// Tone: a float that must be above 0; files before the tone mapping had
// settings hold 0 there, which stands for the default. Mode: TX_MODE, whose
// file value says whether External Texture is chosen (the document's 1 =
// Transparency turned around).
enum class ParameterKind { Path, Tone, Bool, Int, Float, Mode, Seed };

// How a value is written beside its slider: "%f", "%.0f", or as the integer it is.
enum class ValueText { Decimals, Whole, Integer };

// A page's slider: its positions first..last, the value a position stands
// for, and the position a stored value is shown at (values a project or a
// typed box may carry outside the range are given a position all the same).
struct SliderMapping {
    int first = 0;
    int last = 100;
    float (*valueAt)(int position) = nullptr;
    int (*positionOf)(float value) = nullptr;
};

struct ParameterEntry {
    const char* key;
    ParameterKind kind;
    // The member behind the key, the one that fits its kind; the others are null.
    bool* (*flag)(EditDocument&) = nullptr;
    std::int32_t* (*integer)(EditDocument&) = nullptr;  // Int and Mode
    float* (*number)(EditDocument&) = nullptr;          // Tone and Float
    std::uint32_t* (*seed)(EditDocument&) = nullptr;
    std::string* (*path)(ProjectRecord&) = nullptr;
    float fallback = 0.0f;                 // Tone: what a value of 0 or less reads as
    const char* notSettable = nullptr;     // why --set refuses the key; null when it takes it
    const SliderMapping* slider = nullptr;  // null when no page has a slider for it
    ValueText text = ValueText::Decimals;
};

// Every key, in file order.
std::span<const ParameterEntry> parameterTable();

// The entry of key, or null; its place in the table, or -1.
const ParameterEntry* findParameter(std::string_view key);
int parameterIndex(std::string_view key);

// The entry of key, which must be in the table (the pages name their own keys).
const ParameterEntry& parameter(std::string_view key);

// The text shown for value beside the key's slider, in the C locale whatever
// the user's. A double, so that an integer member's whole range fits.
std::string parameterText(const ParameterEntry& entry, double value);
