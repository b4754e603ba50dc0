#include "cli/parameter_keys.h"

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "core/edit_document.h"
#include "io/project_parameters.h"

namespace {

enum class KeyType { None, Bool, Int, Float };

// The kind of value --set takes for the key; None for a key it refuses or does not know.
KeyType typeOf(const ParameterEntry* e) {
    if (!e || e->notSettable) return KeyType::None;
    switch (e->kind) {
        case ParameterKind::Bool: return KeyType::Bool;
        case ParameterKind::Int: case ParameterKind::Mode: return KeyType::Int;
        case ParameterKind::Tone: case ParameterKind::Float: return KeyType::Float;
        default: return KeyType::None;
    }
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

bool parseValue(const ParameterEntry& e, KeyType type, const std::string& value, Parsed& out, std::string& error) {
    const std::string key = e.key;
    bool ok = false;
    switch (type) {
        case KeyType::Bool: ok = parseBool(value, out.b); break;
        case KeyType::Int: ok = parseInt(value, out.i); break;
        case KeyType::Float: ok = parseFloat(value, out.f); break;
        case KeyType::None: break;
    }
    // The tone mapping's key and white divide by themselves somewhere.
    if (ok && e.kind == ParameterKind::Tone && !(out.f > 0.0f)) {
        error = "bad value \"" + value + "\" for " + key + ": expected a number above 0";
        return false;
    }
    if (!ok) error = "bad value \"" + value + "\" for " + key + ": expected " + typeName(type);
    return ok;
}

// The entry of a key --set takes, or null with error telling why not.
const ParameterEntry* lookUp(const std::string& key, std::string& error) {
    const ParameterEntry* e = findParameter(key);
    if (!e) error = "unknown key \"" + key + "\"";
    else if (e->notSettable) error = key + " " + e->notSettable;
    return typeOf(e) == KeyType::None ? nullptr : e;
}

}  // namespace

bool checkParameter(const std::string& key, const std::string& value, std::string& error) {
    const ParameterEntry* e = lookUp(key, error);
    Parsed parsed;
    return e && parseValue(*e, typeOf(e), value, parsed, error);
}

bool setParameter(EditDocument& doc, const std::string& key, const std::string& value, std::string& error) {
    const ParameterEntry* e = lookUp(key, error);
    Parsed parsed;
    if (!e || !parseValue(*e, typeOf(e), value, parsed, error)) return false;
    if (e->flag) *e->flag(doc) = parsed.b;
    else if (e->integer) *e->integer(doc) = parsed.i;
    else if (e->number) *e->number(doc) = parsed.f;
    return true;
}

std::vector<std::string> parameterKeys() {
    std::vector<std::string> keys;
    for (const ParameterEntry& e : parameterTable())
        if (typeOf(&e) != KeyType::None) keys.emplace_back(e.key);
    return keys;
}
