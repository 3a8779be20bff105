#pragma once

#include "platform/pixels/Bitmap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace codecs {

// The planes of a YCbCr JPEG whose two chroma components share one sampling, halved or not in
// each direction against luma: 4:4:4, 4:2:2 and 4:2:0.
struct YccLayout {
    int width = 0;
    int height = 0;
    int hShift = 0;       // 1: chroma at half width
    int vShift = 0;       // 1: chroma at half height
    int lumaStride = 0;   // samples in a row of each plane as the library writes them: whole blocks
    int chromaStride = 0;
    int chromaWidth = 0;  // the chroma samples that belong to the image
    int chromaHeight = 0;
    int mcuRows = 0;      // image rows the library hands out per read
    int orientation = 1;  // EXIF's: the bitmap takes the rows turned upright
};

// B, G, R of `width` pixels from a luma row and the chroma rows nearest to and next nearest to
// it ([Cb, Cr][near, far]; the same row twice without vertical halving). Bit for bit what
// libjpeg gives with its default decode: triangle ("fancy") upsampling, then its fixed-point
// YCbCr to RGB. sums and wide are scratch of chromaWidth entries each.
void YccRowToBgr(const YccLayout& l, const std::uint8_t* luma, const std::uint8_t* const chroma[2][2],
                 std::uint8_t* bgr, std::uint16_t* sums, std::uint16_t* wide[2]);

// Takes the planes a raw-data decode reads, a few rows of blocks at a time, and turns each band
// of rows into the bitmap's BGR rows on the pool, placed upright where the file says so, while
// the caller goes on decoding: upsampling, colour conversion and the turn leave the decoding
// thread. A band's neighbouring chroma rows are copied into its slot, so a slot is only ever
// read by its own band's job.
class YccBands {
public:
    YccBands() = default;
    YccBands(const YccBands&) = delete;
    YccBands& operator=(const YccBands&) = delete;
    // Waits for every job started, whatever happened to the decode.
    ~YccBands();

    // False when the buffers cannot be had; nothing is then started.
    bool Start(const YccLayout& layout, gfx::Bitmap& bitmap);
    // Row pointers for the next read, one array per plane, as jpeg_read_raw_data takes them.
    // May wait for a job to free its slot.
    std::uint8_t*** NextPlanes();
    // The read into NextPlanes' rows is done.
    void PlanesRead();
    // Rows of the image finished from the top (in the file's order); called by the decoding
    // thread.
    int RowsDone();
    int Orientation() const { return l_.orientation; }
    // Turns what is left of the first `rows` rows into pixels and waits for every job.
    void Finish(int rows);

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> luma;
        std::unique_ptr<std::uint8_t[]> chroma[2]; // above row, the band's rows, below row
        std::uint8_t* lumaRows[32];
        std::uint8_t* chromaRows[2][32];
        std::uint8_t** planes[3];
        std::unique_ptr<std::uint16_t[]> sums;    // the job's scratch
        std::unique_ptr<std::uint16_t[]> wide[2]; // chroma widened, a pair of samples each
        std::unique_ptr<std::uint8_t[]> turned;   // the band's pixels before they are turned
        std::unique_ptr<std::uint8_t*[]> turnedRows;
        bool busy = false;
    };

    Slot& SlotOf(int band) { return slots_[std::size_t(band) % kSlots]; }
    std::uint8_t* ChromaRow(Slot& s, int c, int row) const; // row -1: above; bandChromaRows_: below
    void Dispatch(int band);
    void Convert(Slot& s, int band, int rows);

    static constexpr std::size_t kSlots = 4;
    YccLayout l_;
    gfx::Bitmap* bitmap_ = nullptr;
    int bandRows_ = 0;
    int bandChromaRows_ = 0;
    int bands_ = 0;
    int limit_ = 0;       // rows to be made; less than the height when the file ran out
    int current_ = 0;     // the band being read
    int rowsInBand_ = 0;
    int nextUndone_ = 0;  // the first band not known to be finished
    Slot slots_[kSlots];
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::mutex mutex_;
    std::condition_variable freed_;
    int inFlight_ = 0;
};

} // namespace codecs
