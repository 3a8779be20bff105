#include "platform/codecs/PngBands.h"

#include "platform/pixels/RowReader.h"

#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace codecs {
namespace {

static_assert(std::endian::native == std::endian::little);

std::atomic<int> g_bandCount{0};
std::atomic<int> g_threadLimit{0};

// Below this many bytes of filtered rows the threads would gain too little to pay for their
// start; libpng's stream also shrinks the window of a small image.
constexpr std::size_t kSmallImageBytes = std::size_t(1) << 20;
// Each band filters the 32 KB before it once more to prime its window and ends in a flush, so
// bands of a quarter to four MB keep that extra work small.
constexpr std::size_t kMinBandBytes = std::size_t(256) << 10;
constexpr std::size_t kMaxBandBytes = std::size_t(1) << 20;
// Bands taken ahead of the last one written hold about their size in deflated bytes and
// deflate's state (a photo's rows deflate to well under half); together they stay under this,
// whatever the number of threads.
constexpr std::size_t kInFlightBytes = std::size_t(16) << 20;
constexpr std::size_t kIdatBytes = std::size_t(256) << 10;
// libpng's settings when none are set: the default level, and Z_FILTERED where rows are filtered.
constexpr int kLevel = 6;
constexpr int kMemLevel = 8;

enum class RowForm { Indexed, Bgr, Bgrx, Bgra, Widened };

enum Filter { None, Sub, Up, Average, Paeth, FilterCount };

struct Layout {
    const gfx::Bitmap* bmp = nullptr;
    RowForm form = RowForm::Indexed;
    std::size_t rowBytes = 0; // unfiltered, without the filter byte
    std::size_t pixelBytes = 1;
    bool tried[FilterCount] = {};
    bool adaptive = false;
    int strategy = Z_DEFAULT_STRATEGY;
};

// libpng's rule: palette and sub-byte images unfiltered, all five otherwise, less those that
// a single row or a single column makes the same as another.
Layout LayoutFor(const gfx::Bitmap& bmp, bool rgba)
{
    Layout l;
    l.bmp = &bmp;
    const int bpp = bmp.BitsPerPixel();
    const std::size_t width = std::size_t(bmp.Width());
    if (bpp <= 8) {
        l.form = RowForm::Indexed;
        l.rowBytes = (width * unsigned(bpp) + 7) / 8;
        l.tried[None] = true;
    } else {
        l.form = bpp == 16 ? RowForm::Widened : bpp == 24 ? RowForm::Bgr : rgba ? RowForm::Bgra : RowForm::Bgrx;
        l.pixelBytes = l.form == RowForm::Bgra ? 4 : 3;
        l.rowBytes = width * l.pixelBytes;
        for (bool& t : l.tried)
            t = true;
        if (bmp.Height() == 1)
            l.tried[Up] = l.tried[Average] = l.tried[Paeth] = false;
        if (bmp.Width() == 1)
            l.tried[Sub] = l.tried[Average] = l.tried[Paeth] = false;
    }
    int count = 0;
    for (const bool t : l.tried)
        count += t;
    l.adaptive = count > 1;
    l.strategy = l.tried[None] && count == 1 ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    return l;
}

// Row y as PNG holds it: RGB order, no padding channel.
void MakeRow(const Layout& l, int y, std::uint8_t* out, std::uint32_t* widened)
{
    const gfx::Bitmap& bmp = *l.bmp;
    const std::uint8_t* src = bmp.Row(y);
    const int width = bmp.Width();
    switch (l.form) {
    case RowForm::Indexed:
        std::memcpy(out, src, l.rowBytes);
        return;
    case RowForm::Bgr:
        for (int x = 0; x < width; ++x, src += 3, out += 3) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
        return;
    case RowForm::Widened:
        gfx::ReadRowBgra(bmp, y, 0, width, widened);
        src = reinterpret_cast<const std::uint8_t*>(widened);
        [[fallthrough]];
    case RowForm::Bgrx:
        for (int x = 0; x < width; ++x, src += 4, out += 3) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
        return;
    case RowForm::Bgra:
        for (int x = 0; x < width; ++x, src += 4, out += 4) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
            out[3] = src[3];
        }
        return;
    }
}

