#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace codecs {

// File names are bytes; Qt decodes them as UTF-8 and loses any that are not.
// A path held here as a QString keeps each such byte b as the lone surrogate
// U+DC00 + b (0x80 <= b <= 0xFF), so every name on disk has one QString and
// comes back as the same bytes. A valid UTF-8 name is held as Qt holds it.
QString DecodePath(const QByteArray& bytes);
QString DecodePath(const char* bytes);
QByteArray EncodePath(const QString& path);

// Whether path holds a byte that is not UTF-8, which Qt's file classes cannot name.
bool HasEscapedBytes(const QString& path);

// The path as Qt would show its bytes, each run of bad bytes a U+FFFD: for titles and messages.
QString DisplayName(const QString& path);

// The absolute path with every link resolved, or empty when there is no such file.
QString CanonicalPath(const QString& path);

// A file: URL carries a name's bytes percent-encoded; QUrl alone decodes them as UTF-8.
QUrl FileUrl(const QString& path);
// The local path of url, or empty when it names no local file.
QString PathOfFileUrl(const QUrl& url);

} // namespace codecs
