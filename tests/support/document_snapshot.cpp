/*
 * Turns the state of a document into a map from member name to bytes, and compares two such maps.
 * Pictures and vectors become a size followed by their raw contents, plain values their raw bytes
 * alone, and a few members a text. The comparison then needs nothing but the strings, so for raw
 * values equality means bit for bit: 0.0 and -0.0 differ, while a NaN equals an identical NaN. A
 * member that snapshotOf does not enter goes unnoticed by the comparison.
 */
#include "document_snapshot.h"

#include <cstring>
#include <sstream>

#include "core/edit_document.h"

namespace {

template <typename T>
std::string bytesOf(const Image<T>& img) {
    // The size goes in front because a 2x3 and a 3x2 picture can hold the same bytes; a picture
    // without pixels leaves just this prefix.
    std::string out = std::to_string(img.width) + "x" + std::to_string(img.height) + ":";
    if (img.pixels()) out.append(reinterpret_cast<const char*>(img.pixels()), img.size() * sizeof(T));
    return out;
}

template <typename T>
std::string rawOf(const T& value) {
    // Copying the bytes is meaningful only for trivially copyable types: a string or a vector
    // would give its pointers instead of its contents.
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

template <typename T>
std::string vectorOf(const std::vector<T>& v) {
    std::string out = std::to_string(v.size()) + ":";
    if (!v.empty()) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    return out;
}

}  // namespace

DocumentSnapshot snapshotOf(const EditDocument& d) {
    DocumentSnapshot s;
// The member expression itself becomes the key, so VALUE(brdfModel.BRDF_RHOD) is stored under
// "brdfModel.BRDF_RHOD", the spelling the tests list.
#define PICTURE(m) s[#m] = bytesOf(d.m)
#define VALUE(m) s[#m] = rawOf(d.m)
    PICTURE(sourceImage);
    PICTURE(sourceLuminance);
    PICTURE(displayLuminance);
    PICTURE(matte);
    PICTURE(sourceDisplay);
    VALUE(histogramReady);
    VALUE(histogramCounts);
    VALUE(histogramSlope);
    VALUE(autoThreshold);
    VALUE(peakLuminance);
    VALUE(logLow);
    VALUE(maxLuminance);
    VALUE(logStep);
    PICTURE(histogramPicture);
    VALUE(fullResolution);
    VALUE(DO_GROSS);
    VALUE(glossParameters.GROSS_ALPHA);
    VALUE(glossParameters.GROSS_BETA);
    VALUE(glossParameters.IS_GROSS);
    VALUE(glossParameters.USE_HIS);
    VALUE(glossParameters.USR_DEF_LMIN);
    PICTURE(glossLuminance);
    PICTURE(glossDisplay);
    VALUE(DO_HL);
    PICTURE(highlightMask);
    VALUE(HL_LMIN);
    VALUE(DO_INPAINT);
    PICTURE(inpaintedImage);
    PICTURE(mirrorFill);
    PICTURE(inpaintedDisplay);
    VALUE(G_VALUE);
    VALUE(DO_RETEX);
    VALUE(SCALAR_S);
    VALUE(SCALAR_F);
    VALUE(SCALAR_TEX);
    VALUE(TEX_SIZE);
    VALUE(COLOR_B);
    VALUE(COLOR_G);
    VALUE(COLOR_R);
    VALUE(BLACK_GLASS);
    VALUE(PRE_HL);
    VALUE(TX_MODE);
    PICTURE(retextureImage);
    PICTURE(retextureDisplay);
    PICTURE(textureImage);
    VALUE(depthEstimator.spatialVariance);
    VALUE(depthEstimator.intensityVariance);
    VALUE(depthEstimator.responseExponent);
    VALUE(depthEstimator.semiSaturation);
    VALUE(depthEstimator.reshapeIterations);
    VALUE(depthEstimator.exactFilter);
    // The picture behind the pointer is compared, not its address. "none" cannot equal a picture's
    // string, which starts with its width.
    s["depthEstimator.response"] = d.depthEstimator.response ? bytesOf(*d.depthEstimator.response) : "none";
    s["depthEstimator.depth"] = d.depthEstimator.depth ? bytesOf(*d.depthEstimator.depth) : "none";
    VALUE(DO_DEPTH);
    VALUE(USE_GROSS);
    PICTURE(gradientImage);
    PICTURE(filteredResponse);
    PICTURE(normalImage);
    PICTURE(depthDisplay);
    VALUE(DO_BRDF);
    PICTURE(brdfImage);
    PICTURE(brdfDisplay);
    VALUE(brdfModel.BRDF_RHOD);
    VALUE(brdfModel.BRDF_RHOS);
    VALUE(brdfModel.BRDF_RMS);
    VALUE(brdfModel.BRDF_GAIN_R);
    VALUE(brdfModel.BRDF_GAIN_G);
    VALUE(brdfModel.BRDF_GAIN_B);
    s["brdfModel.lightDirections"] = vectorOf(d.brdfModel.lightDirections);
    PICTURE(brdfModel.lightColors);
    VALUE(brdfModel.probeRadius);
    VALUE(brdfModel.probeCenterX);
    VALUE(brdfModel.probeCenterY);
    s["brdfModel.random"] = std::to_string(d.brdfModel.random.state());
    VALUE(brdfModel.LIGHT_SEED);
    VALUE(brdfModel.VIEW_DISTANCE);
    PICTURE(displayScratch);
    VALUE(TM_A);
    VALUE(TM_LW);
    s["sourceNote"] = d.sourceNote.format + "/" + std::to_string(d.sourceNote.valuesSetToZero);
    s["sourceFailure"] = d.sourceFailure;
    s["histogramTextPath"] = d.histogramTextPath;
#undef PICTURE
#undef VALUE
    return s;
}

// Names come out in the map's sorted order. A name found only in the second map is not reported,
// which suits two results of snapshotOf, as it enters the same keys each time.
std::vector<std::string> differingMembers(const DocumentSnapshot& before, const DocumentSnapshot& after) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end() || it->second != bytes) names.push_back(name);
    }
    return names;
}
