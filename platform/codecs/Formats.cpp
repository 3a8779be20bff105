/*
 * Holds the table of known image formats and derives from it the texts that file dialogs and MIME
 * lists need. Patterns splits the semicolon-separated fields, and the extension match, the filter
 * entries and the MIME list are built on it. FilterEntry writes one "label|patterns|" piece and
 * FilterPatterns reads such pieces back, so the two must agree on the layout. The split results
 * are views into the text passed in, which has to outlive them.
 */
#include "platform/codecs/Formats.h"

#include <algorithm>
#include <cctype>

namespace codecs {

namespace {

// The writers keep the order saves have always searched them in; the signatures of the
// readers exclude one another, so their order decides nothing.
constexpr Format kFormats[] = {
    {"BMP image", "*.bmp;*.dib;*.rle", "image/bmp", IsBmpSignature, DecodeBmp, false, EncodeBmp},
    {"JPEG image", "*.jpg;*.jpeg;*.jpe;*.jfif", "image/jpeg", IsJpegSignature, DecodeJpeg, false, EncodeJpeg},
    {"GIF image", "*.gif", "image/gif", IsGifSignature, DecodeGif, false, EncodeGif},
    {"PNG image", "*.png", "image/png", IsPngSignature, DecodePng, false, EncodePng},
    {"PPM image", "*.ppm;*.pnm", "image/x-portable-pixmap", nullptr, nullptr, false, EncodePpm},
    {"PAM image", "*.pam", "image/x-portable-arbitrarymap", nullptr, nullptr, false, EncodePam},
    {"TIFF image", "*.tif;*.tiff", "image/tiff", IsTiffSignature, DecodeTiff, false, EncodeTiff},
    {"Windows icon or cursor", "*.ico;*.cur", "image/vnd.microsoft.icon;image/x-icon;image/x-win-bitmap",
     IsIcoSignature, DecodeIco, false, nullptr},
    {"WebP image", "*.webp", "image/webp", IsWebpSignature, DecodeWebp, false, EncodeWebp},
    {"AVIF image", "*.avif", "image/avif", IsAvifSignature, DecodeAvif, false, EncodeAvif},
    {"HEIF image", "*.heic;*.heif", "image/heif;image/heic", IsHeifSignature, DecodeHeif, false, nullptr},
    {"JPEG XL image", "*.jxl", "image/jxl", IsJxlSignature, DecodeJxl, false, EncodeJxl},
    {"Camera raw image", "*.cr2;*.cr3;*.nef;*.arw;*.dng;*.raf;*.orf;*.rw2",
     "image/x-canon-cr2;image/x-canon-cr3;image/x-nikon-nef;image/x-sony-arw;image/x-adobe-dng;"
     "image/x-fuji-raf;image/x-olympus-orf;image/x-panasonic-rw2",
     IsRawSignature, DecodeRaw, true, nullptr},
};

bool SameLetters(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal is given no end for b. The characters are
    // taken as unsigned since tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Every pattern of a "label|patterns|label|patterns||" text.
std::vector<std::string_view> FilterPatterns(std::string_view filter)
{
    std::vector<std::string_view> patterns;
    bool label = true;
    while (!filter.empty()) {
        const std::size_t bar = filter.find('|');
        const std::string_view part = filter.substr(0, bar);
        // An empty label marks the closing "||", while an empty patterns part does not end the
        // text. "A|*.a|B|*.b||" yields *.a and *.b.
        if (label && part.empty())
            break;
        if (!label)
            for (std::string_view p : Patterns(part))
                patterns.push_back(p);
        label = !label;
        // The last part has no bar after it. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        if (bar == std::string_view::npos)
            break;
        filter.remove_prefix(bar + 1);
    }
    return patterns;
}

} // namespace

std::span<const Format> Formats()
{
    return kFormats;
}

std::vector<std::string_view> Patterns(std::string_view extensions)
{
    std::vector<std::string_view> patterns;
    while (!extensions.empty()) {
        const std::size_t semicolon = extensions.find(';');
        // A semicolon at position 0 means an empty pattern, which is skipped: ";*.a;;*.b" gives
        // *.a and *.b.
        if (semicolon != 0)
            patterns.push_back(extensions.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            break;
        extensions.remove_prefix(semicolon + 1);
    }
    return patterns;
}

bool HasExtensionOf(std::string_view path, const Format& format)
{
    const std::size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder name, as in "a.b/c", and the
    // file has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    const std::string_view extension = path.substr(dot);
    // The extension keeps its dot, so "*.tif" without the star is compared with ".tif" and
    // "photo.TIF" matches. Only the last extension counts: "a.tif.bak" is tested as ".bak".
    for (std::string_view pattern : Patterns(format.extensions))
        if (pattern.starts_with('*') && SameLetters(pattern.substr(1), extension))
            return true;
    return false;
}

std::string FilterEntry(std::string_view label, std::string_view extensions)
{
    std::string shown, patterns;
    for (std::string_view p : Patterns(extensions)) {
        shown += (shown.empty() ? "" : ", ") + std::string(p);
        patterns += (patterns.empty() ? "" : ";") + std::string(p);
    }
    // The closing bar lets entries be joined by plain concatenation, as WritableEntries does; the
    // final extra bar of a complete filter text is left to the caller.
    return std::string(label) + " (" + shown + ")|" + patterns + "|";
}

std::string UnlistedReadableEntry(std::string_view label, std::string_view listed, std::span<const Format> formats)
{
    const std::vector<std::string_view> known = FilterPatterns(listed);
    std::string extensions;
    for (const Format& f : formats) {
        if (!f.CanRead())
            continue;
        const std::vector<std::string_view> own = Patterns(f.extensions);
        // One shared pattern is enough to count the whole format as listed: if the dialog has
        // *.jpg, then *.jpeg, *.jpe and *.jfif are not added either.
        const bool shown = std::any_of(own.begin(), own.end(), [&known](std::string_view p) {
            return std::any_of(known.begin(), known.end(), [p](std::string_view k) { return SameLetters(p, k); });
        });
        if (shown)
            continue;
        // The leftover formats are merged into a single list, so the dialog gains one entry
        // however many there are.
        extensions += (extensions.empty() ? "" : ";") + std::string(f.extensions);
    }
    // Returning nothing here avoids an entry with a label but no patterns.
    return extensions.empty() ? std::string() : FilterEntry(label, extensions);
}

std::string WritableEntries(std::span<const Format> formats)
{
    std::string entries;
    for (const Format& f : formats)
        if (f.CanWrite())
            entries += FilterEntry(f.name, f.extensions);
    return entries;
}

std::vector<std::string> ReadableMimeTypes(std::span<const Format> formats)
{
    std::vector<std::string> types;
    for (const Format& f : formats) {
        if (!f.CanRead())
            continue;
        for (std::string_view t : Patterns(f.mimeTypes))
            if (std::find(types.begin(), types.end(), t) == types.end())
                types.emplace_back(t);
    }
    return types;
}

} // namespace codecs
