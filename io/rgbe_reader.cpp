#include "io/rgbe_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/parallel.h"

namespace {

// Header lines are read through a buffer of this size, so a longer line
// arrives as several lines.
constexpr int kLineSize = 128;
constexpr std::int32_t kMinRunLengthWidth = 8;
constexpr std::int32_t kMaxRunLengthWidth = 0x7fff;

thread_local RgbeFailure lastFailure;

void badFormat(const char* what) {
    lastFailure = {RgbeFailure::Kind::BadFormat, what};
    std::fprintf(stderr, "RGBE bad file format: %s\n", what);
}
void readError() {
    lastFailure = {RgbeFailure::Kind::ReadError, nullptr};
    std::perror("RGBE read error");
}
void allocationError() {
    lastFailure = {RgbeFailure::Kind::NoMemory, nullptr};
    std::fprintf(stderr, "RGBE error: %s\n", "unable to allocate buffer space");
}

bool readLine(std::FILE* file, char* line) { return std::fgets(line, kLineSize, file) != nullptr; }

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One "%d" conversion: optional white space, sign and at least one digit.
// Out-of-range numbers saturate instead of being undefined.
bool scanInt(const char*& p, std::int32_t& value) {
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    value = std::int32_t(std::clamp<long long>(v, INT_MIN, INT_MAX));
    p = end;
    return true;
}

void skipBlanks(const char*& p) {
    while (*p != '\0' && isBlank(*p)) ++p;
}

bool expect(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// "-Y %d +X %d": the count of numbers converted, height first.
int scanSize(const char* line, std::int32_t& height, std::int32_t& width) {
    const char* p = line;
    if (!expect(p, '-') || !expect(p, 'Y')) return 0;
    skipBlanks(p);
    if (!scanInt(p, height)) return 0;
    skipBlanks(p);
    if (!expect(p, '+') || !expect(p, 'X')) return 1;
    skipBlanks(p);
    return scanInt(p, width) ? 2 : 1;
}

// "NAME=%g": true and the value when the line starts with the name and a number follows.
bool scanFloat(const char* line, const char* name, float& value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(line, name, n) != 0) return false;
    char* end = nullptr;
    const float v = std::strtof(line + n, &end);
    if (end == line + n) return false;
    value = v;
    return true;
}

// 2^(E - 136) for every exponent byte; E = 0 maps to 0 so that every
// mantissa decodes to zero without a branch.
const double* exponentScale() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        t[0] = 0.0;
        for (int e = 1; e < 256; ++e) t[std::size_t(e)] = std::ldexp(1.0, e - 136);
        return t;
    }();
    return table.data();
}

inline ColorF decodeScaled(const double* scale, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e) {
    const double f = scale[e];
    ColorF p;
    p[0] = float(double(b) * f);
    p[1] = float(double(g) * f);
    p[2] = float(double(r) * f);
    return p;
}

// The pixel bytes still to come, read from the stream in one piece so that
// decoding runs from memory.
class PixelBytes {
public:
    // Reads at most limit bytes; false only when the buffer cannot be allocated.
    bool fill(std::FILE* file, std::uint64_t limit) {
        std::size_t capacity = std::size_t(std::min<std::uint64_t>(limit, initialCapacity(file)));
        if (!grow(capacity)) return false;
        for (;;) {
            if (size_ == capacity_) {
                if (capacity_ >= limit) break;
                const int c = std::fgetc(file);
                if (c == EOF) break;
                std::ungetc(c, file);
                const std::uint64_t next = std::max<std::uint64_t>(std::uint64_t(capacity_) * 2, 1u << 16);
                if (!grow(std::size_t(std::min(limit, next)))) return false;
            }
            const std::size_t want = capacity_ - size_;
            const std::size_t got = std::fread(bytes_.get() + size_, 1, want, file);
            size_ += got;
            if (got < want) break;  // end of file or a read error
        }
        return true;
    }

    // Leaves the stream just after the bytes used, where it can seek.
    void giveBack(std::FILE* file) const {
        const std::size_t unused = size_ - pos;
        if (unused > 0 && unused <= std::size_t(LONG_MAX)) std::fseek(file, -long(unused), SEEK_CUR);
    }

    std::size_t remaining() const { return size_ - pos; }
    const std::uint8_t* here() const { return bytes_.get() + pos; }
    const std::uint8_t* data() const { return bytes_.get(); }

