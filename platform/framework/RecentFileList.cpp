/*
 * Keeps file paths in an ordered list without duplicates, saves it as numbered entries in a
 * ProfileStore and shortens paths for display. Changes stay in memory until WriteList runs.
 * ReadList replaces the whole list, so it belongs before the first Add.
 */
#include "platform/framework/RecentFileList.h"

#include "platform/codecs/FilePath.h"
#include "platform/framework/ProfileStore.h"

namespace fw {

RecentFileList::RecentFileList(QString section, QString entryFormat, int maxSize, int maxDisplayLength)
    : section_(std::move(section)), entryFormat_(std::move(entryFormat)), maxSize_(maxSize),
      maxDisplayLength_(maxDisplayLength)
{
}

void RecentFileList::Add(const QString& path)
{
    if (path.isEmpty())
        return;
    // Dropping the old copy first keeps paths unique, and the trim below then removes from the
    // oldest end.
    paths_.removeAll(path);
    paths_.prepend(path);
    while (paths_.size() > maxSize_)
        paths_.removeLast();
}

void RecentFileList::Remove(int index)
{
    if (index >= 0 && index < paths_.size())
        paths_.removeAt(index);
}

QString RecentFileList::GetDisplayName(int index) const
{
    return AbbreviatePath(codecs::DisplayName(paths_.value(index)), maxDisplayLength_);
}

void RecentFileList::ReadList(const ProfileStore& store)
{
    paths_.clear();
    for (int i = 0; i < maxSize_; ++i) {
        const QString path = store.GetString(section_, entryFormat_.arg(i + 1), QString());
        // Gaps are closed up, and of two equal entries the lower-numbered, newer one stays.
        if (!path.isEmpty() && !paths_.contains(path))
            paths_.append(path);
    }
}

void RecentFileList::WriteList(ProfileStore& store) const
{
    for (int i = 0; i < maxSize_; ++i) {
        const QString key = entryFormat_.arg(i + 1);
        // Keys past the end are removed, otherwise a shortened list would get its old entries back
        // at the next ReadList.
        if (i < paths_.size())
            store.WriteString(section_, key, paths_[i]);
        else
            store.Remove(section_, key);
    }
}

QString AbbreviatePath(const QString& path, int maxLength)
{
    if (path.size() <= maxLength)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString root = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    const QString ellipsis = QStringLiteral("...");
    // The 1 is the slash before the name. A name too long even for this form is returned whole, so
    // the result can exceed maxLength.
    if (root.size() + ellipsis.size() + 1 + name.size() > maxLength)
        return name;
    // Keep whole trailing folders while they fit.
    QString tail = QLatin1Char('/') + name;
    int end = slash;
    while (end > 0) {
        const int start = path.lastIndexOf(QLatin1Char('/'), end - 1);
        if (start < 0)
            break;
        const QString folder = path.mid(start, end - start);
        // With maxLength 15, "/home/ann/docs/a.txt" takes "/docs" (1+3+5+6 = 15), stops at "/ann"
        // (19) and gives "/.../docs/a.txt".
        if (root.size() + ellipsis.size() + folder.size() + tail.size() > maxLength)
            break;
        tail.prepend(folder);
        end = start;
    }
    return root + ellipsis + tail;
}

} // namespace fw
