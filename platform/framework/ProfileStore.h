#pragma once

#include <QString>
#include <QVariant>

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

private:
    bool Write(const QString& section, const QString& key, const QVariant& value);

    QString path_;
};

} // namespace fw