    std::size_t pos = 0;

private:
    // The bytes left in a seekable file, else a modest first guess.
    static std::uint64_t initialCapacity(std::FILE* file) {
        constexpr std::uint64_t kGuess = 1u << 20;
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return kGuess;
        const long end = std::ftell(file);
        if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return kGuess;
        return std::uint64_t(end - here);
    }

    bool grow(std::size_t capacity) {
        if (capacity <= capacity_ && bytes_) return true;
        std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[std::max<std::size_t>(capacity, 1)]);
        if (!bigger) return false;
        if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

bool decodeFlat(PixelBytes& in, ColorF* dst, std::int64_t count) {
    if (count <= 0) return true;
    const double* scale = exponentScale();
    const std::int64_t available = std::int64_t(in.remaining() / 4);
    const std::int64_t n = std::min(count, available);
    const std::uint8_t* bytes = in.here();
    parallelRange(n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const std::uint8_t* p = bytes + 4 * i;
            dst[i] = decodeScaled(scale, p[0], p[1], p[2], p[3]);
        }
    });
    in.pos += std::size_t(n) * 4;
    if (n < count) {
        readError();
        return false;
    }
    return true;
}

// Walks the four channel streams of one run-length scanline, checking every
// packet, and leaves the position after it.
bool skipScanline(PixelBytes& in, std::int32_t width) {
    for (int c = 0; c < 4; ++c) {
        std::int32_t room = width;
        while (room > 0) {
            if (in.remaining() < 2) {
                readError();
                return false;
            }
            const std::uint8_t* p = in.here();
            const int count = p[0];
            const int n = count > 128 ? count - 128 : count;
            if (n == 0 || n > room) {
                badFormat("bad scanline data");
                return false;
            }
            const std::size_t size = count > 128 ? 2 : std::size_t(count) + 1;
            if (in.remaining() < size) {
                readError();
                return false;
            }
            room -= n;
            in.pos += size;
        }
    }
    return true;
}

// Expands a checked run-length scanline straight into its row: the mantissas
// go in as exact floats and are scaled once the exponents arrive, which gives
// the same values as decoding each pixel from its four bytes.
void expandScanline(const std::uint8_t* p, ColorF* row, std::int32_t width, const double* scale) {
    for (int c = 0; c < 3; ++c) {
        const int element = 2 - c;  // red, green, blue stored as elements 2, 1, 0
        std::int32_t x = 0;
        while (x < width) {
            const int count = *p++;
            if (count > 128) {
                const float v = float(*p++);
                for (const std::int32_t end = x + count - 128; x < end; ++x) row[x][element] = v;
            } else {
                for (const std::int32_t end = x + count; x < end; ++x) row[x][element] = float(*p++);
            }
        }
    }
    auto apply = [&](std::int32_t x, std::uint8_t e) {
        const double f = scale[e];
        ColorF& px = row[x];
        px[0] = float(double(px[0]) * f);
        px[1] = float(double(px[1]) * f);
        px[2] = float(double(px[2]) * f);
    };
    std::int32_t x = 0;
    while (x < width) {
        const int count = *p++;
        if (count > 128) {
            const std::uint8_t e = *p++;
            for (const std::int32_t end = x + count - 128; x < end; ++x) apply(x, e);
        } else {
            for (const std::int32_t end = x + count; x < end; ++x) apply(x, *p++);
        }
    }
}

bool decodeScanlines(PixelBytes& in, ColorF* dst, std::int32_t width, std::int32_t height) {
    const double* scale = exponentScale();
    // One sequential pass finds where every run-length scanline starts and
    // checks it; the scanlines are then expanded on all cores.
    std::vector<std::size_t> starts;
    try {
        starts.reserve(std::size_t(height));
    } catch (const std::bad_alloc&) {
        allocationError();
        return false;
    }
    bool ok = true, flat = false;
    std::int32_t y = 0;
    for (; y < height; ++y) {
        if (in.remaining() < 4) {
            readError();
            ok = false;
            break;
        }
        const std::uint8_t* m = in.here();
        if (m[0] != 2 || m[1] != 2 || (m[2] & 0x80) != 0) {
            flat = true;
            break;
        }
        if ((std::int32_t(m[2]) << 8 | std::int32_t(m[3])) != width) {
            badFormat("wrong scanline width");
            ok = false;
            break;
        }
        in.pos += 4;
        const std::size_t start = in.pos;
        if (!skipScanline(in, width)) {
            ok = false;
            break;
        }
        starts.push_back(start);
    }
    const std::uint8_t* base = in.data();
    const std::size_t w = std::size_t(width);
    parallelRows(std::int32_t(starts.size()), [&](std::int32_t k) {
        expandScanline(base + starts[std::size_t(k)], dst + std::size_t(k) * w, width, scale);
    });
    if (!flat) return ok;
    // Flat data from here on: the four bytes taken for a marker are the next pixel.
    ColorF* next = dst + std::size_t(y) * w;
    const std::uint8_t* m = in.here();
    *next = decodeScaled(scale, m[0], m[1], m[2], m[3]);
    in.pos += 4;
    return decodeFlat(in, next + 1, std::int64_t(width) * (height - y) - 1);
}

}  // namespace

