#include "platform/framework/ProfileStore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <limits>

namespace fw {

namespace {

QString configHome()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString keyOf(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

} // namespace

ProfileStore::ProfileStore(const QString& company, const QString& application)
    : path_(configHome() + QLatin1Char('/') + company + QLatin1Char('/') + application + QStringLiteral(".conf"))
{
}

int ProfileStore::GetInt(const QString& section, const QString& key, int defaultValue) const
{
    if (!IsSet())
        return defaultValue;
    QSettings s(path_, QSettings::IniFormat);
    const QVariant v = s.value(keyOf(section, key));
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // A 32-bit value written as unsigned reads back as the same bits.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<unsigned>::max())
        return defaultValue;
    return int(static_cast<unsigned>(n));
}

bool ProfileStore::Write(const QString& section, const QString& key, const QVariant& value)
{
    if (!IsSet())
        return false;
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(keyOf(section, key), value);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool ProfileStore::WriteInt(const QString& section, const QString& key, int value)
{
    return Write(section, key, value);
}

QString ProfileStore::GetString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (!IsSet())
        return defaultValue;
    QSettings s(path_, QSettings::IniFormat);
    return s.value(keyOf(section, key), defaultValue).toString();
}

bool ProfileStore::WriteString(const QString& section, const QString& key, const QString& value)
{
    return Write(section, key, value);
}

void ProfileStore::Remove(const QString& section, const QString& key)
{
    if (!IsSet())
        return;
    QSettings s(path_, QSettings::IniFormat);
    if (s.contains(keyOf(section, key)))
        s.remove(keyOf(section, key));
}

} // namespace fw
