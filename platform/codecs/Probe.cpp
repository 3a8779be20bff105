/*
 * Finds an image's dimensions by running the matching decoder under a monitor that ends it early.
 * The leading bytes choose the decoder, the monitor records the size, and the caller's outputs are
 * filled from it. Unmatched signatures yield false.
 */
#include "platform/codecs/ByteSource.h"
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"

namespace codecs {

namespace {

// Stops the decode where its bitmap is made, keeping its size.
class SizeProbe final : public DecodeMonitor {
public:
    Status Started(const gfx::Bitmap& bitmap, bool) override
    {
        width = bitmap.Width();
        height = bitmap.Height();
        return codecs::Cancelled();
    }
    void Progress(double, int) override {}
    bool Cancelled() const override { return true; }

    int width = 0;
    int height = 0;
};

} // namespace

bool ProbeImageSize(const std::string& path, int& width, int& height)
{
    std::string reason;
    std::unique_ptr<FileSource> in = FileSource::Open(path, &reason);
    if (!in)
        return false;
    std::uint8_t head[16] = {};
    const std::size_t n = in->Read(head, sizeof head);
    // The signature read moved the position; the decoder needs the file from its first byte.
    if (!in->Seek(0))
        return false;
    Status (*decode)(ByteSource&, DecodedImage&) = IsBmpSignature(head, n) ? DecodeBmp
        : IsPngSignature(head, n)                                          ? DecodePng
        : IsJpegSignature(head, n)                                         ? DecodeJpeg
        : IsGifSignature(head, n)                                          ? DecodeGif
                                                                           : nullptr;
    if (!decode)
        return false;
    SizeProbe probe;
    const MonitorScope scope(&probe);
    DecodedImage unused;
    // The status is ignored, since a successful probe also ends as cancelled.
    decode(*in, unused);
    width = probe.width;
    height = probe.height;
    // Both are still 0 if decoding failed before Started, so false can follow overwritten outputs.
    return width > 0 && height > 0;
}

} // namespace codecs