// Flat pixels take 4 bytes each, a run-length scanline at least its marker
// and one two-byte run packet per 127 bytes of each channel.
std::uint64_t rgbeSmallestEncoding(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
    if (width < kMinRunLengthWidth || width > kMaxRunLengthWidth) return 4 * w * h;
    const std::uint64_t packets = (w + 126) / 127;
    return h * (4 + 4 * 2 * packets);
}

// A run-length scanline takes at worst one count byte per 128 literal bytes
// of each channel, a flat one 4 bytes a pixel.
std::uint64_t rgbeLargestEncoding(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
    if (width < kMinRunLengthWidth || width > kMaxRunLengthWidth) return 4 * w * h;
    return h * (4 + 4 * (w + (w + 127) / 128));
}

RgbeFailure rgbeLastFailure() { return lastFailure; }

ColorF decodeRgbe(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t exponent) {
    return decodeScaled(exponentScale(), red, green, blue, exponent);
}

bool readRgbeHeader(std::FILE* file, std::int32_t& width, std::int32_t& height, RgbeHeaderRecord* record) {
    char line[kLineSize];
    if (!readLine(file, line)) {
        readError();
        return false;
    }
    if (line[0] != '#' || line[1] != '?') {
        badFormat("bad initial token");
        return false;
    }
    if (record) {
        *record = RgbeHeaderRecord{};
        record->valid |= RgbeHeaderRecord::kProgramType;
        std::size_t i = 0;
        for (; i + 1 < sizeof record->programType; ++i) {
            const char c = line[i + 2];
            if (c == '\0' || isBlank(c)) break;
            record->programType[i] = c;
        }
        record->programType[i] = '\0';
        if (!readLine(file, line)) {
            readError();
            return false;
        }
    }
    for (;;) {
        if (line[0] == '\0' || line[0] == '\n') {
            badFormat("no FORMAT specifier found");
            return false;
        }
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) break;
        if (record) {
            if (scanFloat(line, "GAMMA=", record->gamma))
                record->valid |= RgbeHeaderRecord::kGamma;
            else if (scanFloat(line, "EXPOSURE=", record->exposure))
                record->valid |= RgbeHeaderRecord::kExposure;
        }
        if (!readLine(file, line)) {
            readError();
            return false;
        }
    }
    do {
        if (!readLine(file, line)) {
            readError();
            return false;
        }
    } while (std::strcmp(line, "\n") != 0);
    if (!readLine(file, line)) {
        readError();
        return false;
    }
    std::int32_t h = 0, w = 0;
    const int converted = scanSize(line, h, w);
    if (converted >= 1) height = h;
    if (converted < 2) {
        badFormat("missing image size specifier");
        return false;
    }
    width = w;
    return true;
}

bool readRgbeFlat(std::FILE* file, ColorF* dst, std::int64_t count) {
    if (count <= 0) return true;
    if (std::uint64_t(count) > UINT64_MAX / 4) {
        allocationError();
        return false;
    }
    PixelBytes in;
    if (!in.fill(file, std::uint64_t(count) * 4)) {
        allocationError();
        return false;
    }
    return decodeFlat(in, dst, count);
}

bool readRgbePixels(std::FILE* file, ColorF* dst, std::int32_t width, std::int32_t height) {
    if (width < kMinRunLengthWidth || width > kMaxRunLengthWidth)
        return readRgbeFlat(file, dst, std::int64_t(width) * std::int64_t(height));
    if (height <= 0) return true;
    // The longest encoding: a marker and two bytes per channel byte.
    const std::uint64_t limit = std::uint64_t(height) * (4 + 8 * std::uint64_t(width));
    PixelBytes in;
    if (!in.fill(file, limit)) {
        allocationError();
        return false;
    }
    const bool ok = decodeScanlines(in, dst, width, height);
    in.giveBack(file);
    return ok;
}
