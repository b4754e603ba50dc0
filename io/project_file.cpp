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
#include <string_view>
#include <vector>

#include "core/edit_document.h"
#include "io/project_parameters.h"
#include "io/safe_replace.h"

const std::array<const char*, kProjectKeyCount> kProjectKeys = [] {
    std::array<const char*, kProjectKeyCount> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = parameterTable()[k].key;
    return keys;
}();

namespace {

using Kind = ParameterKind;

// The value of a path key whose record path is empty.
const char* const kNoPath = "N/A";

const ParameterEntry& entryAt(int key) { return parameterTable()[std::size_t(key)]; }

// The document is only read through the table's accessors here.
EditDocument& readOnly(const EditDocument& doc) { return const_cast<EditDocument&>(doc); }

int findKey(const std::string& token) { return parameterIndex(token); }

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
    const ParameterEntry& e = entryAt(key);
    switch (e.kind) {
    case Kind::Path: {
        std::string text;
        if (!in.pathLine(text, tooLong) || tooLong) return false;
        // "N/A" names no texture; the picture paths resolve it like any
        // other, and their loads then fail.
        v.path = std::string_view(e.key) == "TEXIMG" && text == kNoPath ? std::string() : resolveRelativePath(text, folder);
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
        v.number = std::isfinite(f) && f > 0.0f ? f : e.fallback;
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
        const ParameterEntry& e = entryAt(key);
        out << e.key << ' ';
        switch (e.kind) {
        case Kind::Path: {
            const std::string& path = *e.path(const_cast<ProjectRecord&>(record));
            // A line break would end the value early and read back as lines of their own.
            std::string value;
            if (!pathValue(path, record.projectFolder, value)) return false;
            out << value;
            break;
        }
        case Kind::Bool: out << (*e.flag(readOnly(doc)) ? 1 : 0); break;
        case Kind::Int: out << *e.integer(readOnly(doc)); break;
        case Kind::Mode: out << (*e.integer(readOnly(doc)) == 1 ? 0 : 1); break;
        case Kind::Tone:
        case Kind::Float: out << *e.number(readOnly(doc)); break;
        case Kind::Seed: out << *e.seed(readOnly(doc)); break;
        }
        out << "\r\n";
    }
    return bool(out);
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
        const ParameterEntry& e = entryAt(key);
        switch (e.kind) {
        case Kind::Path: *e.path(record) = v.path; break;
        case Kind::Bool: *e.flag(doc) = v.flag; break;
        case Kind::Int:
        case Kind::Mode: *e.integer(doc) = v.integer; break;
        case Kind::Tone:
        case Kind::Float: *e.number(doc) = v.number; break;
        case Kind::Seed: *e.seed(doc) = v.seed; break;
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
