#pragma once

#include <QString>
#include <QStringList>

namespace fw {

class ProfileStore;

// The most recently used files, newest first.
class RecentFileList {
public:
    RecentFileList(QString section, QString entryFormat, int maxSize, int maxDisplayLength);

    void Add(const QString& path);  // moves an existing entry to the top
    void Remove(int index);
    int Count() const { return int(paths_.size()); }
    QString operator[](int index) const { return paths_.value(index); }
    const QStringList& Paths() const { return paths_; }

    // The menu text of entry index, without its number: the path cut to the
    // display length, keeping the file name and dropping middle folders.
    QString GetDisplayName(int index) const;

    void ReadList(const ProfileStore& store);
    void WriteList(ProfileStore& store) const;

private:
    QString section_;
    QString entryFormat_;
    int maxSize_;
    int maxDisplayLength_;
    QStringList paths_;
};

// path shortened to at most maxLength characters where possible: the root,
// "...", then as many trailing folders as fit and the whole file name.
QString AbbreviatePath(const QString& path, int maxLength);

} // namespace fw
