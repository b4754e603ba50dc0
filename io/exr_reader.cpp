#include "io/exr_reader.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "core/parallel.h"
#include "io/float_picture.h"

namespace {

// The library reads through this, so the file opened once by the caller is
// the one read, and a stream that cannot seek fails cleanly.
class FileStream : public Imf::IStream {
public:
    explicit FileStream(std::FILE* f) : Imf::IStream("picture"), f_(f) {}
    bool read(char c[], int n) override {
        if (n < 0 || std::fread(c, 1, std::size_t(n), f_) != std::size_t(n))
            throw Iex::InputExc("the file ends early");
        return true;
    }
    std::uint64_t tellg() override {
        const off_t at = ftello(f_);
        if (at < 0) throw Iex::InputExc("the file cannot be read at random");
        return std::uint64_t(at);
    }
    void seekg(std::uint64_t pos) override {
        if (pos > std::uint64_t(INT64_MAX) || fseeko(f_, off_t(pos), SEEK_SET) != 0)
            throw Iex::InputExc("the file cannot be read at random");
    }
    void clear() override { std::clearerr(f_); }

private:
    std::FILE* f_;
};

// What the first header says about sizes, read by hand before the library
// sees the file, so that no size in it turns into an allocation unchecked.
struct HeaderSizes {
    std::int64_t dataMinX = 0, dataMinY = 0, dataMaxX = -1, dataMaxY = -1;
    std::int64_t dispMinX = 0, dispMinY = 0, dispMaxX = -1, dispMaxY = -1;
    bool haveData = false, haveDisplay = false, haveChannels = false;
    std::uint64_t bytesPerPixel = 0;
    bool colourSubsampled = false;
    bool hasRgb = false, hasLuminance = false, hasChroma = false;
    int compression = 0;
    bool tiled = false, deep = false;
    std::uint32_t tileX = 0, tileY = 0;
};

std::int32_t i32(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                        (std::uint32_t(p[3]) << 24));
}

bool readCString(std::FILE* f, std::string& s, std::size_t longest) {
    s.clear();
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c == 0) return true;
        if (s.size() >= longest) return false;
        s += char(c);
    }
}

// The library reads a value of these types at its own length whatever size
// the attribute gives, so a size that differs would have it read the rest of
// the header from another place than this scan does.
int fixedValueSize(const std::string& type) {
    static const std::pair<const char*, int> sizes[] = {
        {"box2i", 16}, {"box2f", 16}, {"box2d", 32}, {"chromaticities", 32}, {"compression", 1},
        {"deepImageState", 1}, {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36}, {"m33d", 72}, {"m44f", 64},
        {"m44d", 128}, {"rational", 8}, {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},
        {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}};
    for (const auto& [name, size] : sizes)
        if (type == name) return size;
    return -1;
}

