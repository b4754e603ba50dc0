#include "io/project_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/edit_document.h"
#include "io/safe_replace.h"

const std::array<const char*, kProjectKeyCount> kProjectKeys = {
    "SRCIMG",        "ALPHAIMG",    "TM_A",        "TM_LW",       "DO_GROSS",    "GROSS_ALPHA",
    "GROSS_BETA",    "IS_GROSS",    "USE_HIS",     "USR_DEF_LMIN", "DO_HL",      "HL_LMIN",
    "DO_INPAINT",    "G_VALUE",     "DO_RETEX",    "SCALAR_S",    "SCALAR_F",    "SCALAR_TEX",
    "TEX_SIZE",      "COLOR_R",     "COLOR_G",     "COLOR_B",     "BLACK_GLASS", "PRE_HL",
    "TX_MODE",       "DO_DEPTH",    "DEPTH_RESPONSE", "DEPTH_VARS", "DEPTH_VARL", "DEPTH_RESHAPE",
    "DO_BRDF",       "BRDF_RHOD",   "BRDF_RHOS",   "BRDF_RMS",    "BRDF_GAIN_R", "BRDF_GAIN_G",
    "BRDF_GAIN_B",   "USE_GROSS",   "TEXIMG",      "LIGHT_SEED",  "DEPTH_EXACT", "VIEW_DISTANCE",
};

namespace {

// Positions in kProjectKeys.
enum Key {
    SRCIMG, ALPHAIMG, TM_A, TM_LW, DO_GROSS, GROSS_ALPHA, GROSS_BETA, IS_GROSS, USE_HIS, USR_DEF_LMIN,
    DO_HL, HL_LMIN, DO_INPAINT, G_VALUE, DO_RETEX, SCALAR_S, SCALAR_F, SCALAR_TEX, TEX_SIZE, COLOR_R,
    COLOR_G, COLOR_B, BLACK_GLASS, PRE_HL, TX_MODE, DO_DEPTH, DEPTH_RESPONSE, DEPTH_VARS, DEPTH_VARL,
    DEPTH_RESHAPE, DO_BRDF, BRDF_RHOD, BRDF_RHOS, BRDF_RMS, BRDF_GAIN_R, BRDF_GAIN_G, BRDF_GAIN_B,
    USE_GROSS, TEXIMG, LIGHT_SEED, DEPTH_EXACT, VIEW_DISTANCE,
};
static_assert(VIEW_DISTANCE + 1 == kProjectKeyCount);

// Tone: a float that must be above 0; files before the tone mapping had
// settings hold 0 there, which stands for the default.
enum class Kind { Path, Tone, Bool, Int, Float, Mode, Seed };

// The value of a path key whose record path is empty.
const char* const kNoPath = "N/A";

Kind kindOf(int key) {
    switch (key) {
    case SRCIMG: case ALPHAIMG: case TEXIMG: return Kind::Path;
    case LIGHT_SEED: return Kind::Seed;
    case TM_A: case TM_LW: return Kind::Tone;
    case TX_MODE: return Kind::Mode;
    case DEPTH_RESHAPE: return Kind::Int;
    case DO_GROSS: case IS_GROSS: case USE_HIS: case DO_HL: case DO_INPAINT: case DO_RETEX:
    case BLACK_GLASS: case PRE_HL: case DO_DEPTH: case DO_BRDF: case USE_GROSS: case DEPTH_EXACT: return Kind::Bool;
    default: return Kind::Float;
    }
}

// The document member behind a key, const or not with the document.
template <class Doc>
auto boolMember(Doc& d, int key) -> decltype(&d.DO_HL) {
    switch (key) {
    case DO_GROSS: return &d.DO_GROSS;
    case IS_GROSS: return &d.glossParameters.IS_GROSS;
    case USE_HIS: return &d.glossParameters.USE_HIS;
    case DO_HL: return &d.DO_HL;
    case DO_INPAINT: return &d.DO_INPAINT;
    case DO_RETEX: return &d.DO_RETEX;
    case BLACK_GLASS: return &d.BLACK_GLASS;
    case PRE_HL: return &d.PRE_HL;
    case DO_DEPTH: return &d.DO_DEPTH;
    case DO_BRDF: return &d.DO_BRDF;
    case USE_GROSS: return &d.USE_GROSS;
    case DEPTH_EXACT: return &d.depthEstimator.exactFilter;
    default: return nullptr;
    }
}

template <class Doc>
auto floatMember(Doc& d, int key) -> decltype(&d.HL_LMIN) {
    switch (key) {
    case GROSS_ALPHA: return &d.glossParameters.GROSS_ALPHA;
    case GROSS_BETA: return &d.glossParameters.GROSS_BETA;
    case USR_DEF_LMIN: return &d.glossParameters.USR_DEF_LMIN;
    case TM_A: return &d.TM_A;
    case TM_LW: return &d.TM_LW;
    case HL_LMIN: return &d.HL_LMIN;
    case G_VALUE: return &d.G_VALUE;
    case SCALAR_S: return &d.SCALAR_S;
    case SCALAR_F: return &d.SCALAR_F;
    case SCALAR_TEX: return &d.SCALAR_TEX;
    case TEX_SIZE: return &d.TEX_SIZE;
    case COLOR_R: return &d.COLOR_R;
    case COLOR_G: return &d.COLOR_G;
    case COLOR_B: return &d.COLOR_B;
    case DEPTH_RESPONSE: return &d.depthEstimator.responseExponent;
    case DEPTH_VARS: return &d.depthEstimator.spatialVariance;
    case DEPTH_VARL: return &d.depthEstimator.intensityVariance;
    case BRDF_RHOD: return &d.brdfModel.BRDF_RHOD;
    case BRDF_RHOS: return &d.brdfModel.BRDF_RHOS;
    case BRDF_RMS: return &d.brdfModel.BRDF_RMS;
    case BRDF_GAIN_R: return &d.brdfModel.BRDF_GAIN_R;
    case BRDF_GAIN_G: return &d.brdfModel.BRDF_GAIN_G;
    case BRDF_GAIN_B: return &d.brdfModel.BRDF_GAIN_B;
    case VIEW_DISTANCE: return &d.brdfModel.VIEW_DISTANCE;
    default: return nullptr;
    }
}

template <class Doc>
auto intMember(Doc& d, int key) -> decltype(&d.TX_MODE) {
    switch (key) {
    case TX_MODE: return &d.TX_MODE;
    case DEPTH_RESHAPE: return &d.depthEstimator.reshapeIterations;
    default: return nullptr;
    }
}

template <class Rec>
auto pathMember(Rec& r, int key) -> decltype(&r.sourcePath) {
    switch (key) {
    case SRCIMG: return &r.sourcePath;
    case ALPHAIMG: return &r.mattePath;
    default: return &r.texturePath;
    }
}

int findKey(const std::string& token) {
    for (int k = 0; k < kProjectKeyCount; ++k)
        if (token == kProjectKeys[std::size_t(k)]) return k;
    return -1;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) ++i;
        std::string::size_type j = i;
        while (j < path.size() && !isSeparator(path[j])) ++j;
        if (j > i) parts.emplace_back(path, i, j - i);
        i = j;
    }
    return parts;
}

