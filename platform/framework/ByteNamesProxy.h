#pragma once

#include <QByteArray>
#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QString>

#include <vector>

class QFileSystemModel;

namespace fw {

// QFileSystemModel leaves out every file whose name is not UTF-8. Set between a file
// dialog and its model, this lists such files of the folder shown after the model's own
// entries, under the names Qt would show them (a U+FFFD for each run of bad bytes),
// filtered as the model filters; their exact paths come back through kExactPathRole.
class ByteNamesProxy final : public QIdentityProxyModel {
public:
    // The path of an entry as codecs::DecodePath holds it; null for the model's own entries.
    static constexpr int kExactPathRole = Qt::UserRole + 0x4E0;

    explicit ByteNamesProxy(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;

    // The folder the dialog shows, as Qt holds it. Listed again when the same folder
    // is shown or the model changes, so new files and a new name filter show.
    void ShowFolder(const QString& folder);

    bool IsAdded(const QModelIndex& index) const;
    // The exact path of index's file, added or not.
    QString ExactPath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;

private:
    struct Entry {
        QByteArray name;
        QString shown;
        qint64 size = 0;
        qint64 modified = 0;  // seconds since the epoch
    };

    QFileSystemModel* Files() const;
    QModelIndex FolderIndex() const;
    int ModelRows() const;
    const Entry* EntryAt(const QModelIndex& index) const;
    std::vector<Entry> ReadFolder() const;
    bool Passes(const QString& shown) const;
    // Lists the folder again, in a later pass of the event loop: the model may be mid-change.
    void Refresh();
    void Relist();

    QString folder_;
    QPersistentModelIndex folderIndex_;
    std::vector<Entry> entries_;
    bool refreshPending_ = false;
};

} // namespace fw
