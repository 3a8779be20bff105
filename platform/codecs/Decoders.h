#pragma once

#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Metadata.h"
#include "platform/codecs/Status.h"
#include "platform/pixels/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace codecs {

// What a decoder hands back: the bitmap in its held form, and whether the
// fourth byte of each 32-bit pixel is straight alpha.
struct DecodedImage {
    gfx::BitmapHandle bitmap;
    bool hasAlpha = false;
    Metadata metadata;
};

// Each decoder reads the whole of one image from the source. On failure the
// output stays empty and the status, named with the decoder's format, says
// why. None of them throws.
Status DecodeBmp(ByteSource& in, DecodedImage& out);
Status DecodePng(ByteSource& in, DecodedImage& out);
Status DecodeJpeg(ByteSource& in, DecodedImage& out);
Status DecodeGif(ByteSource& in, DecodedImage& out);
// The first page of a TIFF.
Status DecodeTiff(ByteSource& in, DecodedImage& out);
// The largest entry of an icon or cursor file, by pixel count, then depth.
Status DecodeIco(ByteSource& in, DecodedImage& out);
// Lossy, lossless, with alpha; of an animation, the first frame.
Status DecodeWebp(ByteSource& in, DecodedImage& out);
Status DecodeAvif(ByteSource& in, DecodedImage& out);
Status DecodeHeif(ByteSource& in, DecodedImage& out);
// A bare codestream or the boxed file; of an animation, the first frame.
Status DecodeJxl(ByteSource& in, DecodedImage& out);
// Camera raw files (CR2, CR3, NEF, ARW, DNG, RAF, ORF, RW2, ...) developed by LibRaw: camera
// white balance, sRGB, 8 bits a channel; never the embedded preview.
Status DecodeRaw(ByteSource& in, DecodedImage& out);

bool IsBmpSignature(const std::uint8_t* head, std::size_t n);
bool IsPngSignature(const std::uint8_t* head, std::size_t n);
bool IsJpegSignature(const std::uint8_t* head, std::size_t n);
bool IsGifSignature(const std::uint8_t* head, std::size_t n);
bool IsTiffSignature(const std::uint8_t* head, std::size_t n);
// ICO (00 00 01 00) and CUR (00 00 02 00).
bool IsIcoSignature(const std::uint8_t* head, std::size_t n);
bool IsWebpSignature(const std::uint8_t* head, std::size_t n);
// ISO-BMFF files tell their kind by the ftyp box's major brand, within the first 12 bytes.
bool IsAvifSignature(const std::uint8_t* head, std::size_t n);
bool IsHeifSignature(const std::uint8_t* head, std::size_t n);
bool IsJxlSignature(const std::uint8_t* head, std::size_t n);
// The raw formats with a signature of their own: CR3, RAF, ORF and RW2. The others are TIFF
// inside and known by their extension (the camera raw row of Formats.h).
bool IsRawSignature(const std::uint8_t* head, std::size_t n);

// A refusal of Bitmap's as every decoder words it. The reason is a literal, so a
// decoder inside a library's error callback may keep just the pointer.
struct BitmapFailure {
    StatusCode code;
    const char* reason;
    Status ToStatus() const { return Status::Fail(code, reason); }
};
// refusal is not None.
BitmapFailure FailureFor(gfx::BitmapRefusal refusal);

// The bitmap a decoder fills, refused as FailureFor words it.
Status NewBitmap(int width, int height, int bitsPerPixel, gfx::BitmapHandle& out);

} // namespace codecs
