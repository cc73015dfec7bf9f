/*
 * Pairs a root folder with a path below it and relates two such pairs, settling the plain cases
 * first so that the path comparison only meets two non-null paths under one root.
 */
#include "scan/QVScanFinishedObject.h"

#include "core/QVUtilitiesAccess.h"

QVScanFinishedObject::QVScanFinishedObject(QVAliasObjectPtr aliasObject, QString relativePath)
    : m_aliasObject(std::move(aliasObject))
    , m_relativePath(std::move(relativePath))
{
}

std::shared_ptr<QVScanFinishedObject>
QVScanFinishedObject::scanFinishedObjectWithAliasObject(const QVAliasObjectPtr& aliasObject, const QString& relativePath)
{
    return std::make_shared<QVScanFinishedObject>(aliasObject, relativePath);
}

int QVScanFinishedObject::compare(const QVScanFinishedObject& other) const
{
    if (m_aliasObject != other.m_aliasObject)
        return QVPathRelationUnrelated;
    // Null, not empty, marks the root folder: an empty text that is not null goes on to the path
    // comparison.
    const bool isRoot = m_relativePath.isNull();
    const bool otherIsRoot = other.m_relativePath.isNull();
    if (isRoot && otherIsRoot)
        return QVPathRelationSame;
    if (isRoot)
        return QVPathRelationAncestor;
    if (otherIsRoot)
        return QVPathRelationInside;
    return QVUtilitiesAccess::comparePath(m_relativePath, other.m_relativePath);
}
