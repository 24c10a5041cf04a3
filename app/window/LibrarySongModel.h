#pragma once
// The library's songs as the window's table shows them: the songs that match the
// words typed (every song when none), in the order chosen, fetched a page at a time
// as the table scrolls, so 200,000 songs cost what the rows on screen cost. Reads go
// through the window's own database connection. The rows drag as song ids (our own
// type, one id a line) and as the files' paths for other programs.
#include "library/LibraryDatabase.h"

#include <QAbstractTableModel>

#include <vector>

class LibrarySongModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Artist, Title, Disc, Duration, Graphics, LastKey, ColumnCount };
    static constexpr int kPageRows = 256;
    static constexpr const char* kSongIdsType = "application/x-karaphon-song-ids";

    explicit LibrarySongModel(const LibraryDatabase& db, QObject* parent = nullptr);

    // Shows the songs matching words from their first row.
    void SetWords(const QString& words);
    const QString& Words() const { return m_words; }
    // Reads the rows again (the database changed under them): a page, or as many as
    // atLeastRows in pages.
    void Refresh(int atLeastRows = 0);
    const LibrarySong* SongAt(int row) const;
    // Reads one song's row again, where it is among the rows read.
    void RefreshSong(std::int64_t id);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // "3:07" for a duration; "" for none.
    static QString FormatDuration(std::int64_t ms);

private:
    std::vector<LibrarySong> FetchPage(int offset, int rows) const;

    const LibraryDatabase& m_db;
    QString m_words;
    std::string m_wordsUtf8;
    SongOrder m_order = SongOrder::Rank;
    bool m_descending = false;
    std::vector<LibrarySong> m_rows;
    bool m_atEnd = false;
};
