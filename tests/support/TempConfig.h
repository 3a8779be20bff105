#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace test {

// A private configuration and data home for one test, so the real settings
// store is used without touching the user's.
class TempConfig {
public:
    TempConfig()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
    }
    QString Path() const { return dir_.path(); }
    QString SettingsFile() const
    {
        return dir_.path() + QStringLiteral("/config/Korvath's programs/Tandrel.conf");
    }
    bool SettingsExist() const { return QFile::exists(SettingsFile()); }
    QVariant Value(const QString& key) const
    {
        QSettings s(SettingsFile(), QSettings::IniFormat);
        return s.value(key);
    }
    void Store(const QString& key, const QVariant& value) const
    {
        QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
        QSettings s(SettingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
    }

private:
    QTemporaryDir dir_;
};

} // namespace test
