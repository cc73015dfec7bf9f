#pragma once

#include "platform/PredicateExpression.h"

#include <QString>
#include <QVariant>

class QVDatabase;
class QVImageFileItem;

// The key-value source a smart filter is evaluated against: answers every
// attribute key for one photo, from the item or from the catalogue through
// the connection it was given (one query per key, nothing cached). A key
// prefixed "QV?-" answers its value wrapped in a QVPredicateCompareAgent,
// the receiver of the custom operators; size forms such as "KB-1_500000"
// answer numbers of bytes or pixels. The null object is never answered.
//
// The agent holds neither the item nor the connection and lives on the
// thread that evaluates the predicate.
class QVImageFileItemKeyValueAgent : public platform::KeyValueSource {
public:
    QVImageFileItemKeyValueAgent(const QVImageFileItem* imageFileItem = nullptr, QVDatabase* db = nullptr)
        : m_imageFileItem(imageFileItem)
        , m_db(db)
    {
    }

    const QVImageFileItem* imageFileItem() const { return m_imageFileItem; }
    void setImageFileItem(const QVImageFileItem* item) { m_imageFileItem = item; }
    QVDatabase* db() const { return m_db; }
    void setDb(QVDatabase* db) { m_db = db; }

    QVariant valueForKey(const QString& key) const;
    // The agent is read-only.
    void setValue(const QVariant&, const QString&) {}

    QVariant valueForKeyPath(const QString& keyPath) const override { return valueForKey(keyPath); }
    bool performCustomSelector(const QString& selector, const QVariant& receiver,
                               const QVariant& argument) const override;

    // The number a size form stands for ("Bytes-2048", "KB-1_5", "M-0_5");
    // none for any other text.
    static QVariant sizeFormValue(const QString& key);

private:
    QVariant plainValueForKey(const QString& key) const;
    QVariant placeText() const;
    QVariant dateTaken() const;

    const QVImageFileItem* m_imageFileItem;
    QVDatabase* m_db;
};