// Relative paths (from the command line, or a project named without a folder)
// are taken from the current folder, so that every relative path in a
// project is computed between two absolute ones.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

// The file's reading limits: the first line, a token and a path value.
constexpr std::size_t kFirstLineMax = 127;
constexpr std::size_t kTokenMax = 1023;
constexpr std::size_t kPathMax = 1023;

// Reads the rest of a line of at most max characters (a CR before the LF
// not counted) into text. False at the end of the file with nothing read;
// tooLong when the line goes on past max, with nothing more read.
bool readBoundedLine(std::istream& in, std::size_t max, std::string& text, bool& tooLong) {
    text.clear();
    tooLong = false;
    using Traits = std::char_traits<char>;
    for (Traits::int_type c = in.get(); c != Traits::eof(); c = in.get()) {
        if (c == '\n') break;
        text += Traits::to_char_type(c);
        if (text.size() > max + 1) {
            tooLong = true;
            return true;
        }
    }
    if (text.empty() && !in) return false;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    tooLong = text.size() > max;
    return true;
}

// Tokens and values of a project body, each through a buffer of the
// format's size: a longer run of characters is taken as several tokens, and
// what a number leaves of its token is the next token, as a formatted read
// from the file itself would leave it.
class BodyReader {
public:
    explicit BodyReader(std::istream& in) : in_(in) {}

    bool token(std::string& out) {
        if (!pending_.empty()) {
            out = std::move(pending_);
            pending_.clear();
            return true;
        }
        in_ >> std::setw(int(kTokenMax)) >> out;
        return bool(in_);
    }

    // A value of type T from the front of the next token.
    template <class T>
    bool number(T& value) {
        std::string text;
        if (!token(text)) return false;
        std::istringstream s(text);
        s.imbue(std::locale::classic());
        if (!(s >> value)) return false;
        const std::streamoff rest = s.tellg();
        if (rest >= 0) pending_ = text.substr(std::size_t(rest));
        return true;
    }

