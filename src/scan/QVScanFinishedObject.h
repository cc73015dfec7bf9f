#pragma once

#include "core/QVAliasObject.h"

#include <QString>

#include <memory>

// The folder a completion trigger stands for: a root folder and the folder
// below it (a null text for the root folder itself). Fixed at creation.
class QVScanFinishedObject {
public:
    QVScanFinishedObject(QVAliasObjectPtr aliasObject, QString relativePath);

    static std::shared_ptr<QVScanFinishedObject> scanFinishedObjectWithAliasObject(const QVAliasObjectPtr& aliasObject,
                                                                                   const QString& relativePath);

    const QVAliasObjectPtr& aliasObject() const { return m_aliasObject; }
    const QString& relativePath() const { return m_relativePath; }

    // -2 when the other pair names another root folder (by identity); 0 for
    // the same folder; 1 when only this pair is the root folder itself, -1
    // when only the other is; else the relation of the two relative paths
    // (1: this one holds the other, -1: it lies inside it, -2: unrelated).
    int compare(const QVScanFinishedObject& other) const;

private:
    const QVAliasObjectPtr m_aliasObject;
    const QString m_relativePath;
};
