/*
 * Converts file names between raw bytes, QString and file URLs, carrying bytes that are not valid
 * UTF-8 as escape code units. Decoding scans for valid sequences and escapes what fails; encoding
 * turns the escapes back into bytes. The URL and canonical path functions go through this pair,
 * and leave names without escapes to Qt where they can.
 */
#include "platform/codecs/FilePath.h"

#include <cstdlib>

namespace codecs {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(QChar c)
{
    return c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts none.
int SequenceLength(const unsigned char* s, qsizetype i, qsizetype n)
{
    const unsigned char b = s[i];
    if (b < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower for some leads
    // C0 and C1 could only start overlong forms, so they fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;  // no overlong forms
        if (b == 0xED)
            high = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the data is never read past
    // it.
    if (i + length > n || s[i + 1] < low || s[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF)
            return 0;
    return length;
}

} // namespace

QString DecodePath(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n;) {
        const int length = SequenceLength(s, i, n);
        if (length > 0) {
            i += length;
            continue;
        }
        // Flushes the valid run before the bad byte. For 61 FF 62 this adds "a", then U+DCFF, and
        // the next run starts at 62.
        out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        out += QChar(char16_t(kEscapeBase + s[i]));
        runStart = ++i;
    }
    // Any bad byte leaves runStart at 1 or more, so 0 means the whole name is valid.
    if (runStart == 0)
        return QString::fromUtf8(bytes);
    out += QString::fromUtf8(bytes.constData() + runStart, n - runStart);
    return out;
}

QString DecodePath(const char* bytes)
{
    return DecodePath(QByteArray(bytes));
}

QByteArray EncodePath(const QString& path)
{
    if (!HasEscapedBytes(path))
        return path.toUtf8();
    QByteArray out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsEscape(path[i]))
            continue;
        // The text between escapes is encoded apart from them, since toUtf8 would replace a lone
        // surrogate.
        out += QStringView(path).mid(runStart, i - runStart).toUtf8();
        out += char(path[i].unicode() - kEscapeBase);
        runStart = i + 1;
    }
    out += QStringView(path).mid(runStart).toUtf8();
    return out;
}

bool HasEscapedBytes(const QString& path)
{
    for (QChar c : path)
        if (IsEscape(c))
            return true;
    return false;
}

QString DisplayName(const QString& path)
{
    return HasEscapedBytes(path) ? QString::fromUtf8(EncodePath(path)) : path;
}

QUrl FileUrl(const QString& path)
{
    if (!HasEscapedBytes(path) || !path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + EncodePath(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString PathOfFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    if (url.host().isEmpty()) {
        // The fully encoded path is plain ASCII, so toLatin1 loses nothing and %FF comes back as
        // the byte FF.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const QString path = DecodePath(bytes);
        if (HasEscapedBytes(path))
            return path;
    }
    return url.toLocalFile();
}

QString CanonicalPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Given a null buffer, realpath allocates the result, which must be freed here.
    char* resolved = ::realpath(EncodePath(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString out = DecodePath(resolved);
    std::free(resolved);
    return out;
}

} // namespace codecs