    // A path value: the one character after the key, then the rest of the line.
    bool pathLine(std::string& text, bool& tooLong) {
        if (in_.get() == std::char_traits<char>::eof()) return false;
        return readBoundedLine(in_, kPathMax, text, tooLong);
    }

private:
    std::istream& in_;
    std::string pending_;
};

// Reads one value of the key's kind into v; false when it does not read,
// with tooLong set when a path value went past its limit.
bool readValue(BodyReader& in, int key, const std::string& folder, ProjectValue& v, bool& tooLong) {
    switch (kindOf(key)) {
    case Kind::Path: {
        std::string text;
        if (!in.pathLine(text, tooLong) || tooLong) return false;
        // "N/A" names no texture; the picture paths resolve it like any
        // other, and their loads then fail.
        v.path = key == TEXIMG && text == kNoPath ? std::string() : resolveRelativePath(text, folder);
        return true;
    }
    case Kind::Seed: {
        // A seed is a plain unsigned number: no sign, nothing after it.
        std::string text;
        if (!in.token(text)) return false;
        std::uint32_t seed = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (ec != std::errc() || end != text.data() + text.size()) return false;
        v.seed = seed;
        return true;
    }
    case Kind::Tone: {
        float f;
        if (!in.number(f)) return false;
        v.number = std::isfinite(f) && f > 0.0f ? f : key == TM_A ? kDefaultToneKey : kDefaultToneWhite;
        return true;
    }
    case Kind::Bool: {
        bool b;
        if (!in.number(b)) return false;
        v.flag = b;
        return true;
    }
    case Kind::Int: {
        std::int32_t i;
        if (!in.number(i)) return false;
        v.integer = i;
        return true;
    }
    case Kind::Mode: {
        // The file says whether External Texture is chosen.
        std::int32_t i;
        if (!in.number(i)) return false;
        v.integer = i == 0 ? 1 : 0;
        return true;
    }
    case Kind::Float: {
        float f;
        if (!in.number(f)) return false;
        v.number = f;
        return true;
    }
    }
    return false;
}

// Writes content beside target and renames it over target (through links).
bool replaceWith(const std::string& target, const std::string& content) {
    return replaceFile(target, [&](std::FILE* f) {
        return content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
    });
}

}  // namespace

std::string makeRelativePath(const std::string& path, const std::string& folder) {
    const std::vector<std::string> p = components(path);
    const std::vector<std::string> f = components(folder);
    std::size_t shared = 0;
    while (shared < p.size() && shared < f.size() && p[shared] == f[shared]) ++shared;
    std::string out;
    auto append = [&out](const std::string& part) {
        if (!out.empty()) out += '\\';
        out += part;
    };
    for (std::size_t i = shared; i < f.size(); ++i) append("..");
    for (std::size_t i = shared; i < p.size(); ++i) append(p[i]);
    return out;
}

std::string resolveRelativePath(const std::string& text, const std::string& folder) {
    std::vector<std::string> q = components(folder);
    for (std::string& part : components(text)) {
        if (part == "..") {
            if (!q.empty()) q.pop_back();
        } else {
            q.push_back(std::move(part));
        }
    }
    const bool absolute = !folder.empty() && folder[0] == '/';
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (i > 0) out += '/';
        out += q[i];
    }
    return out;
}

namespace {
// The value a path is written as, seen from folder; false when no project
// line can carry it: a line break would end it early, and a reader takes no
// more than 1023 characters.
bool pathValue(const std::string& path, const std::string& folder, std::string& value) {
    if (path.empty() || path[0] == '\n') {
        value = kNoPath;
        return true;
    }
    if (path.find_first_of("\r\n") != std::string::npos) return false;
    value = makeRelativePath(absolutePath(path), absolutePath(folder));
    return value.size() <= kPathMax;
}
}  // namespace

bool projectCanHoldPaths(const ProjectRecord& record, const std::string& folder) {
    std::string value;
    return pathValue(record.sourcePath, folder, value) && pathValue(record.mattePath, folder, value) &&
           pathValue(record.texturePath, folder, value);
}

bool projectCanHoldPaths(const ProjectRecord& record) { return projectCanHoldPaths(record, record.projectFolder); }

