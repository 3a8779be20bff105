/*
 * Keeps an application's settings as sections of name=value lines in one text file, using
 * QSettings with a reader and writer of its own. The public calls first turn away an unset store
 * or a special file, then make a short-lived QSettings on path_, whose keys have the form
 * section/name. Values are escaped on the way out and unescaped on the way in, so line breaks and
 * odd file-name bytes fit on one line. Between calls the object itself carries only the path and
 * failure_, which holds the first failure noted.
 */
#include "platform/framework/ProfileStore.h"

#include "platform/codecs/FilePath.h"
#include "platform/codecs/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <limits>

namespace fw {

namespace {

QString configHome()
{
    // A relative value counts as unset, since the settings would otherwise move with the current
    // directory.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

// The first slash divides section from name when saving. Section "A/B" with key "C" is filed under
// [A] as "B/C", which reads back to the same "A/B/C".
QString keyOf(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

// A byte of a file name that is not UTF-8 (held as U+DC80..U+DCFF) is written as
// \xHH. A backslash of the text itself is doubled, so this form is only ever such a byte.
QString escapeValue(const QString& v)
{
    QString out;
    for (QChar c : v) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            out += QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString unescapeValue(const QString& v)
{
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        // All four characters must be there: \xE9 gives U+DCE9. A value below 0x80, as in \x41, is
        // no such byte and is handled below as an ordinary escape.
        const bool isByte = v[i] == QLatin1Char('\\') && i + 3 < v.size() && v[i + 1] == QLatin1Char('x')
                            && isHexDigit(v[i + 2]) && isHexDigit(v[i + 3]);
        const uint byte = isByte ? QStringView(v).mid(i + 2, 2).toUInt(nullptr, 16) : 0;
        if (byte >= 0x80) {
            out += QChar(char16_t(0xDC00 + byte));
            i += 3;
        } else if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            // Any character but n and r stands for itself, which turns a doubled backslash into
            // one. A lone backslash at the end of the text is kept.
            const QChar next = v[++i];
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next == QLatin1Char('r') ? QChar(QLatin1Char('\r')) : next;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Plain INI: sections and names are written as they are ("[Recent File List]"),
// where Qt's own INI format would percent-encode their spaces.
bool readIni(QIODevice& device, QSettings::SettingsMap& map)
{
    QString section;
    while (!device.atEnd()) {
        const QString line = QString::fromUtf8(device.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        const QString trimmed = line.trimmed();
        // Comment lines never enter the map, so the next save drops them.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        // Splits the untrimmed line at its first equals sign: the value keeps its outer spaces and
        // may itself contain "=".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || section.isEmpty())
            continue;
        map.insert(keyOf(section, line.left(eq).trimmed()), unescapeValue(line.mid(eq + 1)));
    }
    return true;
}

bool writeIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QString current;
    QByteArray out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // The map is sorted, so the keys of a section are adjacent and its header is written once.
        // A key without a section is left out.
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue;
        const QString section = it.key().left(slash);
        if (section != current) {
            if (!out.isEmpty())
                out += '\n';
            out += '[' + section.toUtf8() + "]\n";
            current = section;
        }
        out += it.key().mid(slash + 1).toUtf8() + '=' + escapeValue(it.value().toString()).toUtf8() + '\n';
    }
    // A short write counts as a failure, which QSettings then reports in its status.
    return device.write(out) == out.size();
}

QSettings::Format iniFormat()
{
    // Registered once per process, because each registration uses up one of QSettings' limited
    // custom formats.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), readIni, writeIni);
    return format;
}

// QSettings says only that it failed; opening the file as it would tells why, in the system's words.
QString WhyUnusable(const QString& path)
{
    QFile file(path);
    if (file.exists() && !file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QString folder = QFileInfo(path).absolutePath();
    // This creates the folder if it is missing.
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder %1 cannot be made.").arg(folder);
    // The probe writes to a temporary file and is cancelled, so existing settings stay as they
    // are.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting();
    return QStringLiteral("The file cannot be written.");
}

// A pipe or device named as the settings file would hold QSettings' read until a writer came,
// and a save would put a file in its place: such a store is neither read nor written.
bool IsSpecialFile(const QString& path, QString& failure)
{
    const codecs::FileKind kind = codecs::KindOf(codecs::EncodePath(path).constData());
    if (!codecs::IsSpecial(kind))
        return false;
    // An earlier reason is kept.
    if (failure.isEmpty())
        failure = QStringLiteral("It is %1, not a file").arg(QString::fromLatin1(codecs::KindName(kind)));
    return true;
}

} // namespace

ProfileStore::ProfileStore(const QString& company, const QString& application)
    : path_(configHome() + QLatin1Char('/') + company + QLatin1Char('/') + application + QStringLiteral(".conf"))
{
}

int ProfileStore::GetInt(const QString& section, const QString& key, int defaultValue) const
{
    if (!IsSet() || IsSpecialFile(path_, failure_))
        return defaultValue;
    QSettings s(path_, iniFormat());
    const QVariant v = s.value(keyOf(section, key));
    NoteStatus(s);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    // Goes through text because readIni yields strings; trimming accepts a hand-written "= 5".
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // A 32-bit value written as unsigned reads back as the same bits.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<unsigned>::max())
        return defaultValue;
    // 4294967295 comes back as -1, while 4294967296 has already given the default.
    return int(static_cast<unsigned>(n));
}

bool ProfileStore::Write(const QString& section, const QString& key, const QVariant& value)
{
    if (!IsSet() || IsSpecialFile(path_, failure_))
        return false;
    QSettings s(path_, iniFormat());
    s.setValue(keyOf(section, key), value);
    // Forces the write now; otherwise it would wait for the destructor, and the status below could
    // not show its failure.
    s.sync();
    NoteStatus(s);
    return s.status() == QSettings::NoError;
}

void ProfileStore::NoteStatus(const QSettings& settings) const
{
    // Testing failure_ here also spares later failures the disk probing.
    if (settings.status() != QSettings::NoError && failure_.isEmpty())
        failure_ = WhyUnusable(path_);
}

bool ProfileStore::WriteInt(const QString& section, const QString& key, int value)
{
    return Write(section, key, value);
}

QString ProfileStore::GetString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (!IsSet() || IsSpecialFile(path_, failure_))
        return defaultValue;
    QSettings s(path_, iniFormat());
    // A stored empty value is returned as empty; the default is only for a missing key.
    const QString value = s.value(keyOf(section, key), defaultValue).toString();
    NoteStatus(s);
    return value;
}

bool ProfileStore::WriteString(const QString& section, const QString& key, const QString& value)
{
    return Write(section, key, value);
}

void ProfileStore::Remove(const QString& section, const QString& key)
{
    if (!IsSet() || IsSpecialFile(path_, failure_))
        return;
    // There is no sync here: the removal is written when s is destroyed.
    QSettings s(path_, iniFormat());
    if (s.contains(keyOf(section, key)))
        s.remove(keyOf(section, key));
}

} // namespace fw
