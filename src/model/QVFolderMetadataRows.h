#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QVDatabase;

// The rows of the tables keyed by photo ("FileId": Exif, Tiff, GPS, ...)
// for a set of photos, those of one catalogue folder. The first question
// for a table and a column list reads that table's rows of all the photos
// in one query, so a pass over a folder asks the catalogue once a table and
// not once a photo. Used by one thread while it goes through the folder.
class QVFolderMetadataRows {
public:
    // `fileIds`: the photos whose rows are read together; the rows of any
    // other photo are read on their own.
    QVFolderMetadataRows(QVDatabase* db, const QList<qint64>& fileIds);

    // The photo's first row of "select <columns> from <table> where FileId
    // = ?": every column by name, empty without a row, without a database,
    // or when the table or a column is not in the catalogue's schema.
    QVariantMap firstRow(const QString& table, const QStringList& columns, qint64 fileId);
    // The same question asked of the catalogue for one photo; `rows` is
    // asked instead when given.
    static QVariantMap firstRow(QVDatabase* db, const QString& table, const QStringList& columns, qint64 fileId,
                                QVFolderMetadataRows* rows);
    // A photo whose rows were written after the folder's were read: its rows
    // are read on their own from now on.
    void forget(qint64 fileId);

private:
    static bool inSchema(const QString& table, const QStringList& columns);
    static QVariantMap rowOf(const QStringList& columns, const QVariantList& values);
    const QHash<qint64, QVariantList>& tableRows(const QString& table, const QStringList& columns);

    QVDatabase* m_db;
    // The ids as one JSON array, bound as the one parameter of each query.
    QString m_fileIds;
    QSet<qint64> m_known;
    // The values by photo, per table and column list.
    QHash<QString, QHash<qint64, QVariantList>> m_tables;
    QSet<qint64> m_forgotten;
};
