#include "io/project_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "core/edit_document.h"

const std::array<const char*, kProjectKeyCount> kProjectKeys = {
    "SRCIMG",        "ALPHAIMG",    "TM_A",        "TM_LW",       "DO_GROSS",    "GROSS_ALPHA",
    "GROSS_BETA",    "IS_GROSS",    "USE_HIS",     "USR_DEF_LMIN", "DO_HL",      "HL_LMIN",
    "DO_INPAINT",    "G_VALUE",     "DO_RETEX",    "SCALAR_S",    "SCALAR_F",    "SCALAR_TEX",
    "TEX_SIZE",      "COLOR_R",     "COLOR_G",     "COLOR_B",     "BLACK_GLASS", "PRE_HL",
    "TX_MODE",       "DO_DEPTH",    "DEPTH_RESPONSE", "DEPTH_VARS", "DEPTH_VARL", "DEPTH_RESHAPE",
    "DO_BRDF",       "BRDF_RHOD",   "BRDF_RHOS",   "BRDF_RMS",    "BRDF_GAIN_R", "BRDF_GAIN_G",
    "BRDF_GAIN_B",   "USE_GROSS",   "DEPTH_EXACT",
};

namespace {

// Positions in kProjectKeys.
enum Key {
    SRCIMG, ALPHAIMG, TM_A, TM_LW, DO_GROSS, GROSS_ALPHA, GROSS_BETA, IS_GROSS, USE_HIS, USR_DEF_LMIN,
    DO_HL, HL_LMIN, DO_INPAINT, G_VALUE, DO_RETEX, SCALAR_S, SCALAR_F, SCALAR_TEX, TEX_SIZE, COLOR_R,
    COLOR_G, COLOR_B, BLACK_GLASS, PRE_HL, TX_MODE, DO_DEPTH, DEPTH_RESPONSE, DEPTH_VARS, DEPTH_VARL,
    DEPTH_RESHAPE, DO_BRDF, BRDF_RHOD, BRDF_RHOS, BRDF_RMS, BRDF_GAIN_R, BRDF_GAIN_G, BRDF_GAIN_B,
    USE_GROSS, DEPTH_EXACT,
};
static_assert(DEPTH_EXACT + 1 == kProjectKeyCount);

enum class Kind { Path, Discarded, Bool, Int, Float, Mode };

Kind kindOf(int key) {
    switch (key) {
    case SRCIMG: case ALPHAIMG: return Kind::Path;
    case TM_A: case TM_LW: return Kind::Discarded;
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
    return key == SRCIMG ? &r.sourcePath : &r.mattePath;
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

// Reads one value of the key's kind into v; false when it does not read.
bool readValue(std::istream& in, int key, const std::string& folder, ProjectValue& v) {
    switch (kindOf(key)) {
    case Kind::Path: {
        if (in.get() == std::char_traits<char>::eof()) return false;
        std::string text;
        if (!std::getline(in, text)) return false;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        v.path = resolveRelativePath(text, folder);
        return true;
    }
    case Kind::Discarded: {
        float ignored;
        return bool(in >> ignored);
    }
    case Kind::Bool: {
        bool b;
        if (!(in >> b)) return false;
        v.flag = b;
        return true;
    }
    case Kind::Int: {
        std::int32_t i;
        if (!(in >> i)) return false;
        v.integer = i;
        return true;
    }
    case Kind::Mode: {
        // The file says whether External Texture is chosen.
        std::int32_t i;
        if (!(in >> i)) return false;
        v.integer = i == 0 ? 1 : 0;
        return true;
    }
    case Kind::Float: {
        float f;
        if (!(in >> f)) return false;
        v.number = f;
        return true;
    }
    }
    return false;
}

// Writes content to a fresh file next to target and renames it over target.
bool replaceFile(const std::string& target, const std::string& content) {
    static unsigned counter = 0;
    // A short name of its own in the target's folder: a target whose name is
    // already as long as names may be still gets a temporary.
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + ".velmora-" + std::to_string(long(::getpid())) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    const char* p = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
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
bool canHoldPath(const std::string& path) {
    return path.empty() || path[0] == '\n' || path.find_first_of("\r\n") == std::string::npos;
}
}  // namespace

bool projectCanHoldPaths(const ProjectRecord& record) {
    return canHoldPath(record.sourcePath) && canHoldPath(record.mattePath);
}

bool writeProjectKeys(std::ostream& out, const EditDocument& doc, const ProjectRecord& record) {
    if (!out) return false;
    for (int key = 0; key < kProjectKeyCount; ++key) {
        out << kProjectKeys[std::size_t(key)] << ' ';
        switch (kindOf(key)) {
        case Kind::Path: {
            const std::string& path = *pathMember(record, key);
            // A line break would end the value early and read back as lines of their own.
            if (!canHoldPath(path)) return false;
            if (path.empty() || path[0] == '\n')
                out << "N/A";
            else
                out << makeRelativePath(absolutePath(path), absolutePath(record.projectFolder));
            break;
        }
        case Kind::Discarded: out << 0; break;
        case Kind::Bool: out << (*boolMember(doc, key) ? 1 : 0); break;
        case Kind::Int: out << *intMember(doc, key); break;
        case Kind::Mode: out << (doc.TX_MODE == 1 ? 0 : 1); break;
        case Kind::Float: out << *floatMember(doc, key); break;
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
    case Kind::Float: return ProjectParameter::Type::Float;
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

ProjectValues parseProjectKeys(std::istream& in, const std::string& folder) {
    ProjectValues values;
    std::string token;
    while (in >> token) {
        const int key = findKey(token);
        if (key < 0) continue;  // whatever follows an unknown key is skipped token by token
        ProjectValue v = values[std::size_t(key)];
        if (!readValue(in, key, folder, v)) break;
        v.present = true;
        values[std::size_t(key)] = std::move(v);
    }
    return values;
}

void applyProjectValues(const ProjectValues& values, EditDocument& doc, ProjectRecord& record) {
    for (int key = 0; key < kProjectKeyCount; ++key) {
        const ProjectValue& v = values[std::size_t(key)];
        if (!v.present) continue;
        switch (kindOf(key)) {
        case Kind::Path: *pathMember(record, key) = v.path; break;
        case Kind::Discarded: break;
        case Kind::Bool: *boolMember(doc, key) = v.flag; break;
        case Kind::Int:
        case Kind::Mode: *intMember(doc, key) = v.integer; break;
        case Kind::Float: *floatMember(doc, key) = v.number; break;
        }
    }
}

bool readProjectKeys(std::istream& in, EditDocument& doc, ProjectRecord& record) {
    applyProjectValues(parseProjectKeys(in, record.projectFolder), doc, record);
    return true;
}

bool saveProject(const EditDocument& doc, ProjectRecord& record, const std::string& newPath) {
    const std::string target = newPath.empty() ? record.projectFile : absolutePath(newPath);
    if (target.empty()) return false;

    // Relative paths are written against the new folder; the record goes
    // back if the file cannot be written.
    const std::string oldFile = record.projectFile;
    const std::string oldFolder = record.projectFolder;
    if (!newPath.empty()) record.setProjectFile(target);

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "KOV PROJ\r\n";
    const bool ok = writeProjectKeys(text, doc, record) && replaceFile(target, text.str());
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
    std::string first;
    if (!std::getline(in, first)) return false;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (first != "KOV PROJ") return false;
    const ProjectValues read = parseProjectKeys(in, record.projectFolder);
    applyProjectValues(read, doc, record);
    if (values) *values = read;
    return true;
}
