#include "platform/codecs/Registry.h"

#include <cstdint>
#include <memory>

namespace codecs {

namespace {

struct SignatureDecoder {
    bool (*matches)(const std::uint8_t* head, std::size_t n);
    Status (*decode)(ByteSource& in, DecodedImage& out);
};

// The file's first bytes choose the decoder; the extension plays no part.
constexpr SignatureDecoder kOwnDecoders[] = {
    {IsBmpSignature, DecodeBmp},
    {IsPngSignature, DecodePng},
    {IsJpegSignature, DecodeJpeg},
    {IsGifSignature, DecodeGif},
    {IsTiffSignature, DecodeTiff},
    {IsIcoSignature, DecodeIco},
    {IsWebpSignature, DecodeWebp},
    {IsAvifSignature, DecodeAvif},
    {IsHeifSignature, DecodeHeif},
    {IsJxlSignature, DecodeJxl},
    {IsRawSignature, DecodeRaw},
};

} // namespace

Status DecodeFile(const std::string& path, DecodedImage& out)
{
    out = DecodedImage();
    std::string reason;
    std::unique_ptr<FileSource> in = FileSource::Open(path, &reason);
    if (!in)
        return Status::Fail(StatusCode::ReadFailed, "cannot open the file: " + reason);
    if (in->Size() == 0)
        return Status::Fail(StatusCode::Truncated, "the file is empty");

    std::uint8_t head[16] = {};
    const std::size_t n = in->Read(head, sizeof head);
    if (n == 0 || !in->Seek(0))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");

    // Most camera raw files are TIFF inside: their extension tells them from a TIFF. One that
    // LibRaw does not know as raw goes on to the signatures.
    if (IsRawExtension(path)) {
        Status s = DecodeRaw(*in, out);
        if (s.ok() || s.code() != StatusCode::NotRecognised)
            return s;
        out = DecodedImage();
        if (!in->Seek(0))
            return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    }
    for (const SignatureDecoder& d : kOwnDecoders) {
        if (d.matches(head, n)) {
            Status s = d.decode(*in, out);
            if (!s)
                out = DecodedImage();
            return s;
        }
    }
    in.reset();
    return DecodeWithQt(path, out);
}

const std::vector<Encoder>& Encoders()
{
    // Built at the first save; Qt's writers come after our own and take only
    // the extensions ours leave.
    static const std::vector<Encoder> list = [] {
        std::vector<Encoder> encoders = {
            {"image/bmp", "*.bmp;*.dib;*.rle", EncodeBmp},
            {"image/jpeg", "*.jpg;*.jpeg;*.jpe;*.jfif", EncodeJpeg},
            {"image/gif", "*.gif", EncodeGif},
            {"image/png", "*.png", EncodePng},
            {"image/x-portable-pixmap", "*.ppm;*.pnm", EncodePpm},
            {"image/x-portable-arbitrarymap", "*.pam", EncodePam},
            {"image/tiff", "*.tif;*.tiff", EncodeTiff},
            {"image/webp", "*.webp", EncodeWebp},
            {"image/avif", "*.avif", EncodeAvif},
            {"image/jxl", "*.jxl", EncodeJxl},
        };
        AppendQtEncoders(encoders);
        return encoders;
    }();
    return list;
}

} // namespace codecs
