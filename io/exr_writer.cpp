/*
 * Writes a colour or grey float picture as a ZIP-compressed OpenEXR file. Both public functions go
 * through one template, which refuses an empty picture and then does its work in a callback given
 * to writeFileSafely. Inside it the library writes through FileStream to the callback's FILE,
 * taking the pixels from a buffer refilled for each strip of lines. An exception must not leave
 * the callback: its text is kept in libraryError and becomes the error once writeFileSafely has
 * returned.
 */
#include "io/exr_writer.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <Iex.h>
#include <half.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "io/safe_file.h"

namespace {

// Lets the library write to a FILE it did not open. The FILE is borrowed and not closed here.
// Failures are thrown, which is how the library expects a stream to report them.
class FileStream : public Imf::OStream {
public:
    explicit FileStream(std::FILE* f) : Imf::OStream("result"), f_(f) {}
    void write(const char c[], int n) override {
        // The sign is tested first because a negative n would turn into a huge size_t. A short
        // write, as on a full disk, counts as failure.
        if (n < 0 || std::fwrite(c, 1, std::size_t(n), f_) != std::size_t(n)) throw Iex::IoExc("write failed");
    }
    // The library notes where each block starts and later seeks back to fill in the offset table
    // near the start of the file, so the output must be seekable.
    std::uint64_t tellp() override {
        const off_t at = ftello(f_);
        if (at < 0) throw Iex::IoExc("the output cannot seek");
        return std::uint64_t(at);
    }
    void seekp(std::uint64_t pos) override {
        if (fseeko(f_, off_t(pos), SEEK_SET) != 0) throw Iex::IoExc("the output cannot seek");
    }

private:
    std::FILE* f_;
};

// The largest finite half. Without the clamp, 70000 would become infinity; with it, 65504 is
// stored.
constexpr float kHalfMax = 65504.0f;

// Rows are handed to the library a strip at a time, clamped for half.
template <int Channels, typename Pixel>
bool writeStrips(const Image<Pixel>& picture, ExrSamples samples, const std::string& path, std::string& error) {
    if (picture.empty() || !picture.pixels()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    std::string libraryError;
    const bool ok = writeFileSafely(
        path,
        [&](std::FILE* out) {
            try {
                const Imf::PixelType type = samples == ExrSamples::Half ? Imf::HALF : Imf::FLOAT;
                Imf::Header header(picture.width, picture.height);
                header.compression() = Imf::ZIP_COMPRESSION;
                static const char* const kColour[3] = {"B", "G", "R"};  // element order of a pixel
                for (int c = 0; c < Channels; ++c)
                    header.channels().insert(Channels == 1 ? "Y" : kColour[c], Imf::Channel(type));
                // The stream is declared before the file so that it is destroyed after it: the
                // library's file object still writes its offset table through the stream while
                // being destroyed.
                FileStream stream(out);
                Imf::OutputFile file(stream, header, 1);
                constexpr std::int32_t kStrip = 16;  // the lines of one ZIP block
                const std::size_t w = std::size_t(picture.width);
                // The library converts nothing on output: half samples are made here.
                std::vector<float> strip(w * kStrip * Channels);
                std::vector<Imath::half> halves(samples == ExrSamples::Half ? strip.size() : 0);
                for (std::int32_t y = 0; y < picture.height; y += kStrip) {
                    // The last strip may be shorter: a height of 40 gives strips of 16, 16 and 8
                    // lines.
                    const std::int32_t rows = std::min(kStrip, picture.height - y);
                    const float* src = reinterpret_cast<const float*>(picture.pixels() + std::size_t(y) * w);
                    const std::size_t n = std::size_t(rows) * w * Channels;
                    if (samples == ExrSamples::Half)
                        for (std::size_t i = 0; i < n; ++i) halves[i] = Imath::half(std::min(src[i], kHalfMax));
                    else
                        std::copy(src, src + n, strip.begin());
                    const Imath::Box2i box(Imath::V2i(0, y), Imath::V2i(picture.width - 1, y + rows - 1));
                    const std::size_t size = samples == ExrSamples::Half ? sizeof(Imath::half) : sizeof(float);
                    // Byte steps between neighbouring samples of one channel, across and down.
                    // Three half channels at width 100 give xs = 6 and ys = 600.
                    const std::size_t xs = size * Channels, ys = xs * w;
                    Imf::FrameBuffer fb;
                    for (int c = 0; c < Channels; ++c) {
                        const void* base = samples == ExrSamples::Half ? static_cast<const void*>(halves.data() + c)
                                                                       : static_cast<const void*>(strip.data() + c);
                        // Make takes the address of the box's first sample and shifts it by the
                        // box's origin, so line y is found at the start of the buffer and one
                        // buffer serves every strip. The box's upper corner is inclusive, hence
                        // the - 1 above.
                        fb.insert(Channels == 1 ? "Y" : kColour[c], Imf::Slice::Make(type, base, box, xs, ys));
                    }
                    file.setFrameBuffer(fb);
                    // Continues from the line after the last one written, so the strips must come
                    // in order from the top, each with its own frame buffer set first.
                    file.writePixels(rows);
                }
            } catch (const std::exception& e) {
                libraryError = e.what();
                return false;
            }
            return true;
        },
        error);
    // If no exception was caught in the callback, error stays as writeFileSafely left it.
    if (!ok && !libraryError.empty()) error = "cannot write " + path + ": " + libraryError;
    return ok;
}

}  // namespace

bool writeExr(const ColorImage& picture, ExrSamples samples, const std::string& path, std::string& error) {
    // writeStrips reads the pixels as one run of floats; padding in ColorF would shift the samples
    // after it.
    static_assert(sizeof(ColorF) == 3 * sizeof(float));
    return writeStrips<3>(picture, samples, path, error);
}

bool writeExr(const GrayImage& picture, ExrSamples samples, const std::string& path, std::string& error) {
    return writeStrips<1>(picture, samples, path, error);
}
