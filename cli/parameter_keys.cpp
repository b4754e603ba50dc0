#include "cli/parameter_keys.h"

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "core/edit_document.h"
#include "io/project_file.h"

namespace {

using KeyType = ProjectParameter::Type;

// Project keys that are not parameters, with what to do instead.
struct RefusedKey {
    const char* key;
    const char* reason;
};
const RefusedKey kRefused[] = {
    {"SRCIMG", "is the picture path: use --image or --project"},
    {"ALPHAIMG", "is the matte path: use --matte or --project"},
    {"DO_GROSS", "is set by running its stage: use --run gloss"},
    {"DO_HL", "is set by running its stage: use --run highlights"},
    {"DO_INPAINT", "is set by running its stage: use --run inpaint"},
    {"DO_DEPTH", "is set by running its stage: use --run depth"},
    {"DO_BRDF", "is set by running its stage: use --run brdf"},
    {"TEXIMG", "is the texture path: use --texture or --project"},
    {"LIGHT_SEED", "is the light sampler's seed: use --seed"},
};

// The tone mapping's key and white divide by themselves somewhere.
bool mustBePositive(const std::string& key) { return key == "TM_A" || key == "TM_LW"; }

bool isRefused(const std::string& key) {
    for (const RefusedKey& r : kRefused)
        if (key == r.key) return true;
    return false;
}

KeyType typeOf(const std::string& key) {
    if (isRefused(key)) return KeyType::None;
    return projectParameterType(key);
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
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // Infinite or not-a-number values would poison every later stage. An
    // underflow (a denormal, or zero) is a value like any other: the range
    // error it raises is not looked at.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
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

bool parseValue(const std::string& key, KeyType type, const std::string& value, Parsed& out, std::string& error) {
    bool ok = false;
    switch (type) {
        case KeyType::Bool: ok = parseBool(value, out.b); break;
        case KeyType::Int: ok = parseInt(value, out.i); break;
        case KeyType::Float: ok = parseFloat(value, out.f); break;
        case KeyType::None: break;
    }
    if (ok && mustBePositive(key) && !(out.f > 0.0f)) {
        error = "bad value \"" + value + "\" for " + key + ": expected a number above 0";
        return false;
    }
    if (!ok) error = "bad value \"" + value + "\" for " + key + ": expected " + typeName(type);
    return ok;
}

KeyType lookUp(const std::string& key, std::string& error) {
    const KeyType type = typeOf(key);
    if (type != KeyType::None) return type;
    for (const RefusedKey& r : kRefused)
        if (key == r.key) {
            error = key + " " + r.reason;
            return type;
        }
    error = "unknown key \"" + key + "\"";
    return type;
}

}  // namespace

bool checkParameter(const std::string& key, const std::string& value, std::string& error) {
    const KeyType type = lookUp(key, error);
    Parsed parsed;
    return type != KeyType::None && parseValue(key, type, value, parsed, error);
}

bool setParameter(EditDocument& doc, const std::string& key, const std::string& value, std::string& error) {
    const KeyType type = lookUp(key, error);
    Parsed parsed;
    if (type == KeyType::None || !parseValue(key, type, value, parsed, error)) return false;
    const ProjectParameter p = projectParameter(doc, key);
    if (p.flag) *p.flag = parsed.b;
    else if (p.integer) *p.integer = parsed.i;
    else if (p.number) *p.number = parsed.f;
    return true;
}

std::vector<std::string> parameterKeys() {
    std::vector<std::string> keys;
    for (const char* key : kProjectKeys)
        if (typeOf(key) != KeyType::None) keys.emplace_back(key);
    return keys;
}
