#pragma once

#include "platform/codecs/Decoders.h"
#include "platform/codecs/Registry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codecs {

// One row per format the codecs know by name: what file dialogs, the desktop entry and the
// registry say of it. A format is added here and nowhere else.
struct Format {
    std::string_view name;        // "TIFF image", as a file dialog lists it
    std::string_view extensions;  // "*.tif;*.tiff": patterns separated by semicolons
    std::string_view mimeTypes;   // "image/heif;image/heic": the first names the encoder
    // The first bytes of the file, in the registry's order; null when only the extension
    // tells the format, or when Qt reads it.
    bool (*matches)(const std::uint8_t* head, std::size_t n);
    Status (*decode)(ByteSource& in, DecodedImage& out);
    // Tried by the extension before any signature: camera raw files are mostly TIFF inside.
    bool byExtensionFirst;
    Status (*encode)(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);

    bool CanRead() const { return decode != nullptr; }
    bool CanWrite() const { return encode != nullptr; }
};

// In the order a save searches the encoders and a file's signature is tested.
std::span<const Format> Formats();

// The patterns of a semicolon-separated list, empty ones left out.
std::vector<std::string_view> Patterns(std::string_view extensions);

// Whether the file name ends in one of the format's extensions, letter case aside.
bool HasExtensionOf(std::string_view path, const Format& format);

// "TIFF image (*.tif, *.tiff)|*.tif;*.tiff|" for a file dialog's "label|patterns|...||" text.
std::string FilterEntry(std::string_view label, std::string_view extensions);

// One entry for every readable format that has none of its extensions in `listed` (a
// dialog's filter text), under `label`; empty when none is left.
std::string UnlistedReadableEntry(std::string_view label, std::string_view listed,
                                  std::span<const Format> formats = Formats());

// One entry for each writable format, in the table's order.
std::string WritableEntries(std::span<const Format> formats = Formats());

// The MIME types of the readable formats, in the table's order, each once.
std::vector<std::string> ReadableMimeTypes(std::span<const Format> formats = Formats());

} // namespace codecs