// One header's attributes, up to the empty name that ends it.
bool scanAttributes(std::FILE* f, std::int64_t fileBytes, std::size_t longest, HeaderSizes& h, std::string& error) {
    std::string name, type;
    for (;;) {
        if (!readCString(f, name, longest)) {
            error = "the OpenEXR header is damaged";
            return false;
        }
        if (name.empty()) break;
        std::uint8_t sizeBytes[4];
        if (!readCString(f, type, longest) || std::fread(sizeBytes, 1, 4, f) != 4) {
            error = "the OpenEXR header is damaged";
            return false;
        }
        const std::int32_t size = i32(sizeBytes);
        const off_t at = ftello(f);
        if (size < 0 || (fileBytes >= 0 && at >= 0 && std::int64_t(at) + size > fileBytes)) {
            error = "an OpenEXR header attribute is larger than the file";
            return false;
        }
        const int fixed = fixedValueSize(type);
        if (fixed >= 0 && size != fixed) {
            error = "the OpenEXR attribute \"" + name + "\" has the wrong size";
            return false;
        }
        std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
        if (size > 0 && std::fread(value.data(), 1, value.size(), f) != value.size()) {
            error = "the OpenEXR header is cut short";
            return false;
        }
        const std::uint8_t* v = value.data();
        if ((name == "dataWindow" || name == "displayWindow") && type == "box2i" && size == 16) {
            const bool data = name == "dataWindow";
            (data ? h.dataMinX : h.dispMinX) = i32(v);
            (data ? h.dataMinY : h.dispMinY) = i32(v + 4);
            (data ? h.dataMaxX : h.dispMaxX) = i32(v + 8);
            (data ? h.dataMaxY : h.dispMaxY) = i32(v + 12);
            (data ? h.haveData : h.haveDisplay) = true;
        } else if (type == "chlist") {
            // The library parses a list under any name, so each is checked;
            // only the picture's own list is counted.
            const bool ours = name == "channels";
            HeaderSizes ignored;
            HeaderSizes& c = ours ? h : ignored;
            c.haveChannels = true;
            std::size_t i = 0;
            while (i < value.size() && value[i] != 0) {
                std::size_t end = i;
                while (end < value.size() && value[end] != 0) ++end;
                if (end + 17 > value.size()) {
                    error = "the OpenEXR channel list is damaged";
                    return false;
                }
                const std::string channel(reinterpret_cast<const char*>(v + i), end - i);
                const std::int32_t pixelType = i32(v + end + 1);
                const std::int32_t xs = i32(v + end + 9), ys = i32(v + end + 13);
                if (pixelType < 0 || pixelType > 2 || xs < 1 || ys < 1) {
                    error = "the OpenEXR channel list is damaged";
                    return false;
                }
                c.bytesPerPixel += pixelType == 1 ? 2 : 4;
                const bool colour = channel == "R" || channel == "G" || channel == "B";
                if (colour) c.hasRgb = true;
                if (channel == "Y") c.hasLuminance = true;
                if (channel == "RY" || channel == "BY") c.hasChroma = true;
                if (colour && (xs != 1 || ys != 1)) c.colourSubsampled = true;
                i = end + 17;
            }
            // The library reads channels up to the empty name, not up to the size.
            if (i + 1 != value.size()) {
                error = "the OpenEXR channel list is damaged";
                return false;
            }
        } else if (type == "stringvector") {
            // The library sizes each string from its own count before reading it.
            std::size_t i = 0;
            while (i < value.size()) {
                const std::int64_t n = i + 4 <= value.size() ? i32(v + i) : -1;
                if (n < 0 || std::uint64_t(n) > value.size() - i - 4) {
                    error = "the OpenEXR attribute \"" + name + "\" is damaged";
                    return false;
                }
                i += 4 + std::size_t(n);
            }
        } else if (name == "compression" && type == "compression" && size == 1) {
            h.compression = v[0];
        } else if (name == "tiles" && type == "tiledesc" && size == 9) {
            h.tileX = std::uint32_t(i32(v));
            h.tileY = std::uint32_t(i32(v + 4));
            h.tiled = true;  // a part of a multi-part file says so here only
        } else if (type == "preview" && size >= 8) {
            // The library sizes a preview from these two numbers before reading it.
            const std::uint64_t pw = std::uint32_t(i32(v)), ph = std::uint32_t(i32(v + 4));
            if (pw * ph * 4 > std::uint64_t(size) - 8) {
                error = "the OpenEXR preview is larger than its attribute";
                return false;
            }
        } else if (name == "type" && (type == "string") &&
                   (std::string(value.begin(), value.end()).rfind("deep", 0) == 0)) {
            h.deep = true;
        }
    }
    return true;
}

bool checkPartSizes(const HeaderSizes& h, std::int64_t fileBytes, std::string& error);

// The first part's sizes go to `h`; the headers of the other parts of a
// multi-part file are read by the library too, so each is held to the same
// checks of its sizes.
bool scanHeader(std::FILE* f, std::int64_t fileBytes, HeaderSizes& h, std::string& error) {
    std::uint8_t start[8];
    if (std::fread(start, 1, 8, f) != 8) {
        error = "the OpenEXR header is cut short";
        return false;
    }
    const std::uint32_t flags = std::uint32_t(start[5]) | (std::uint32_t(start[6]) << 8) | (std::uint32_t(start[7]) << 16);
    h.tiled = flags & 0x2;
    h.deep = flags & 0x8;
    const bool multiPart = flags & 0x10;
    const std::size_t longest = (flags & 0x4) ? 255 : 31;
    if (!scanAttributes(f, fileBytes, longest, h, error)) return false;
    if (!multiPart) return true;
    for (int part = 1;; ++part) {
        const int c = std::fgetc(f);
        if (c == EOF) {
            error = "the OpenEXR header is cut short";
            return false;
        }
        if (c == 0) return true;  // the empty header after the last part
        if (part >= 1024 || std::ungetc(c, f) == EOF) {
            error = "the OpenEXR file has too many parts";
            return false;
        }
        HeaderSizes other;
        if (!scanAttributes(f, fileBytes, longest, other, error) || !checkPartSizes(other, fileBytes, error))
            return false;
    }
}

