/*
 * Builds the run's figures as JSON text by plain concatenation. statsJson writes the sections in a
 * fixed order, passing floating-point values through number, arrays through list and free text
 * through quoted, so the output stays valid JSON. It only reads the document, and sections whose
 * stage has not run are still written, with their flag or an empty list showing it.
 */
#include "cli/stats_json.h"

#include <cmath>
#include <cstdio>

#include "core/edit_document.h"

namespace {

// Nine significant digits give every float back; JSON has no NaN or infinity.
std::string number(double v) {
    // Infinities and NaN become null, so a reader must accept null wherever a measured figure
    // stands.
    if (!std::isfinite(v)) return "null";
    char text[40];
    // The shortest form is printed: 3.0 gives 3, while the float nearest 0.1 gives 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, pass through
    // unchanged; as negative chars they would fall below 0x20 and be escaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Works for any indexable container with size(); an empty one gives [].
template <typename Array>
std::string list(const Array& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + number(double(values[i]));
    return out + "]";
}

}  // namespace

std::string statsJson(const EditDocument& doc, const StepTimes& steps) {
    std::string j = "{\n";
    // Without a picture the format is empty and the count 0, because sourceNote may still describe
    // an earlier load.
    j += "  \"picture\": {\"width\": " + std::to_string(doc.sourceImage.width) +
         ", \"height\": " + std::to_string(doc.sourceImage.height) +
         ", \"format\": " + quoted(doc.sourceImage.empty() ? "" : doc.sourceNote.format) +
         ", \"valuesSetToZero\": " + std::to_string(doc.sourceImage.empty() ? 0 : doc.sourceNote.valuesSetToZero) +
         "},\n";
    j += "  \"histogram\": {\"ready\": " + std::string(doc.histogramReady ? "true" : "false") +
         ", \"counts\": " + list(doc.histogramCounts) + ", \"slope\": " + list(doc.histogramSlope) +
         ", \"autoThreshold\": " + number(doc.autoThreshold) + ", \"peakLuminance\": " + number(doc.peakLuminance) +
         ", \"logLow\": " + number(doc.logLow) + ", \"maxLuminance\": " + number(doc.maxLuminance) +
         ", \"logStep\": " + number(doc.logStep) + "},\n";
    j += "  \"threshold\": {\"highlights\": " + std::string(doc.DO_HL ? "true" : "false") +
         ", \"HL_LMIN\": " + number(doc.HL_LMIN) + "},\n";
    const BrdfModel& m = doc.brdfModel;
    // The lights are sampled from the inpainted background; before that the
    // model holds only placeholders.
    const std::size_t lights = doc.DO_INPAINT ? m.lightDirections.size() : 0;
    j += "  \"lights\": [";
    for (std::size_t i = 0; i < lights; ++i) {
        const Vec3& d = m.lightDirections[i];
        // The separator goes before each element, with a comma from the second on, so no trailing
        // comma can arise.
        j += i ? ",\n    " : "\n    ";
        j += "{\"direction\": [" + number(d.x) + ", " + number(d.y) + ", " + number(d.z) + "]";
        // A light beyond the end of lightColors is written with its direction alone.
        if (i < m.lightColors.size()) {
            const ColorF& c = m.lightColors[i];
            // The components are written in reverse of their stored order: a stored 0.25, 0.5, 1
            // prints as [1, 0.5, 0.25].
            j += ", \"color\": [" + number(c[2]) + ", " + number(c[1]) + ", " + number(c[0]) + "]";
        }
        j += "}";
    }
    // With no lights the bracket closes on the same line, giving []; otherwise it goes on a line
    // of its own. The steps below end the same way.
    j += lights == 0 ? "],\n" : "\n  ],\n";
    j += "  \"steps\": [";
    for (std::size_t i = 0; i < steps.size(); ++i)
        j += std::string(i ? ",\n    " : "\n    ") + "{\"step\": " + quoted(steps[i].first) +
             ", \"seconds\": " + number(steps[i].second) + "}";
    j += steps.empty() ? "]\n" : "\n  ]\n";
    return j + "}\n";
}
