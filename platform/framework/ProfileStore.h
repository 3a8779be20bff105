#pragma once

#include <QString>
#include <QVariant>

class QSettings;

namespace fw {

// The per-user settings store: one INI file under the company's folder in the
// user's configuration directory, opened per access so nothing is cached.
class ProfileStore {
public:
    ProfileStore() = default;
    ProfileStore(const QString& company, const QString& application);

    bool IsSet() const { return !path_.isEmpty(); }

    int GetInt(const QString& section, const QString& key, int defaultValue) const;
    bool WriteInt(const QString& section, const QString& key, int value);
    QString GetString(const QString& section, const QString& key, const QString& defaultValue) const;
    bool WriteString(const QString& section, const QString& key, const QString& value);
    void Remove(const QString& section, const QString& key);

    QString Path() const { return path_; }
    // Why the file could not be read or written, in the system's words, from
    // the first access that failed; empty while every access has worked.
    QString Failure() const { return failure_; }

private:
    bool Write(const QString& section, const QString& key, const QVariant& value);

    void NoteStatus(const QSettings& settings) const;

    QString path_;
    mutable QString failure_;
};

} // namespace fw
