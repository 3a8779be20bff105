#include "platform/codecs/Registry.h"

#include "platform/codecs/Formats.h"

#include <cstdint>
#include <memory>

namespace codecs {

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
    for (const Format& f : Formats()) {
        if (!f.byExtensionFirst || !f.CanRead() || !HasExtensionOf(path, f))
            continue;
        Status s = f.decode(*in, out);
        if (s.ok() || s.code() != StatusCode::NotRecognised)
            return s;
        out = DecodedImage();
        if (!in->Seek(0))
            return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    }
    // The file's first bytes choose the decoder; the extension plays no part.
    for (const Format& f : Formats()) {
        if (f.CanRead() && f.matches && f.matches(head, n)) {
            Status s = f.decode(*in, out);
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
        std::vector<Encoder> encoders;
        for (const Format& f : Formats())
            if (f.CanWrite())
                encoders.push_back({std::string(Patterns(f.mimeTypes).front()), std::string(f.extensions), f.encode});
        AppendQtEncoders(encoders);
        return encoders;
    }();
    return list;
}

} // namespace codecs