// libpng's measure of a filtered row: bytes read as signed, their magnitudes summed.
inline std::size_t Cost(unsigned v)
{
    return v < 128 ? v : 256 - v;
}

inline unsigned PaethPredictor(int a, int b, int c)
{
    const int p = b - c;
    const int q = a - c;
    const int pa = p < 0 ? -p : p;
    const int pb = q < 0 ? -q : q;
    const int pc = p + q < 0 ? -(p + q) : p + q;
    return unsigned(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <Filter f>
inline unsigned Predict(unsigned a, unsigned b, unsigned c)
{
    if constexpr (f == Sub)
        return a;
    else if constexpr (f == Up)
        return b;
    else if constexpr (f == Average)
        return (a + b) >> 1;
    else if constexpr (f == Paeth)
        return PaethPredictor(int(a), int(b), int(c));
    else
        return 0;
}

// Fills out (filter byte, then the row) with filter f applied and returns its cost, stopping
// early once the cost passes `beat`, when the row can no longer be chosen. The first pixel has
// no left neighbours; the rest go in runs of 64 bytes between checks.
template <Filter f, std::size_t bpp>
std::size_t Apply(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                  std::size_t beat)
{
    out[0] = std::uint8_t(f);
    std::uint8_t* d = out + 1;
    std::size_t sum = 0;
    std::size_t i = 0;
    for (; i < bpp && i < n; ++i) {
        const unsigned v = (cur[i] - Predict<f>(0, prev[i], 0)) & 0xFF;
        d[i] = std::uint8_t(v);
        sum += Cost(v);
    }
    while (i < n && sum <= beat) {
        const std::size_t end = std::min(n, i + 64);
        for (; i < end; ++i) {
            const unsigned v = (cur[i] - Predict<f>(cur[i - bpp], prev[i], prev[i - bpp])) & 0xFF;
            d[i] = std::uint8_t(v);
            sum += Cost(v);
        }
    }
    return sum;
}

using ApplyFn = std::size_t (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

template <std::size_t bpp>
constexpr ApplyFn kApply[FilterCount] = {nullptr, Apply<Sub, bpp>, Apply<Up, bpp>, Apply<Average, bpp>,
                                         Apply<Paeth, bpp>};

// Per-thread row buffers: rows[None] and spare hold the current and previous unfiltered
// rows behind their filter byte; the others take each trial filter.
struct RowBuffers {
    std::vector<std::uint8_t> rows[FilterCount];
    std::vector<std::uint8_t> spare;
    std::vector<std::uint32_t> widened;
    explicit RowBuffers(const Layout& l)
    {
        for (int f = 0; f < FilterCount; ++f)
            if (f == None || l.tried[f])
                rows[f].assign(l.rowBytes + 1, 0);
        if (l.adaptive)
            spare.assign(l.rowBytes + 1, 0);
        if (l.form == RowForm::Widened)
            widened.assign(std::size_t(l.bmp->Width()), 0);
    }
};

// The row in buffers.rows[None] filtered as libpng would: each allowed filter in turn, the
// first with the strictly lowest cost kept. prev is the row above, zero above the first.
const std::uint8_t* FilterRow(const Layout& l, RowBuffers& r, const std::uint8_t* prev)
{
    std::uint8_t* none = r.rows[None].data();
    none[0] = None;
    if (!l.adaptive)
        return none;
    const std::uint8_t* cur = none + 1;
    const std::size_t n = l.rowBytes;
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i)
        best += Cost(cur[i]);
    const std::uint8_t* chosen = none;
    const ApplyFn* apply = l.pixelBytes == 4 ? kApply<4> : kApply<3>;
    for (int f = Sub; f < FilterCount; ++f) {
        if (!l.tried[f])
            continue;
        const std::size_t cost = apply[f](cur, prev, n, r.rows[f].data(), best);
        if (cost < best) {
            best = cost;
            chosen = r.rows[f].data();
        }
    }
    return chosen;
}

struct Band {
    int y0 = 0;
    int y1 = 0;
    std::vector<std::uint8_t> bytes;
    uLong adler = 1;
    std::size_t length = 0; // filtered bytes in
    enum State { Waiting, Running, Done, Failed } state = Waiting;
};

bool Pump(z_stream& z, std::vector<std::uint8_t>& out, std::size_t& used, int flush)
{
    do {
        if (used == out.size())
            out.resize(out.size() + std::max<std::size_t>(out.size() / 2, std::size_t(64) << 10));
        z.next_out = out.data() + used;
        z.avail_out = uInt(std::min<std::size_t>(out.size() - used, std::size_t(1) << 30));
        const int r = deflate(&z, flush);
        used = std::size_t(z.next_out - out.data());
        // No progress with room to spare cannot come right by calling again.
        if (r == Z_STREAM_ERROR || (r == Z_BUF_ERROR && z.avail_out != 0))
            return false;
        if (r == Z_STREAM_END)
            return true;
    } while (z.avail_out == 0 || (flush == Z_FINISH));
    return true;
}

struct Deflater {
    z_stream z{};
    bool open = false;
    ~Deflater()
    {
        if (open)
            deflateEnd(&z);
    }
};

// One band as raw deflate: all but the last end in a sync flush, so the next band's blocks
// start on a byte boundary. The window starts with the last 32 KB of filtered rows before the
// band, as it would in one stream, so a band start costs next to nothing in size; those rows
// are filtered again here rather than waited for.
bool DeflateBand(const Layout& l, Band& band, bool last)
{
    try {
        RowBuffers r(l);
        const std::size_t rowLength = l.rowBytes + 1;
        constexpr std::size_t kWindow = 32768;
        const int primeRows = int(std::min<std::size_t>((kWindow + rowLength - 1) / rowLength, std::size_t(band.y0)));
        const int first = band.y0 - primeRows;
        std::uint8_t* prev = r.spare.empty() ? nullptr : r.spare.data();
        if (prev && first > 0)
            MakeRow(l, first - 1, prev + 1, r.widened.data());
        auto filterRow = [&](int y) {
            MakeRow(l, y, r.rows[None].data() + 1, r.widened.data());
            return FilterRow(l, r, prev ? prev + 1 : nullptr);
        };
        auto advance = [&] {
            if (prev)
                std::swap(r.rows[None], r.spare), prev = r.spare.data();
        };

        Deflater d;
        if (deflateInit2(&d.z, kLevel, Z_DEFLATED, -15, kMemLevel, l.strategy) != Z_OK)
            return false;
        d.open = true;
        if (primeRows > 0) {
            std::vector<std::uint8_t> window;
            window.reserve(std::size_t(primeRows) * rowLength);
            for (int y = first; y < band.y0; ++y) {
                const std::uint8_t* row = filterRow(y);
                window.insert(window.end(), row, row + rowLength);
                advance();
            }
            const std::size_t keep = std::min(window.size(), kWindow);
            if (deflateSetDictionary(&d.z, window.data() + window.size() - keep, uInt(keep)) != Z_OK)
                return false;
        }

        band.bytes.clear();
        band.bytes.resize(std::max<std::size_t>(std::size_t(band.y1 - band.y0) * rowLength / 4, 4096));
        std::size_t used = 0;
        uLong adler = adler32(0L, Z_NULL, 0);
        for (int y = band.y0; y < band.y1; ++y) {
            const std::uint8_t* row = filterRow(y);
            adler = adler32_z(adler, row, rowLength);
            d.z.next_in = const_cast<Bytef*>(row);
            // CheckBitmapSize keeps a row far below 4 GB.
            d.z.avail_in = uInt(rowLength);
            const int flush = y + 1 < band.y1 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            if (!Pump(d.z, band.bytes, used, flush))
                return false;
            advance();
        }
        band.bytes.resize(used);
        band.bytes.shrink_to_fit();
        band.adler = adler;
        band.length = std::size_t(band.y1 - band.y0) * rowLength;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The zlib stream cut into IDAT chunks of one size, whatever the bands' lengths.
class IdatWriter {
public:
    explicit IdatWriter(ByteSink& out) : out_(out) { pending_.reserve(kIdatBytes); }

    bool Add(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            if (pending_.empty() && n >= kIdatBytes) {
                if (!Chunk("IDAT", p, kIdatBytes, nullptr, 0))
                    return false;
                p += kIdatBytes;
                n -= kIdatBytes;
                continue;
            }
            const std::size_t take = std::min(n, kIdatBytes - pending_.size());
            pending_.insert(pending_.end(), p, p + take);
            p += take;
            n -= take;
            if (pending_.size() == kIdatBytes) {
                if (!Chunk("IDAT", pending_.data(), pending_.size(), nullptr, 0))
                    return false;
                pending_.clear();
            }
        }
        return true;
    }

    bool Finish()
    {
        if (!pending_.empty() && !Chunk("IDAT", pending_.data(), pending_.size(), nullptr, 0))
            return false;
        return Chunk("IEND", nullptr, 0, nullptr, 0);
    }

private:
    bool Chunk(const char* type, const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn)
    {
        std::uint8_t head[8];
        PutBe32(head, std::uint32_t(an + bn));
        std::memcpy(head + 4, type, 4);
        // A null buffer would restart the checksum rather than add nothing to it.
        uLong crc = crc32(0L, head + 4, 4);
        if (an > 0)
            crc = crc32_z(crc, a, an);
        if (bn > 0)
            crc = crc32_z(crc, b, bn);
        std::uint8_t tail[4];
        PutBe32(tail, std::uint32_t(crc));
        return out_.Write(head, sizeof head) && (an == 0 || out_.Write(a, an)) && (bn == 0 || out_.Write(b, bn)) &&
            out_.Write(tail, sizeof tail);
    }

    ByteSink& out_;
    std::vector<std::uint8_t> pending_;
};

// What the caller and the pool's threads share. Bands are taken in order and written in order
// by the caller; no more than `window` are taken ahead of the last written, so the compressed
// bands waiting in memory stay few. A pool thread that starts after the save has ended finds
// `stop` and touches nothing else.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Band> bands;
    const Layout* layout = nullptr;
    int next = 0;
    int written = 0;
    int running = 0;
    int window = 1;
    bool stop = false;

    bool MayTake() const { return next < int(bands.size()) && next - written < window; }

    // Called with the lock held; returns with it held.
    void Compress(std::unique_lock<std::mutex>& lock, int b)
    {
        bands[std::size_t(b)].state = Band::Running;
        const bool last = b + 1 == int(bands.size());
        lock.unlock();
        const bool ok = DeflateBand(*layout, bands[std::size_t(b)], last);
        lock.lock();
        bands[std::size_t(b)].state = ok ? Band::Done : Band::Failed;
        changed.notify_all();
    }
};

void Help(const std::shared_ptr<Shared>& s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] { return s->stop || s->next >= int(s->bands.size()) || s->MayTake(); });
        if (s->stop || !s->MayTake())
            return;
        const int b = s->next++;
        ++s->running;
        s->Compress(lock, b);
        --s->running;
        s->changed.notify_all();
    }
}