bool writeProjectKeys(std::ostream& out, const EditDocument& doc, const ProjectRecord& record) {
    if (!out) return false;
    for (int key = 0; key < kProjectKeyCount; ++key) {
        out << kProjectKeys[std::size_t(key)] << ' ';
        switch (kindOf(key)) {
        case Kind::Path: {
            const std::string& path = *pathMember(record, key);
            // A line break would end the value early and read back as lines of their own.
            std::string value;
            if (!pathValue(path, record.projectFolder, value)) return false;
            out << value;
            break;
        }
        case Kind::Bool: out << (*boolMember(doc, key) ? 1 : 0); break;
        case Kind::Int: out << *intMember(doc, key); break;
        case Kind::Mode: out << (doc.TX_MODE == 1 ? 0 : 1); break;
        case Kind::Tone:
        case Kind::Float: out << *floatMember(doc, key); break;
        case Kind::Seed: out << doc.brdfModel.LIGHT_SEED; break;
        }
        out << "\r\n";
    }
    return bool(out);
}

ProjectParameter::Type projectParameterType(const std::string& key) {
    const int k = findKey(key);
    if (k < 0) return ProjectParameter::Type::None;
    switch (kindOf(k)) {
    case Kind::Bool: return ProjectParameter::Type::Bool;
    case Kind::Int: case Kind::Mode: return ProjectParameter::Type::Int;
    case Kind::Tone: case Kind::Float: return ProjectParameter::Type::Float;
    default: return ProjectParameter::Type::None;
    }
}

ProjectParameter projectParameter(EditDocument& doc, const std::string& key) {
    ProjectParameter p;
    p.type = projectParameterType(key);
    const int k = findKey(key);
    switch (p.type) {
    case ProjectParameter::Type::Bool: p.flag = boolMember(doc, k); break;
    case ProjectParameter::Type::Int: p.integer = intMember(doc, k); break;
    case ProjectParameter::Type::Float: p.number = floatMember(doc, k); break;
    default: break;
    }
    return p;
}

ProjectValues parseProjectKeys(std::istream& in, const std::string& folder, bool* overLimit) {
    ProjectValues values;
    BodyReader reader(in);
    bool tooLong = false;
    std::string token;
    while (reader.token(token)) {
        const int key = findKey(token);
        if (key < 0) continue;  // whatever follows an unknown key is skipped token by token
        ProjectValue v = values[std::size_t(key)];
        if (!readValue(reader, key, folder, v, tooLong)) break;
        v.present = true;
        values[std::size_t(key)] = std::move(v);
    }
    if (overLimit) *overLimit = tooLong;
    return values;
}

void applyProjectValues(const ProjectValues& values, EditDocument& doc, ProjectRecord& record) {
    for (int key = 0; key < kProjectKeyCount; ++key) {
        const ProjectValue& v = values[std::size_t(key)];
        if (!v.present) continue;
        switch (kindOf(key)) {
        case Kind::Path: *pathMember(record, key) = v.path; break;
        case Kind::Bool: *boolMember(doc, key) = v.flag; break;
        case Kind::Int:
        case Kind::Mode: *intMember(doc, key) = v.integer; break;
        case Kind::Tone:
        case Kind::Float: *floatMember(doc, key) = v.number; break;
        case Kind::Seed: doc.brdfModel.LIGHT_SEED = v.seed; break;
        }
    }
}

bool readProjectKeys(std::istream& in, EditDocument& doc, ProjectRecord& record) {
    applyProjectValues(parseProjectKeys(in, record.projectFolder), doc, record);
    return true;
}

bool saveProject(const EditDocument& doc, ProjectRecord& record, const std::string& newPath) {
    const std::string target = newPath.empty() ? record.projectFile : absolutePath(newPath);
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }

    // Relative paths are written against the new folder; the record goes
    // back if the file cannot be written.
    const std::string oldFile = record.projectFile;
    const std::string oldFolder = record.projectFolder;
    if (!newPath.empty()) record.setProjectFile(target);

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "KOV PROJ\r\n";
    bool ok = writeProjectKeys(text, doc, record);
    if (!ok) errno = EINVAL;  // a value no project line can carry
    ok = ok && replaceWith(target, text.str());
    if (!ok) {
        record.projectFile = oldFile;
        record.projectFolder = oldFolder;
    }
    return ok;
}

bool openProject(EditDocument& doc, ProjectRecord& record, const std::string& path, ProjectValues* values) {
    // A folder opens as a stream here but can never be read.
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.imbue(std::locale::classic());
    record.setProjectFile(absolutePath(path));
    // Read through bounded buffers: a file of endless lines (/dev/zero) is
    // refused after a few bytes.
    std::string first;
    bool tooLong = false;
    if (!readBoundedLine(in, kFirstLineMax, first, tooLong) || tooLong || first != "KOV PROJ") return false;
    const ProjectValues read = parseProjectKeys(in, record.projectFolder, &tooLong);
    if (tooLong) return false;
    applyProjectValues(read, doc, record);
    if (values) *values = read;
    return true;
}