// The library decodes the chunks of a strip on its own thread pool, as many
// threads as the pixel loops may use; each chunk decodes alike whatever the
// number, so the picture does not depend on it.
int decodeThreads() {
    const int threads = std::max(1, threadLimit());
    if (Imf::globalThreadCount() != threads) Imf::setGlobalThreadCount(threads);
    return threads;
}

// Lines per chunk of each compression, for the count of chunk offsets.
std::int64_t linesPerChunk(int compression) {
    switch (compression) {
        case 0: case 1: case 2: return 1;   // none, RLE, ZIPS
        case 3: case 5: return 16;          // ZIP, PXR24
        case 4: case 6: case 7: case 8: return 32;  // PIZ, B44, B44A, DWAA
        case 9: return 256;                 // DWAB
        default: return 1;
    }
}

bool checkPartSizes(const HeaderSizes& h, std::int64_t fileBytes, std::string& error) {
    if (h.deep) {
        error = "deep OpenEXR pictures are not read";
        return false;
    }
    if (!h.haveData || !h.haveDisplay || !h.haveChannels) {
        error = "the OpenEXR header lacks its windows or channels";
        return false;
    }
    const std::int64_t dispW = h.dispMaxX - h.dispMinX + 1, dispH = h.dispMaxY - h.dispMinY + 1;
    const std::int64_t dataW = h.dataMaxX - h.dataMinX + 1, dataH = h.dataMaxY - h.dataMinY + 1;
    if (!pictureSizeAllowed(dispW, dispH) || !pictureSizeAllowed(dataW, dataH)) {
        error = "the OpenEXR picture size " + std::to_string(dispW) + " x " + std::to_string(dispH) +
                " (data " + std::to_string(dataW) + " x " + std::to_string(dataH) + ") is not one this program takes";
        return false;
    }
    std::int64_t chunks = 0;
    if (h.tiled) {
        if (h.tileX == 0 || h.tileY == 0 || std::uint64_t(h.tileX) * h.tileY > (std::uint64_t(1) << 24)) {
            error = "the OpenEXR tile size is not one this program takes";
            return false;
        }
        chunks = ((dataW + h.tileX - 1) / h.tileX) * ((dataH + h.tileY - 1) / h.tileY);
    } else {
        chunks = (dataH + linesPerChunk(h.compression) - 1) / linesPerChunk(h.compression);
    }
    const std::uint64_t raw = std::uint64_t(dataW) * std::uint64_t(dataH) * h.bytesPerPixel;
    // The display window beyond the data window is black and costs the file
    // nothing, yet it is allocated: it is held to what the file could expand to.
    if (!compressedSizePlausible(std::uint64_t(dispW) * std::uint64_t(dispH) * h.bytesPerPixel, fileBytes)) {
        error = "the OpenEXR display window is far larger than the file's pixels";
        return false;
    }
    const bool plausible = h.compression == 0 ? (fileBytes < 0 || raw <= std::uint64_t(fileBytes))
                                              : compressedSizePlausible(raw, fileBytes);
    if (!plausible || (fileBytes >= 0 && std::uint64_t(chunks) * 8 > std::uint64_t(fileBytes))) {
        error = "the OpenEXR file holds fewer pixels than its size says";
        return false;
    }
    return true;
}

bool checkSizes(const HeaderSizes& h, std::int64_t fileBytes, std::string& error) {
    if (!checkPartSizes(h, fileBytes, error)) return false;
    if (!h.hasRgb && !h.hasLuminance) {
        error = "the OpenEXR picture has no R, G, B or Y channel";
        return false;
    }
    if (h.hasRgb && h.colourSubsampled) {
        error = "subsampled R, G, B channels are not read";
        return false;
    }
    return true;
}

constexpr std::int32_t kStripRows = 256;  // several chunks of every compression, decoded in parallel

std::int64_t stripRows(const HeaderSizes& h) { return std::min<std::int64_t>(kStripRows, h.dataMaxY - h.dataMinY + 1); }

// Copies data-window rows [y0, y0 + rows) of bgr (3 floats a pixel) into the
// display-window picture.
void placeRows(const float* bgr, std::int64_t y0, std::int64_t rows, const HeaderSizes& h, ColorImage& out) {
    const std::int64_t dataW = h.dataMaxX - h.dataMinX + 1;
    const std::int64_t x0 = std::max(h.dataMinX, h.dispMinX), x1 = std::min(h.dataMaxX, h.dispMaxX);
    if (x0 > x1) return;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t y = y0 + r;
        if (y < h.dispMinY || y > h.dispMaxY) continue;
        ColorF* dst = out.pixels() + std::size_t(y - h.dispMinY) * std::size_t(out.width) + std::size_t(x0 - h.dispMinX);
        const float* src = bgr + (std::size_t(r) * std::size_t(dataW) + std::size_t(x0 - h.dataMinX)) * 3;
        std::memcpy(static_cast<void*>(dst), src, std::size_t(x1 - x0 + 1) * sizeof(ColorF));
    }
}

