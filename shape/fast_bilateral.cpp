#include "shape/fast_bilateral.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "shape/depth_filter_kernels.h"

namespace {

// Response levels handled side by side: one vector of them per grid value.
constexpr int kLanes = 16;
// Each of the 255 steps between display levels is split in `split`: bins
// of that width hold the responses, and the sums are taken at centres on
// every split. A centre between two splits weighs the neighbours of a bin
// with one split's weight or the next one's, depending on where in the bin
// they lie; the reading interpolates, so its error follows the largest jump
// between neighbouring range weights, divided by the split.
struct Levels {
    int split = 1;
    int levelBins() const { return 255 * split; }
    int zeroBin() const { return levelBins(); }   // the exact zeros
    int bins() const { return levelBins() + 1; }
    // Centre levels run 0 ... levelBins() (a response of 1); one above is read.
    int top() const { return levelBins() + 1; }

    // Bin of a response, or the zero bin.
    int binOf(float v) const {
        if (!(v > 0.0f)) return zeroBin();  // also not a number: counts as 0
        const float u = float(split) * (255.0f * v);
        return u < float(levelBins()) ? int(u) : levelBins() - 1;
    }
    // Centre level of a response (the split below it) and how far above it lies.
    int centreLevel(float c, float& frac) const {
        frac = 0.0f;
        if (!(c > 0.0f)) return 0;
        const float u = float(split) * (255.0f * c);
        if (!(u < float(levelBins()))) return levelBins();
        const int level = int(u);
        frac = std::min(1.0f, u - float(level));
        return level;
    }
};

// Splits keep that error near a twentieth of a display level: none for the
// page's range weights (jumps of 0.024 at 0.1), 8 for the narrowest, where
// weights jump from 1 straight to 0.
int splitFor(const std::vector<float>& range) {
    float jump = 0.0f;
    for (std::size_t k = 0; k + 1 < range.size(); ++k) jump = std::max(jump, std::fabs(range[k] - range[k + 1]));
    int split = 1;
    while (split < 8 && float(split) < 8.0f * jump) split *= 2;
    return split;
}

// Grid cells of about sigma / 6: with first moments and cubic reading the
// grid's error then stays a small part of half a display level even where
// the range weights hardly differ and the window is a plain blur over a
// matte with holes; finer cells gain little and cost more.
constexpr double kCellsPerSigma = 6.0;
// No more cells than this, whatever the picture: bounds the grid's memory
// (about 200 bytes a cell) on huge pictures with narrow windows.
constexpr double kMostCells = 524288.0;

inline bool inMatte(const ColorB& m) { return m[2] != 0; }

// One cell's pixels of one bin: count, sum of column and row offsets from
// the cell's centre, then the same three sums weighted by the value.
struct Entry {
    std::int32_t bin;
    float m[6];
};

// One axis of the grid: cells of s pixels (the last one may be shorter),
// nodes at the cells' centres plus two more on each side, so that every
// pixel has two nodes on either side for the cubic weights.
struct Axis {
    int n = 0, s = 1, cells = 0, nodes = 0;
    // Per node: the cells its window reaches and their two weights each.
    std::vector<int> firstCell, cellCount;
    std::vector<std::size_t> weightAt;
    std::vector<float> alpha, beta;
    // Per pixel: the first of its four nodes and their weights.
    std::vector<int> stencil;
    std::vector<float> stencilWeight;
};

// Spatial weights g(d) = exp(-(d / sigma)^2 / 2) for d = 0 ... reach.
std::vector<double> spatialTaps(float sigma, int reach) {
    std::vector<double> g(std::size_t(reach) + 1);
    for (int d = 0; d <= reach; ++d) {
        const double q = double(d) / double(sigma);
        g[std::size_t(d)] = std::exp(-0.5 * q * q);
    }
    return g;
}

Axis buildAxis(int n, int s, int half, const std::vector<double>& g) {
    Axis a;
    a.n = n;
    a.s = s;
    a.cells = (n + s - 1) / s;
    a.nodes = a.cells + 4;
    const int centreOffset = (s - 1) / 2;  // s is odd: nodes sit on pixels
    a.firstCell.resize(std::size_t(a.nodes));
    a.cellCount.resize(std::size_t(a.nodes));
    a.weightAt.resize(std::size_t(a.nodes));
    for (int node = 0; node < a.nodes; ++node) {
        const long x = long(node - 2) * s + centreOffset;
        const long lo = std::max(0L, x - half), hi = std::min(long(n - 1), x + half);
        a.weightAt[std::size_t(node)] = a.alpha.size();
        if (lo > hi) {
            a.firstCell[std::size_t(node)] = 0;
            a.cellCount[std::size_t(node)] = 0;
            continue;
        }
        const int c0 = int(lo / s), c1 = int(hi / s);
        a.firstCell[std::size_t(node)] = c0;
        a.cellCount[std::size_t(node)] = c1 - c0 + 1;
        for (int c = c0; c <= c1; ++c) {
            const long p0 = long(c) * s, p1 = std::min(long(n), p0 + s) - 1;
            const double centre = 0.5 * double(p0 + p1);
            double sum0 = 0.0, sum1 = 0.0, spread = 0.0;
            for (long p = p0; p <= p1; ++p) {
                const double d = double(p) - centre;
                spread += d * d;
                if (p < lo || p > hi) continue;
                const double wgt = g[std::size_t(std::labs(p - x))];
                sum0 += wgt;
                sum1 += wgt * d;
            }
            a.alpha.push_back(float(sum0 / double(p1 - p0 + 1)));
            a.beta.push_back(spread > 0.0 ? float(sum1 / spread) : 0.0f);
        }
    }
    a.stencil.resize(std::size_t(n));
    a.stencilWeight.resize(std::size_t(n) * 4);
    for (int p = 0; p < n; ++p) {
        const int rel = p - centreOffset;  // from node 2
        const int i0 = rel >= 0 ? rel / s : -((-rel + s - 1) / s);
        const double t = double(rel - i0 * s) / double(s);
        a.stencil[std::size_t(p)] = i0 + 1;  // nodes i0 + 1 ... i0 + 4
        float* w = a.stencilWeight.data() + std::size_t(p) * 4;
        // Cubic Lagrange weights of nodes -1, 0, 1, 2 at t.
        w[0] = float(-t * (t - 1.0) * (t - 2.0) / 6.0);
        w[1] = float((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0);
        w[2] = float(-(t + 1.0) * t * (t - 2.0) / 2.0);
        w[3] = float((t + 1.0) * t * (t - 1.0) / 6.0);
    }
    return a;
}

// The sparse per-cell histograms of the whole picture.
struct CellHistograms {
    std::vector<std::vector<Entry>> rows;       // per cell row
    std::vector<std::vector<std::int32_t>> at;  // per cell row: first entry of each cell, then the end
};

VELMORA_CLONES
void histogramRow(const float* r, int w, int h, const Axis& ax, const Levels& levels, int cy,
                  std::vector<Entry>& entries, std::vector<std::int32_t>& at) {
    const int s = ax.s;
    const int y0 = cy * s, y1 = std::min(h, y0 + s);
    const float yc = 0.5f * float(y0 + y1 - 1);
    const int zeroBin = levels.zeroBin();
    std::vector<float> acc(std::size_t(levels.bins()) * 6, 0.0f);
    std::vector<std::int32_t> touched;
    std::vector<char> seen(std::size_t(levels.bins()), 0);
    at.assign(std::size_t(ax.cells) + 1, 0);
    entries.clear();
    for (int cx = 0; cx < ax.cells; ++cx) {
        at[std::size_t(cx)] = std::int32_t(entries.size());
        const int x0 = cx * s, x1 = std::min(w, x0 + s);
        const float xc = 0.5f * float(x0 + x1 - 1);
        for (int y = y0; y < y1; ++y) {
            const float* row = r + std::size_t(y) * std::size_t(w);
            const float dy = float(y) - yc;
            for (int x = x0; x < x1; ++x) {
                const float v = row[x];
                const int b = levels.binOf(v);
                if (!seen[std::size_t(b)]) {
                    seen[std::size_t(b)] = 1;
                    touched.push_back(b);
                }
                const float dx = float(x) - xc;
                float* a = acc.data() + std::size_t(b) * 6;
                const float val = b == zeroBin ? 0.0f : v;
                a[0] += 1.0f;
                a[1] += dx;
                a[2] += dy;
                a[3] += val;
                a[4] += val * dx;
                a[5] += val * dy;
            }
        }
        std::sort(touched.begin(), touched.end());
        for (std::int32_t b : touched) {
            Entry e;
            e.bin = b;
            float* a = acc.data() + std::size_t(b) * 6;
            std::memcpy(e.m, a, sizeof e.m);
            std::fill(a, a + 6, 0.0f);
            seen[std::size_t(b)] = 0;
            entries.push_back(e);
        }
        touched.clear();
    }
    at[std::size_t(ax.cells)] = std::int32_t(entries.size());
}

// Grid values of a batch of chunks of kLanes channels each: per chunk, cell
// row and node column the across pass (W0, W1, V0, V1), then per chunk and
// node the finished sums (W, V).
struct Batch {
    int chunks = 0;
    std::size_t acrossPerChunk = 0, sumsPerChunk = 0;
    std::vector<float> across;
    std::vector<float> sums;
    const float* sumsOf(int chunk) const { return sums.data() + std::size_t(chunk) * sumsPerChunk; }
};

// Bytes a batch may hold: on most pictures every chunk fits at once, so
// each pass is one hand-out of rows to the threads.
constexpr double kBatchBytes = 128.0 * 1024 * 1024;

// weights: bins x kLanes, the weight of each bin in each channel.
VELMORA_CLONES
void acrossRow(const CellHistograms& hist, const Axis& ax, const float* weights, int cy,
               std::vector<float>& mom, float* out) {
    const int cells = ax.cells;
    mom.assign(std::size_t(cells) * 6 * kLanes, 0.0f);
    const std::vector<Entry>& entries = hist.rows[std::size_t(cy)];
    const std::vector<std::int32_t>& at = hist.at[std::size_t(cy)];
    for (int c = 0; c < cells; ++c) {
        float* __restrict m = mom.data() + std::size_t(c) * 6 * kLanes;
        for (std::int32_t e = at[std::size_t(c)]; e < at[std::size_t(c) + 1]; ++e) {
            const Entry& en = entries[std::size_t(e)];
            const float* __restrict wt = weights + std::size_t(en.bin) * kLanes;
            for (int q = 0; q < 6; ++q) {
                const float v = en.m[q];
                float* __restrict mq = m + q * kLanes;
                for (int l = 0; l < kLanes; ++l) mq[l] += wt[l] * v;
            }
        }
    }
    for (int node = 0; node < ax.nodes; ++node) {
        float acc[4][kLanes] = {};
        const int c0 = ax.firstCell[std::size_t(node)], n = ax.cellCount[std::size_t(node)];
        const float* al = ax.alpha.data() + ax.weightAt[std::size_t(node)];
        const float* be = ax.beta.data() + ax.weightAt[std::size_t(node)];
        for (int k = 0; k < n; ++k) {
            const float a = al[k], b = be[k];
            const float* __restrict m = mom.data() + std::size_t(c0 + k) * 6 * kLanes;
            for (int l = 0; l < kLanes; ++l) {
                acc[0][l] += a * m[l] + b * m[kLanes + l];
                acc[1][l] += a * m[2 * kLanes + l];
                acc[2][l] += a * m[3 * kLanes + l] + b * m[4 * kLanes + l];
                acc[3][l] += a * m[5 * kLanes + l];
            }
        }
        std::memcpy(out + std::size_t(node) * 4 * kLanes, acc, sizeof acc);
    }
}

VELMORA_CLONES
void downRow(const float* across, const Axis& ax, const Axis& ay, int node, float* out) {
    const int nx = ax.nodes;
    std::fill(out, out + std::size_t(nx) * 2 * kLanes, 0.0f);
    const int c0 = ay.firstCell[std::size_t(node)], n = ay.cellCount[std::size_t(node)];
    const float* al = ay.alpha.data() + ay.weightAt[std::size_t(node)];
    const float* be = ay.beta.data() + ay.weightAt[std::size_t(node)];
    for (int k = 0; k < n; ++k) {
        const float a = al[k], b = be[k];
        const float* src = across + std::size_t(c0 + k) * std::size_t(nx) * 4 * kLanes;
        for (int i = 0; i < nx; ++i) {
            const float* __restrict p = src + std::size_t(i) * 4 * kLanes;
            float* __restrict o = out + std::size_t(i) * 2 * kLanes;
            for (int l = 0; l < kLanes; ++l) {
                o[l] += a * p[l] + b * p[kLanes + l];
                o[kLanes + l] += a * p[2 * kLanes + l] + b * p[3 * kLanes + l];
            }
        }
    }
}

// Node sums of `chunks` chunks of channels; weights holds each chunk's
// bins x kLanes table in turn.
bool batchSums(const CellHistograms& hist, const Axis& ax, const Axis& ay, const std::vector<float>& weights,
               int chunks, Batch& batch, WorkProgress* progress) {
    const int nx = ax.nodes;
    const std::size_t table = weights.size() / std::size_t(chunks);
    batch.chunks = chunks;
    batch.acrossPerChunk = std::size_t(ay.cells) * std::size_t(nx) * 4 * kLanes;
    batch.sumsPerChunk = std::size_t(ay.nodes) * std::size_t(nx) * 2 * kLanes;
    batch.across.resize(batch.acrossPerChunk * std::size_t(chunks));
    batch.sums.resize(batch.sumsPerChunk * std::size_t(chunks));
    parallelRows(chunks * ay.cells, [&](std::int32_t job) {
        if (stopRequested(progress)) return;
        const int k = job / ay.cells, cy = job % ay.cells;
        std::vector<float> mom;
        acrossRow(hist, ax, weights.data() + std::size_t(k) * table, cy, mom,
                  batch.across.data() + std::size_t(k) * batch.acrossPerChunk +
                      std::size_t(cy) * std::size_t(nx) * 4 * kLanes);
        advanceWork(progress);
    });
    if (stopRequested(progress)) return false;
    parallelRows(chunks * ay.nodes, [&](std::int32_t job) {
        if (stopRequested(progress)) return;
        const int k = job / ay.nodes, node = job % ay.nodes;
        downRow(batch.across.data() + std::size_t(k) * batch.acrossPerChunk, ax, ay, node,
                batch.sums.data() + std::size_t(k) * batch.sumsPerChunk + std::size_t(node) * std::size_t(nx) * 2 * kLanes);
        advanceWork(progress);
    });
    return !stopRequested(progress);
}

}  // namespace

int fastBilateralCellSize(float sigma, int w, int h) {
    const double largest = double(std::max(1, std::max(w, h)));
    double side = std::floor(double(sigma) / kCellsPerSigma);
    if (!(side >= 1.0)) side = 1.0;  // also not a number
    side = std::max(side, std::ceil(std::sqrt(double(w) * double(h) / kMostCells)));
    int cell = int(std::min(side, largest));
    if (cell % 2 == 0) cell = cell + 1 <= int(largest) ? cell + 1 : cell - 1;
    return std::max(1, cell);
}

double fastBilateralWork(float sigma, const std::vector<float>& rangeTable, int w, int h, std::int64_t mattePixels) {
    const int s = fastBilateralCellSize(sigma, w, h);
    const double half = std::min(depthHalfWidth(sigma), double(std::max(w, h)) + 3.0 * s);
    const double cellsX = std::ceil(double(w) / s), cellsY = std::ceil(double(h) / s);
    const double nodesX = cellsX + 4, nodesY = cellsY + 4;
    const double reachX = std::min(2.0 * half / s + 2.0, cellsX), reachY = std::min(2.0 * half / s + 2.0, cellsY);
    const double entries = cellsX * cellsY * std::min(double(s) * s, 64.0);
    const Levels levels{splitFor(rangeTable)};
    const double chunks = double((levels.top() + 1 + kLanes - 1) / kLanes + 1);
    const double perChunk = kLanes * (entries * 6.0 + cellsY * nodesX * reachX * 6.0 + nodesY * nodesX * reachY * 4.0);
    // In taps of the tap-by-tap filter (0.09 ns on one core), fitted to the
    // grid filter's one-core times at the page's defaults on 1.5 and 12 MP:
    // binning and listing a pixel costs about 75 taps, the five cubic
    // readings of a matte pixel 300, a multiply-add of the grid passes 0.25.
    return double(w) * double(h) * 75.0 + double(mattePixels) * 300.0 + 0.25 * chunks * perChunk;
}

namespace {

// The range weight that every neighbour of a bin gets from a centre exactly
// on a level: trunc(255 |v - c|) is the same for the whole bin.
float levelWeight(const std::vector<float>& range, const Levels& levels, int level, int bin) {
    if (bin == levels.zeroBin()) return 0.0f;
    const int steps = bin >= level ? bin - level : level - bin - 1;
    return range[std::size_t(std::min(steps / levels.split, 255))];
}

// Interpolation stencil of one pixel: 4 x 4 nodes from (ix, iy).
struct Stencil {
    std::size_t base;  // first node
    const float* wx;
    const float* wy;
};

inline float interpolate(const float* plane, std::size_t nodeStride, std::size_t rowStride, const Stencil& st) {
    float total = 0.0f;
    for (int b = 0; b < 4; ++b) {
        const float* row = plane + (st.base + std::size_t(b) * rowStride) * nodeStride;
        float line = 0.0f;
        for (int a = 0; a < 4; ++a) line += st.wx[a] * row[std::size_t(a) * nodeStride];
        total += st.wy[b] * line;
    }
    return total;
}

}  // namespace

bool fastBilateralFilter(const GrayImage& response, const ByteImage& matte, float sigma,
                         const std::vector<float>& rangeTable, GrayImage& out, WorkProgress* progress) {
    if (!response.sameSize(matte) || !out.sameSize(matte) || rangeTable.size() != 256) return false;
    const int w = matte.width, h = matte.height;
    if (w <= 0 || h <= 0) return true;
    const float* r = response.pixels();
    const ColorB* m = matte.pixels();
    float* f = out.pixels();

    const int s = fastBilateralCellSize(sigma, w, h);
    // Beyond the picture and the outer nodes no tap lands anyway.
    const double fullHalf = depthHalfWidth(sigma);
    const int half = int(std::min(fullHalf, double(std::max(w, h)) + 3.0 * s));
    const std::vector<double> g = spatialTaps(sigma, half + s);
    const Axis ax = buildAxis(w, s, half, g);
    const Axis ay = buildAxis(h, s, half, g);

    // Centre levels of the matte's pixels, in chunks of kLanes levels from
    // the lowest; each chunk's pixels listed together.
    const Levels levels{splitFor(rangeTable)};
    int levelLo = levels.top(), levelHi = -1;
    {
        std::vector<int> rowLo(std::size_t(h), levels.top()), rowHi(std::size_t(h), -1);
        parallelRows(h, [&](std::int32_t y) {
            const std::size_t row = std::size_t(y) * std::size_t(w);
            int lo = levels.top(), hi = -1;
            float frac;
            for (int x = 0; x < w; ++x) {
                if (!inMatte(m[row + std::size_t(x)])) continue;
                const int level = levels.centreLevel(r[row + std::size_t(x)], frac);
                lo = std::min(lo, level);
                hi = std::max(hi, level);
            }
            rowLo[std::size_t(y)] = lo;
            rowHi[std::size_t(y)] = hi;
        });
        for (int y = 0; y < h; ++y) {
            levelLo = std::min(levelLo, rowLo[std::size_t(y)]);
            levelHi = std::max(levelHi, rowHi[std::size_t(y)]);
        }
    }
    if (levelHi < 0) {  // no matte pixel
        parallelRows(h, [&](std::int32_t y) { std::fill_n(f + std::size_t(y) * std::size_t(w), w, 0.0f); });
        return true;
    }
    const int lastLevel = std::min(levels.top(), levelHi + 1);
    const int chunks = (lastLevel - levelLo + 1 + kLanes - 1) / kLanes;

    std::vector<std::uint32_t> order;  // matte pixels, chunk by chunk
    std::vector<std::size_t> chunkStart(std::size_t(chunks) + 1, 0);
    {
        std::vector<std::uint32_t> counts(std::size_t(h) * std::size_t(chunks), 0);
        parallelRows(h, [&](std::int32_t y) {
            const std::size_t row = std::size_t(y) * std::size_t(w);
            std::uint32_t* c = counts.data() + std::size_t(y) * std::size_t(chunks);
            float frac;
            for (int x = 0; x < w; ++x)
                if (inMatte(m[row + std::size_t(x)]))
                    ++c[(levels.centreLevel(r[row + std::size_t(x)], frac) - levelLo) / kLanes];
        });
        // Row y's pixels of chunk k go after every earlier row's pixels of k.
        std::vector<std::size_t> at(std::size_t(h) * std::size_t(chunks));
        std::size_t next = 0;
        for (int k = 0; k < chunks; ++k) {
            chunkStart[std::size_t(k)] = next;
            for (int y = 0; y < h; ++y) {
                at[std::size_t(y) * std::size_t(chunks) + std::size_t(k)] = next;
                next += counts[std::size_t(y) * std::size_t(chunks) + std::size_t(k)];
            }
        }
        chunkStart[std::size_t(chunks)] = next;
        order.resize(next);
        parallelRows(h, [&](std::int32_t y) {
            const std::size_t row = std::size_t(y) * std::size_t(w);
            std::size_t* a = at.data() + std::size_t(y) * std::size_t(chunks);
            float frac;
            for (int x = 0; x < w; ++x)
                if (inMatte(m[row + std::size_t(x)]))
                    order[a[(levels.centreLevel(r[row + std::size_t(x)], frac) - levelLo) / kLanes]++] =
                        std::uint32_t(row + std::size_t(x));
        });
    }

    // Matte pixels are read back in blocks of this many, each a step.
    constexpr std::size_t kSliceBlock = 16384;
    auto blocksOf = [&](int k) {
        return std::int32_t((chunkStart[std::size_t(k) + 1] - chunkStart[std::size_t(k)] + kSliceBlock - 1) / kSliceBlock);
    };
    std::int64_t sliceBlocks = 0;
    for (int k = 0; k < chunks; ++k) sliceBlocks += blocksOf(k);
    if (progress) progress->start(std::int64_t(ay.cells) + std::int64_t(chunks + 1) * (ay.cells + ay.nodes) + sliceBlocks);

    CellHistograms hist;
    hist.rows.resize(std::size_t(ay.cells));
    hist.at.resize(std::size_t(ay.cells));
    parallelRows(ay.cells, [&](std::int32_t cy) {
        if (stopRequested(progress)) return;
        histogramRow(r, w, h, ax, levels, cy, hist.rows[std::size_t(cy)], hist.at[std::size_t(cy)]);
        advanceWork(progress);
    });
    if (stopRequested(progress)) return false;

    const int nx = ax.nodes;
    const std::size_t nodeCount = std::size_t(nx) * std::size_t(ay.nodes);
    const int bins = levels.bins();
    const std::size_t table = std::size_t(bins) * kLanes;
    Batch batch;

    // The zeros' sums, one channel.
    std::vector<float> weights(table, 0.0f);
    weights[std::size_t(levels.zeroBin()) * kLanes] = 1.0f;
    if (!batchSums(hist, ax, ay, weights, 1, batch, progress)) return false;
    std::vector<float> zeros(nodeCount);
    for (std::size_t i = 0; i < nodeCount; ++i) zeros[i] = batch.sums[i * 2 * kLanes];

    // Batches of chunks from the top level down, so that the level just
    // above a batch's last one is at hand from the batch before.
    const double chunkBytes = 4.0 * double(std::size_t(ay.cells) * std::size_t(nx) * 4 * kLanes +
                                           nodeCount * 2 * kLanes);
    const int perBatch = int(std::max(1.0, std::min(double(chunks), std::floor(kBatchBytes / chunkBytes))));
    std::vector<float> above(nodeCount * 2, 0.0f);
    for (int hiChunk = chunks - 1; hiChunk >= 0; hiChunk -= perBatch) {
        const int loChunk = std::max(0, hiChunk - perBatch + 1), count = hiChunk - loChunk + 1;
        weights.assign(table * std::size_t(count), 0.0f);
        for (int c = 0; c < count; ++c) {
            const int first = levelLo + (loChunk + c) * kLanes;
            for (int bin = 0; bin < bins; ++bin)
                for (int l = 0; l < kLanes; ++l)
                    weights[std::size_t(c) * table + std::size_t(bin) * kLanes + std::size_t(l)] =
                        first + l <= lastLevel ? levelWeight(rangeTable, levels, first + l, bin) : 0.0f;
        }
        if (!batchSums(hist, ax, ay, weights, count, batch, progress)) return false;

        // Every chunk's pixels, block by block, in one hand-out.
        std::vector<std::int32_t> firstBlock(std::size_t(count) + 1, 0);
        for (int c = 0; c < count; ++c) firstBlock[std::size_t(c) + 1] = firstBlock[std::size_t(c)] + blocksOf(loChunk + c);
        parallelRows(firstBlock[std::size_t(count)], [&](std::int32_t job) {
            if (stopRequested(progress)) return;
            int c = 0;
            while (job >= firstBlock[std::size_t(c) + 1]) ++c;
            const int k = loChunk + c, first = levelLo + k * kLanes;
            const float* sums = batch.sumsOf(c);
            // The level above the chunk's last: the next chunk's first.
            const float* up = c + 1 < count ? batch.sumsOf(c + 1) : above.data();
            const std::size_t upStride = c + 1 < count ? 2 * kLanes : 2, upV = c + 1 < count ? kLanes : 1;
            const std::size_t begin = chunkStart[std::size_t(k)], end = chunkStart[std::size_t(k) + 1];
            const std::size_t lo = begin + std::size_t(job - firstBlock[std::size_t(c)]) * kSliceBlock;
            const std::size_t hi = std::min(end, lo + kSliceBlock);
            for (std::size_t n = lo; n < hi; ++n) {
                const std::size_t i = order[n];
                const int x = int(i % std::size_t(w)), y = int(i / std::size_t(w));
                const float centre = r[i];
                float frac;
                const int lane = levels.centreLevel(centre, frac) - first;
                const Stencil st{std::size_t(ay.stencil[std::size_t(y)]) * std::size_t(nx) +
                                     std::size_t(ax.stencil[std::size_t(x)]),
                                 ax.stencilWeight.data() + std::size_t(x) * 4,
                                 ay.stencilWeight.data() + std::size_t(y) * 4};
                const std::size_t stride = 2 * kLanes;
                const float w0 = interpolate(sums + lane, stride, std::size_t(nx), st);
                const float v0 = interpolate(sums + kLanes + lane, stride, std::size_t(nx), st);
                float w1 = 0.0f, v1 = 0.0f;
                if (frac > 0.0f) {
                    if (lane + 1 < kLanes) {
                        w1 = interpolate(sums + lane + 1, stride, std::size_t(nx), st);
                        v1 = interpolate(sums + kLanes + lane + 1, stride, std::size_t(nx), st);
                    } else {
                        w1 = interpolate(up, upStride, std::size_t(nx), st);
                        v1 = interpolate(up + upV, upStride, std::size_t(nx), st);
                    }
                }
                const float z = interpolate(zeros.data(), 1, std::size_t(nx), st);
                const float sumW = (1.0f - frac) * w0 + frac * w1 + rangeTable[depthRangeIndex(0.0f, centre)] * z;
                const float sumWV = (1.0f - frac) * v0 + frac * v1;
                // A weighted mean of responses: never outside [0, 1].
                const float value = sumW > 0.0f ? sumWV / sumW : centre;
                f[i] = std::min(1.0f, std::max(0.0f, value));
            }
            advanceWork(progress);
        });
        if (stopRequested(progress)) return false;
        const float* lowest = batch.sumsOf(0);
        for (std::size_t i = 0; i < nodeCount; ++i) {
            above[i * 2] = lowest[i * 2 * kLanes];
            above[i * 2 + 1] = lowest[i * 2 * kLanes + kLanes];
        }
    }
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x)
            if (!inMatte(m[row + std::size_t(x)])) f[row + std::size_t(x)] = 0.0f;
    });
    return true;
}
