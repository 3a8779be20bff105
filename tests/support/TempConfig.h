/*
 * Gives a test its own settings folder by pointing the XDG variables at a temporary directory,
 * then reads and edits the settings file there as text. Value and Store both go through Read,
 * which parses the whole file again on each call, so they work from what is on disk at that
 * moment. Construct it before the code under test looks up its settings.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QVariant>

namespace test {

// A private configuration and data home for one test, so the real settings
// store is used without touching the user's. The file is read and written
// here as plain INI text, apart from the code under test.
class TempConfig {
public:
    TempConfig()
    {
        // The environment belongs to the whole process, so the instance built last decides where
        // settings go.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
    }
    QString Path() const { return dir_.path(); }
    QString SettingsFile() const
    {
        return dir_.path() + QStringLiteral("/config/Korvath's programs/Tandrel.conf");
    }
    bool SettingsExist() const { return QFile::exists(SettingsFile()); }

    // key: "Section/Name"; invalid when absent.
    QVariant Value(const QString& key) const
    {
        const Sections all = Read();
        // Only the first slash splits: "A/B/C" is the name "B/C" in section "A".
        const int slash = key.indexOf(QLatin1Char('/'));
        const auto section = all.find(key.left(slash));
        if (section == all.end() || !section->contains(key.mid(slash + 1)))
            return QVariant();
        return section->value(key.mid(slash + 1));
    }

    void Store(const QString& key, const QVariant& value) const
    {
        Sections all = Read();
        const int slash = key.indexOf(QLatin1Char('/'));
        all[key.left(slash)][key.mid(slash + 1)] = value.toString();
        // Opening a file for writing does not create its folders, and the constructor makes none.
        QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
        QFile f(SettingsFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (auto s = all.constBegin(); s != all.constEnd(); ++s) {
            f.write("[" + s.key().toUtf8() + "]\n");
            for (auto v = s->constBegin(); v != s->constEnd(); ++v)
                f.write(v.key().toUtf8() + "=" + v.value().toUtf8() + "\n");
        }
    }

    QString Text() const
    {
        QFile f(SettingsFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    using Sections = QMap<QString, QMap<QString, QString>>;

    // Only the first = splits, so a=b=c gives a the value b=c. A line with no =, or with nothing
    // before it, is dropped. Values stay raw, with no unescaping.
    Sections Read() const
    {
        Sections all;
        QString section;
        const QStringList lines = Text().split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
                section = line.mid(1, line.size() - 2);
            else if (const int eq = line.indexOf(QLatin1Char('=')); eq > 0)
                all[section][line.left(eq)] = line.mid(eq + 1);
        }
        return all;
    }

    QTemporaryDir dir_;
};

} // namespace test
