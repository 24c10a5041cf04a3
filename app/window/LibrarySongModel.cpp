/*
 * Feeds a table view from the song database, holding in memory just the rows read so far. A change
 * of words or of order ends in Refresh, which drops those rows and reads from the first again;
 * scrolling makes the view call canFetchMore and fetchMore, which append the next page. Both read
 * through FetchPage with the same stored words and order, so the pages join without gaps as long
 * as the database is unchanged. SongAt is the bounds check the other methods lean on.
 */
#include "app/window/LibrarySongModel.h"

#include "controls/KeyDisplay.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <set>

LibrarySongModel::LibrarySongModel(const LibraryDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), m_db(db) {
    // Reads the first page at once, so db must already be open for rows to appear.
    Refresh();
}

std::vector<LibrarySong> LibrarySongModel::FetchPage(int offset, int rows) const {
    // An unopened database gives an empty page, which Refresh takes as the end, so the view asks
    // for nothing more.
    if (!m_db.IsOpen())
        return {};
    return m_db.Page(m_wordsUtf8, m_order, m_descending, rows, offset);
}

void LibrarySongModel::SetWords(const QString& words) {
    // Compares the words untrimmed, so an added space still reads again, with the same search.
    if (words == m_words)
        return;
    m_words = words;
    Refresh();
}

void LibrarySongModel::Refresh(int atLeastRows) {
    beginResetModel();
    m_wordsUtf8 = m_words.trimmed().toStdString();
    // Whole pages, so that the next page starts where pages always do.
    const int rows = std::max(1, (atLeastRows + kPageRows - 1) / kPageRows) * kPageRows;
    // With atLeastRows 300 this reads 512 rows; with 0 it reads 256.
    m_rows = FetchPage(0, rows);
    // A short page proves the end. Exactly 256 matches leave this false until fetchMore gets an
    // empty page.
    m_atEnd = m_rows.size() < std::size_t(rows);
    endResetModel();
}

// The pointer goes into m_rows, so it must not be kept across a Refresh or fetchMore.
const LibrarySong* LibrarySongModel::SongAt(int row) const {
    return row >= 0 && std::size_t(row) < m_rows.size() ? &m_rows[std::size_t(row)] : nullptr;
}

void LibrarySongModel::RefreshSong(std::int64_t id) {
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id != id)
            continue;
        // A song no longer in the database keeps its old row until the next Refresh. The row also
        // keeps its place, even if the new value would sort elsewhere.
        if (std::optional<LibrarySong> now = m_db.SongById(id)) {
            m_rows[row] = std::move(*now);
            emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
        }
        return;
    }
}

int LibrarySongModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LibrarySongModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString LibrarySongModel::FormatDuration(std::int64_t ms) {
    if (ms <= 0)
        return QString();
    // Rounds to the nearest second before choosing the form: 187,000 ms gives 3:07, and 3,599,600
    // ms gives 1:00:00 rather than 60:00.
    const std::int64_t s = (ms + 500) / 1000;
    if (s >= 3600)
        return QString::asprintf("%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return QString::asprintf("%d:%02d", int(s / 60), int(s % 60));
}

QVariant LibrarySongModel::data(const QModelIndex& index, int role) const {
    const LibrarySong* song = SongAt(index.row());
    if (!song || !index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && (index.column() == Duration || index.column() == LastKey))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole)
        return QFile::decodeName(song->path.c_str()) +
               (song->member.empty()
                    ? QString()
                    : QStringLiteral(" \u2192 ") + QString::fromStdString(song->member));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Artist:
        return QString::fromStdString(song->artist);
    case Title:
        return QString::fromStdString(song->title.empty() ? song->name : song->title);
    case Disc:
        return QString::fromStdString(song->disc);
    case Duration:
        return FormatDuration(song->durationMs);
    case Graphics:
        return song->graphics ? QStringLiteral("CD+G") : QString();
    case LastKey:
        // Tests whether a key is stored, not its value, so an offset of 0 is still formatted.
        return song->lastKey ? KeyDisplay::FormatOffset(*song->lastKey) : QString();
    }
    return {};
}

QVariant LibrarySongModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[ColumnCount] = {"Artist",   "Title",    "Disc",
                                                   "Duration", "Graphics", "Key"};
    return section >= 0 && section < ColumnCount ? tr(names[section]) : QVariant();
}

bool LibrarySongModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd;
}

void LibrarySongModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd)
        return;
    std::vector<LibrarySong> page = FetchPage(int(m_rows.size()), kPageRows);
    m_atEnd = page.size() < std::size_t(kPageRows);
    // Tested before beginInsertRows, because an empty page would announce a last row before the
    // first.
    if (page.empty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    for (LibrarySong& s : page)
        m_rows.push_back(std::move(s));
    endInsertRows();
}

void LibrarySongModel::sort(int column, Qt::SortOrder order) {
    static const SongOrder orders[ColumnCount] = {SongOrder::Artist,   SongOrder::Title,
                                                  SongOrder::Disc,     SongOrder::Duration,
                                                  SongOrder::Graphics, SongOrder::LastKey};
    // -1 (no column): the search's own order, best matches first.
    const SongOrder wanted = column >= 0 && column < ColumnCount ? orders[column] : SongOrder::Rank;
    // Rank has one direction, so a descending request without a column counts as no change.
    const bool descending = wanted != SongOrder::Rank && order == Qt::DescendingOrder;
    if (wanted == m_order && descending == m_descending)
        return;
    m_order = wanted;
    m_descending = descending;
    Refresh();
}

Qt::ItemFlags LibrarySongModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList LibrarySongModel::mimeTypes() const {
    return {QString::fromLatin1(kSongIdsType), QStringLiteral("text/uri-list"),
            QStringLiteral("text/plain")};
}

// The view passes an index for each selected cell, so the set reduces them to rows, in table
// order. The caller owns the result.
QMimeData* LibrarySongModel::mimeData(const QModelIndexList& indexes) const {
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        if (SongAt(i.row()))
            rows.insert(i.row());
    if (rows.empty())
        return nullptr;
    QByteArray ids;
    QString text;
    QList<QUrl> urls;
    std::set<std::string> paths;
    for (int row : rows) {
        const LibrarySong& song = *SongAt(row);
        // Two songs of one zip give two ids but one path.
        ids += QByteArray::number(qlonglong(song.id)) + '\n';
        // A zipped song is its zip to other programs: it is the file they can open.
        if (paths.insert(song.path).second) {
            const QString path = QFile::decodeName(song.path.c_str());
            urls.push_back(QUrl::fromLocalFile(path));
            text += path + '\n';
        }
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kSongIdsType), ids);
    mime->setUrls(urls);
    mime->setText(text);
    return mime;
}