std::vector<Band> SplitRows(int height, int count)
{
    std::vector<Band> bands(static_cast<std::size_t>(count));
    for (int b = 0; b < count; ++b) {
        bands[std::size_t(b)].y0 = int(std::int64_t(height) * b / count);
        bands[std::size_t(b)].y1 = int(std::int64_t(height) * (b + 1) / count);
    }
    return bands;
}

int Workers(int bands)
{
    const int limit = g_threadLimit.load();
    const int pool = QThreadPool::globalInstance()->maxThreadCount();
    return std::max(1, std::min(bands, limit > 0 ? limit : pool));
}

// Writes the stream's bands as they come, the caller compressing too whenever the next band to
// write is not done yet.
Status RunBands(const std::shared_ptr<Shared>& s, int workers, ByteSink& out)
{
    try {
        for (int i = 1; i < workers; ++i)
            if (!QThreadPool::globalInstance()->tryStart([s] { Help(s); }))
                break;
    } catch (const std::bad_alloc&) {
        // The caller takes the bands of a helper that could not be started.
    }

    IdatWriter idat(out);
    // CMF and FLG for a 32 KB window at the default level, as libpng writes them.
    static const std::uint8_t kZlibHeader[2] = {0x78, 0x9C};
    bool wrote = idat.Add(kZlibHeader, sizeof kZlibHeader);
    uLong adler = adler32(0L, Z_NULL, 0);
    Status status = Status::Ok();
    const int count = int(s->bands.size());
    std::unique_lock<std::mutex> lock(s->mutex);
    while (wrote && s->written < count) {
        Band& band = s->bands[std::size_t(s->written)];
        if (band.state == Band::Failed) {
            status = Status::Fail(StatusCode::NoMemory, "out of memory");
            break;
        }
        if (band.state == Band::Done) {
            std::vector<std::uint8_t> bytes = std::move(band.bytes);
            lock.unlock();
            wrote = idat.Add(bytes.data(), bytes.size());
            adler = adler32_combine(adler, band.adler, z_off_t(band.length));
            bytes = {};
            lock.lock();
            ++s->written;
            s->changed.notify_all();
        } else if (s->MayTake()) {
            s->Compress(lock, s->next++);
        } else {
            s->changed.wait(lock);
        }
    }
    s->stop = true;
    s->changed.notify_all();
    s->changed.wait(lock, [&] { return s->running == 0; });
    lock.unlock();
    if (!status)
        return status;
    std::uint8_t trailer[4];
    PutBe32(trailer, std::uint32_t(adler));
    if (!wrote || !idat.Add(trailer, sizeof trailer) || !idat.Finish())
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    return Status::Ok();
}

} // namespace

