/*
 * Adds to a QFileSystemModel the files of the shown folder whose names are not valid UTF-8.
 * ReadFolder finds them on disk, and Relist puts them into entries_ as extra rows after the
 * model's own rows of that folder. An index of such a row carries the proxy's own address, and the
 * overridden model methods use this to tell added rows from those they hand to the base class.
 * Changes in the source model lead through Refresh to Relist, while a new root path goes straight
 * to ShowFolder. entries_, folder_ and folderIndex_ have to change together with the row signals,
 * or attached views lose count.
 */
#include "platform/framework/ByteNamesProxy.h"

#include "platform/codecs/FilePath.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QFileSystemModel>
#include <QItemSelection>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace fw {

namespace {

// The same order as QFileSystemModel's own columns, so the added rows line up under its headers.
enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn, ColumnCount };

} // namespace

ByteNamesProxy::ByteNamesProxy(QObject* parent) : QIdentityProxyModel(parent) {}

void ByteNamesProxy::setSourceModel(QAbstractItemModel* source)
{
    // Drops every connection from the old model to this proxy, or its signals would go on
    // triggering Refresh.
    if (sourceModel())
        sourceModel()->disconnect(this);
    entries_.clear();
    QIdentityProxyModel::setSourceModel(source);
    if (!source)
        return;
    connect(source, &QAbstractItemModel::layoutChanged, this, [this] { Refresh(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { Refresh(); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { Refresh(); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { Refresh(); });
    if (auto* files = qobject_cast<QFileSystemModel*>(source)) {
        connect(files, &QFileSystemModel::directoryLoaded, this, [this] { Refresh(); });
        connect(files, &QFileSystemModel::rootPathChanged, this, &ByteNamesProxy::ShowFolder);
        ShowFolder(files->rootPath());
    }
}

QFileSystemModel* ByteNamesProxy::Files() const
{
    return qobject_cast<QFileSystemModel*>(sourceModel());
}

void ByteNamesProxy::ShowFolder(const QString& folder)
{
    // The old rows are taken out while folder_ and folderIndex_ still name the old folder, since
    // the signal needs their parent. With 5 model rows and 2 entries, rows 5 to 6 go.
    if (folder != folder_ && !entries_.empty() && FolderIndex().isValid()) {
        const int first = ModelRows();
        beginRemoveRows(FolderIndex(), first, first + int(entries_.size()) - 1);
        entries_.clear();
        endRemoveRows();
    }
    entries_.clear();
    folder_ = folder;
    folderIndex_ = Files() ? QPersistentModelIndex(Files()->index(folder)) : QPersistentModelIndex();
    Relist();
}

QModelIndex ByteNamesProxy::FolderIndex() const
{
    return folderIndex_.isValid() ? mapFromSource(folderIndex_) : QModelIndex();
}

int ByteNamesProxy::ModelRows() const
{
    // This count is also the row number of the first added entry.
    return folderIndex_.isValid() ? sourceModel()->rowCount(folderIndex_) : 0;
}

bool ByteNamesProxy::IsAdded(const QModelIndex& index) const
{
    // Indexes made by the base class carry the source model's internal pointer, which is never
    // this object's address.
    return index.isValid() && index.model() == this && index.internalPointer() == this;
}

const ByteNamesProxy::Entry* ByteNamesProxy::EntryAt(const QModelIndex& index) const
{
    if (!IsAdded(index))
        return nullptr;
    // With 5 model rows, row 6 is entry 1. An index kept from a longer list can fall outside and
    // gives null.
    const int i = index.row() - ModelRows();
    return i >= 0 && i < int(entries_.size()) ? &entries_[std::size_t(i)] : nullptr;
}

QString ByteNamesProxy::ExactPath(const QModelIndex& index) const
{
    // The decoded name still holds its escaped bytes, so the path can be encoded back to the name
    // on disk; entry->shown is only for display.
    if (const Entry* entry = EntryAt(index))
        return folder_ + QLatin1Char('/') + codecs::DecodePath(entry->name);
    return index.data(QFileSystemModel::FilePathRole).toString();
}

QModelIndex ByteNamesProxy::index(int row, int column, const QModelIndex& parent) const
{
    const int modelRows = ModelRows();
    // With 5 model rows and 2 entries, rows 5 and 6 are answered here and row 7 gives an invalid
    // index.
    if (row >= modelRows && !entries_.empty() && parent.isValid() && parent == FolderIndex()) {
        if (row - modelRows >= int(entries_.size()) || column < 0 || column >= ColumnCount)
            return QModelIndex();
        return createIndex(row, column, const_cast<ByteNamesProxy*>(this));
    }
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex ByteNamesProxy::parent(const QModelIndex& child) const
{
    if (IsAdded(child))
        return FolderIndex();
    return QIdentityProxyModel::parent(child);
}

QModelIndex ByteNamesProxy::sibling(int row, int column, const QModelIndex& index) const
{
    // The base class would ask the source model, which cannot step from one of its rows to an
    // added one or back.
    return this->index(row, column, parent(index));
}

int ByteNamesProxy::rowCount(const QModelIndex& parent) const
{
    // Mapped to the source, an added row becomes the invalid index, which means the root, and the
    // base class would report the root's rows as its children. hasChildren and canFetchMore stop
    // it for the same reason.
    if (IsAdded(parent))
        return 0;
    const int rows = QIdentityProxyModel::rowCount(parent);
    return parent.isValid() && parent.column() == 0 && parent == FolderIndex() ? rows + int(entries_.size()) : rows;
}

bool ByteNamesProxy::hasChildren(const QModelIndex& parent) const
{
    if (IsAdded(parent))
        return false;
    // A folder holding nothing but such files looks empty to the source model.
    return QIdentityProxyModel::hasChildren(parent) || (!entries_.empty() && parent.isValid() && parent == FolderIndex());
}

bool ByteNamesProxy::canFetchMore(const QModelIndex& parent) const
{
    return !IsAdded(parent) && QIdentityProxyModel::canFetchMore(parent);
}

QVariant ByteNamesProxy::data(const QModelIndex& index, int role) const
{
    const Entry* entry = EntryAt(index);
    // An added index that no longer fits an entry also lands here; mapToSource makes it invalid,
    // so it does not pick up another row's data.
    if (!entry)
        return QIdentityProxyModel::data(index, role);
    if (role == kExactPathRole)
        return ExactPath(index);
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == QFileSystemModel::FileNameRole)
            return entry->shown;
        if (role == QFileSystemModel::FilePathRole)
            return folder_ + QLatin1Char('/') + entry->shown;
        if (role == Qt::DecorationRole && Files() && Files()->iconProvider())
            return Files()->iconProvider()->icon(QAbstractFileIconProvider::File);
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return QLocale::system().formattedDataSize(entry->size);
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
        break;
    case TypeColumn:
        // Matched by extension alone, because the shown name is not the name on disk and the
        // content could not be read through it.
        if (role == Qt::DisplayRole)
            return QMimeDatabase().mimeTypeForFile(entry->shown, QMimeDatabase::MatchExtension).comment();
        break;
    case DateColumn:
        if (role == Qt::DisplayRole)
            return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(entry->modified), QLocale::ShortFormat);
        break;
    default:
        break;
    }
    return QVariant();
}

Qt::ItemFlags ByteNamesProxy::flags(const QModelIndex& index) const
{
    if (const Entry* entry = EntryAt(index)) {
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        // Entries that fail the name filter are listed only when the model disables such files
        // instead of hiding them; they then appear greyed.
        if (Passes(entry->shown))
            flags |= Qt::ItemIsEnabled;
        return flags;
    }
    return QIdentityProxyModel::flags(index);
}

QModelIndex ByteNamesProxy::mapToSource(const QModelIndex& proxy) const
{
    if (IsAdded(proxy))
        return QModelIndex();
    return QIdentityProxyModel::mapToSource(proxy);
}

QItemSelection ByteNamesProxy::mapSelectionToSource(const QItemSelection& selection) const
{
    // A range may reach into the added rows, which the model has no index for.
    QItemSelection mapped;
    for (const QItemSelectionRange& range : selection) {
        // Added rows come last, so a range that starts in them lies wholly within them.
        if (IsAdded(range.topLeft()))
            continue;
        QModelIndex bottomRight = range.bottomRight();
        if (IsAdded(bottomRight)) {
            // The range is cut back to the model's last row: with 5 model rows, a selection of
            // rows 3 to 6 is mapped as 3 to 4.
            const int last = ModelRows() - 1;
            if (last < range.top())
                continue;
            bottomRight = QIdentityProxyModel::index(last, bottomRight.column(), range.parent());
        }
        mapped.append(QItemSelectionRange(mapToSource(range.topLeft()), mapToSource(bottomRight)));
    }
    return mapped;
}

bool ByteNamesProxy::Passes(const QString& shown) const
{
    const QFileSystemModel* files = Files();
    if (!files || files->nameFilters().isEmpty())
        return true;
    const Qt::CaseSensitivity sensitivity =
        files->filter() & QDir::CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& pattern : files->nameFilters()) {
        // The converted pattern is anchored, so it has to match the whole name: *.bmp takes a.bmp
        // but not a.bmp.txt.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    sensitivity == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                       : QRegularExpression::NoPatternOption);
        if (re.match(shown).hasMatch())
            return true;
    }
    return false;
}

std::vector<ByteNamesProxy::Entry> ByteNamesProxy::ReadFolder() const
{
    std::vector<Entry> found;
    const QFileSystemModel* files = Files();
    // Only regular files are added, so a model that lists no files gets none here either.
    if (folder_.isEmpty() || !files || !(files->filter() & QDir::Files))
        return found;
    const QByteArray folder = codecs::EncodePath(folder_);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return found;
    const bool hidden = files->filter() & QDir::Hidden;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        // The model lists every name that is UTF-8.
        if (!codecs::HasEscapedBytes(codecs::DecodePath(name)) || (!hidden && name.startsWith('.')))
            continue;
        struct stat st {};
        // stat follows links: a link to a regular file is kept, while a broken one or one to a
        // folder is dropped.
        if (::stat((folder + '/' + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Entry entry{name, codecs::DisplayName(codecs::DecodePath(name)), qint64(st.st_size), qint64(st.st_mtime)};
        if (Passes(entry.shown) || files->nameFilterDisables())
            found.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Two different names can look alike when shown, so the raw bytes settle the order. Relist
    // compares the lists position by position, and readdir promises no order.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        const int c = QString::localeAwareCompare(a.shown, b.shown);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return found;
}

void ByteNamesProxy::Refresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The zero timer waits until the source model has finished its current change, so no row
    // signals are sent in the middle of it. A burst of changes ends in one Relist, and the timer
    // dies with this object.
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        Relist();
    });
}

void ByteNamesProxy::Relist()
{
    // The index can be missing at first or be lost in a model reset, so it is looked up again from
    // the path.
    if (!folderIndex_.isValid() && Files() && !folder_.isEmpty())
        folderIndex_ = QPersistentModelIndex(Files()->index(folder_));
    std::vector<Entry> now = ReadFolder();
    const auto same = [](const Entry& a, const Entry& b) { return a.name == b.name; };
    // An unchanged list of names sends no signals, which leaves the view's selection and scroll
    // position alone.
    if (std::equal(now.begin(), now.end(), entries_.begin(), entries_.end(), same))
        return;
    const QModelIndex folder = FolderIndex();
    // entries_ is left as it was, so a later Relist still sees the difference and tries again.
    if (!folder.isValid())
        return;
    const int first = ModelRows();
    if (!entries_.empty()) {
        beginRemoveRows(folder, first, first + int(entries_.size()) - 1);
        entries_.clear();
        endRemoveRows();
    }
    if (!now.empty()) {
        // rowCount counts entries_, so the list must change between the begin and end calls. With
        // 5 model rows and 3 names, rows 5 to 7 are announced.
        beginInsertRows(folder, first, first + int(now.size()) - 1);
        entries_ = std::move(now);
        endInsertRows();
    }
}

} // namespace fw