// R, G and B, or a lone Y as grey, at the file's own precision.
void readRgbChannels(Imf::IStream& stream, const HeaderSizes& h, ColorImage& out) {
    const bool grey = !h.hasRgb;
    Imf::InputFile file(stream, decodeThreads());
    const std::int64_t dataW = h.dataMaxX - h.dataMinX + 1;
    std::vector<float> strip(std::size_t(dataW) * std::size_t(stripRows(h)) * 3);
    const std::size_t xs = 3 * sizeof(float), ys = xs * std::size_t(dataW);
    for (std::int64_t y = h.dataMinY; y <= h.dataMaxY; y += kStripRows) {
        const std::int64_t rows = std::min<std::int64_t>(kStripRows, h.dataMaxY - y + 1);
        const Imath::Box2i box(Imath::V2i(int(h.dataMinX), int(y)), Imath::V2i(int(h.dataMaxX), int(y + rows - 1)));
        Imf::FrameBuffer fb;
        // Pixels keep blue first; a channel the file lacks reads as 0.
        fb.insert(grey ? "Y" : "B", Imf::Slice::Make(Imf::FLOAT, strip.data(), box, xs, ys));
        if (!grey) {
            fb.insert("G", Imf::Slice::Make(Imf::FLOAT, strip.data() + 1, box, xs, ys));
            fb.insert("R", Imf::Slice::Make(Imf::FLOAT, strip.data() + 2, box, xs, ys));
        }
        file.setFrameBuffer(fb);
        file.readPixels(int(y), int(y + rows - 1));
        if (grey)
            for (std::size_t i = 0; i < std::size_t(rows * dataW); ++i) strip[3 * i + 1] = strip[3 * i + 2] = strip[3 * i];
        placeRows(strip.data(), y, rows, h, out);
    }
}

void readLuminanceChroma(Imf::IStream& stream, const HeaderSizes& h, ColorImage& out) {
    Imf::RgbaInputFile file(stream, decodeThreads());
    const std::int64_t dataW = h.dataMaxX - h.dataMinX + 1;
    std::vector<Imf::Rgba> strip(std::size_t(dataW) * std::size_t(stripRows(h)));
    std::vector<float> bgr(strip.size() * 3);
    for (std::int64_t y = h.dataMinY; y <= h.dataMaxY; y += kStripRows) {
        const std::int64_t rows = std::min<std::int64_t>(kStripRows, h.dataMaxY - y + 1);
        // The library wants the address of pixel (0, 0), which lies outside
        // the strip; it is formed as a number so no pointer leaves the array.
        const std::intptr_t origin = std::intptr_t(strip.data()) -
                                     std::intptr_t((h.dataMinX + y * dataW) * std::int64_t(sizeof(Imf::Rgba)));
        file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, std::size_t(dataW));
        file.readPixels(int(y), int(y + rows - 1));
        for (std::size_t i = 0; i < std::size_t(rows * dataW); ++i) {
            bgr[3 * i] = float(strip[i].b);
            bgr[3 * i + 1] = float(strip[i].g);
            bgr[3 * i + 2] = float(strip[i].r);
        }
        placeRows(bgr.data(), y, rows, h, out);
    }
}

}  // namespace

bool readExr(std::FILE* f, ColorImage& out, std::string& error) {
    const std::int64_t fileBytes = bytesLeft(f);
    HeaderSizes h;
    if (!scanHeader(f, fileBytes, h, error) || !checkSizes(h, fileBytes, error)) return false;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        error = "the OpenEXR file cannot be read at random";
        return false;
    }
    try {
        out.resize(std::int32_t(h.dispMaxX - h.dispMinX + 1), std::int32_t(h.dispMaxY - h.dispMinY + 1));
        FileStream stream(f);
        if (h.hasRgb || !h.hasChroma)
            readRgbChannels(stream, h, out);
        else
            readLuminanceChroma(stream, h, out);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the picture";
        return false;
    } catch (const std::exception& e) {
        error = std::string("the OpenEXR library refused the file: ") + e.what();
        // One line: the library's texts may hold line breaks.
        std::replace(error.begin(), error.end(), '\n', ' ');
        return false;
    }
    return true;
}