int PngBandsFor(const gfx::Bitmap& bmp)
{
    const int forced = g_bandCount.load();
    if (forced < 0)
        return 0;
    const int height = bmp.Height();
    if (forced > 0)
        return std::min(forced, height);
    const Layout l = LayoutFor(bmp, false);
    const std::size_t total = std::size_t(height) * (l.rowBytes + 1);
    if (total < kSmallImageBytes)
        return 0;
    // Sixty-four bands unless that makes them too small or too large: enough for the threads to
    // share out evenly, and chosen without them, so every machine writes the same bytes.
    const std::size_t bandBytes = std::clamp(total / 64, kMinBandBytes, kMaxBandBytes);
    const std::size_t bands = (total + bandBytes - 1) / bandBytes;
    return int(std::clamp<std::size_t>(bands, 1, std::size_t(height)));
}

Status WritePngBands(const gfx::Bitmap& bmp, bool rgba, int bands, ByteSink& out)
{
    try {
        const Layout layout = LayoutFor(bmp, rgba);
        auto shared = std::make_shared<Shared>();
        shared->bands = SplitRows(bmp.Height(), std::clamp(bands, 1, bmp.Height()));
        shared->layout = &layout;
        const int workers = Workers(int(shared->bands.size()));
        const std::size_t bandBytes =
            std::size_t(bmp.Height()) * (layout.rowBytes + 1) / shared->bands.size() + 1;
        shared->window = int(std::clamp<std::size_t>(kInFlightBytes / bandBytes, 2, std::size_t(2 * workers)));
        return RunBands(shared, workers, out);
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }
}

void SetPngBandCount(int bands)
{
    g_bandCount = std::max(-1, bands);
}

void SetPngThreadLimit(int threads)
{
    g_threadLimit = std::max(0, threads);
}

} // namespace codecs
