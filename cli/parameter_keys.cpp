#include "cli/parameter_keys.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "core/edit_document.h"

namespace {

enum class KeyType { Bool, Int, Float };

using Member = std::variant<bool*, std::int32_t*, float*>;

struct KeyEntry {
    const char* key;
    KeyType type;  // known without a document, for checking the command line
    Member (*member)(EditDocument&, BatchParameters&);
};

#define DOCUMENT_KEY(key, type, member) \
    { key, KeyType::type, [](EditDocument& d, BatchParameters&) -> Member { return &d.member; } }
#define BATCH_KEY(key, type, member) \
    { key, KeyType::type, [](EditDocument&, BatchParameters& b) -> Member { return &b.member; } }

// One entry per parameter, in the order the project file writes them.
const KeyEntry kKeys[] = {
    DOCUMENT_KEY("GROSS_ALPHA", Float, glossParameters.GROSS_ALPHA),
    DOCUMENT_KEY("GROSS_BETA", Float, glossParameters.GROSS_BETA),
    DOCUMENT_KEY("IS_GROSS", Bool, glossParameters.IS_GROSS),
    DOCUMENT_KEY("USE_HIS", Bool, glossParameters.USE_HIS),
    DOCUMENT_KEY("USR_DEF_LMIN", Float, glossParameters.USR_DEF_LMIN),
    DOCUMENT_KEY("HL_LMIN", Float, HL_LMIN),
    DOCUMENT_KEY("G_VALUE", Float, G_VALUE),
    DOCUMENT_KEY("DO_RETEX", Bool, DO_RETEX),
    DOCUMENT_KEY("SCALAR_S", Float, SCALAR_S),
    DOCUMENT_KEY("SCALAR_F", Float, SCALAR_F),
    DOCUMENT_KEY("SCALAR_TEX", Float, SCALAR_TEX),
    DOCUMENT_KEY("TEX_SIZE", Float, TEX_SIZE),
    DOCUMENT_KEY("COLOR_R", Float, COLOR_R),
    DOCUMENT_KEY("COLOR_G", Float, COLOR_G),
    DOCUMENT_KEY("COLOR_B", Float, COLOR_B),
    DOCUMENT_KEY("BLACK_GLASS", Bool, BLACK_GLASS),
    DOCUMENT_KEY("PRE_HL", Bool, PRE_HL),
    DOCUMENT_KEY("TX_MODE", Int, TX_MODE),
    DOCUMENT_KEY("DEPTH_RESPONSE", Float, depthEstimator.responseExponent),
    DOCUMENT_KEY("DEPTH_VARS", Float, depthEstimator.spatialVariance),
    DOCUMENT_KEY("DEPTH_VARL", Float, depthEstimator.intensityVariance),
    DOCUMENT_KEY("DEPTH_RESHAPE", Int, depthEstimator.reshapeIterations),
    DOCUMENT_KEY("BRDF_RHOD", Float, brdfModel.BRDF_RHOD),
    DOCUMENT_KEY("BRDF_RHOS", Float, brdfModel.BRDF_RHOS),
    DOCUMENT_KEY("BRDF_RMS", Float, brdfModel.BRDF_RMS),
    DOCUMENT_KEY("BRDF_GAIN_R", Float, brdfModel.BRDF_GAIN_R),
    DOCUMENT_KEY("BRDF_GAIN_G", Float, brdfModel.BRDF_GAIN_G),
    DOCUMENT_KEY("BRDF_GAIN_B", Float, brdfModel.BRDF_GAIN_B),
    DOCUMENT_KEY("USE_GROSS", Bool, USE_GROSS),
    BATCH_KEY("VIEW_DISTANCE", Float, VIEW_DISTANCE),
};

// Project keys that are not parameters, with what to do instead.
struct RefusedKey {
    const char* key;
    const char* reason;
};
const RefusedKey kRefused[] = {
    {"SRCIMG", "is the picture path: use --image or --project"},
    {"ALPHAIMG", "is the matte path: use --matte or --project"},
    {"TM_A", "is not used by the program"},
    {"TM_LW", "is not used by the program"},
    {"DO_GROSS", "is set by running its stage: use --run gloss"},
    {"DO_HL", "is set by running its stage: use --run highlights"},
    {"DO_INPAINT", "is set by running its stage: use --run inpaint"},
    {"DO_DEPTH", "is set by running its stage: use --run depth"},
    {"DO_BRDF", "is set by running its stage: use --run brdf"},
};

const KeyEntry* findKey(const std::string& key) {
    for (const KeyEntry& e : kKeys)
        if (key == e.key) return &e;
    return nullptr;
}

bool parseBool(const std::string& text, bool& out) {
    if (text == "0" || text == "1") {
        out = text == "1";
        return true;
    }
    return false;
}

bool parseInt(const std::string& text, std::int32_t& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [p, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && p == end && begin != end;
}

bool parseFloat(const std::string& text, float& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // Infinite or not-a-number values would poison every later stage.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

const char* typeName(KeyType t) {
    switch (t) {
        case KeyType::Bool: return "0 or 1";
        case KeyType::Int: return "a whole number";
        default: return "a finite number";
    }
}

struct Parsed {
    bool b = false;
    std::int32_t i = 0;
    float f = 0.0f;
};

bool parseValue(const KeyEntry& entry, const std::string& value, Parsed& out, std::string& error) {
    bool ok = false;
    switch (entry.type) {
        case KeyType::Bool: ok = parseBool(value, out.b); break;
        case KeyType::Int: ok = parseInt(value, out.i); break;
        case KeyType::Float: ok = parseFloat(value, out.f); break;
    }
    if (!ok) error = "bad value \"" + value + "\" for " + entry.key + ": expected " + typeName(entry.type);
    return ok;
}

const KeyEntry* lookUp(const std::string& key, std::string& error) {
    if (const KeyEntry* e = findKey(key)) return e;
    for (const RefusedKey& r : kRefused)
        if (key == r.key) {
            error = key + " " + r.reason;
            return nullptr;
        }
    error = "unknown key \"" + key + "\"";
    return nullptr;
}

}  // namespace

bool checkParameter(const std::string& key, const std::string& value, std::string& error) {
    const KeyEntry* entry = lookUp(key, error);
    Parsed parsed;
    return entry && parseValue(*entry, value, parsed, error);
}

bool setParameter(EditDocument& doc, BatchParameters& batch, const std::string& key, const std::string& value,
                  std::string& error) {
    const KeyEntry* entry = lookUp(key, error);
    Parsed parsed;
    if (!entry || !parseValue(*entry, value, parsed, error)) return false;
    const Member member = entry->member(doc, batch);
    if (auto p = std::get_if<bool*>(&member); p && entry->type == KeyType::Bool) {
        **p = parsed.b;
        return true;
    }
    if (auto p = std::get_if<std::int32_t*>(&member); p && entry->type == KeyType::Int) {
        **p = parsed.i;
        return true;
    }
    if (auto p = std::get_if<float*>(&member); p && entry->type == KeyType::Float) {
        **p = parsed.f;
        return true;
    }
    error = std::string("the key table gives ") + entry->key + " the wrong type";
    return false;
}

std::vector<std::string> parameterKeys() {
    std::vector<std::string> keys;
    for (const KeyEntry& e : kKeys) keys.emplace_back(e.key);
    return keys;
}
