/*
 * Presents a root row from whatever path its alias object resolves to at the moment of the call.
 * The name, icons and description each start from the alias object or folderPath(): with a path
 * they use the name and icon that the base class keeps for it, without one they fall back to the
 * alias object's name, a generic icon with a badge, and a fixed text. No mount state is stored
 * here, so a change shows at the next call.
 */
#include "mainwindow/QVFolderAliasItem.h"

#include "platform/Localized.h"

#include <QFileIconProvider>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The badge of a root that cannot be reached now: a small curved arrow in
// a white disc at the lower left, drawn over the generic icon.
QPixmap badgePixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16-unit grid and scaled: at size 32, s is 2 and the disc is 14
    // wide with its corner at (1, 17).
    const double s = size / 16.0;
    const QRectF disc(0.5 * s, 8.5 * s, 7 * s, 7 * s);
    painter.setPen(QPen(QColor(0, 0, 0, 110), 0.6 * s));
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    QPainterPath arrow;
    arrow.moveTo(2.4 * s, 13.6 * s);
    arrow.cubicTo(2.4 * s, 11.2 * s, 3.6 * s, 10.6 * s, 5.6 * s, 10.6 * s);
    painter.setPen(QPen(Qt::black, 1.1 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
    QPainterPath head;
    head.moveTo(4.6 * s, 9.4 * s);
    head.lineTo(6.2 * s, 10.6 * s);
    head.lineTo(4.6 * s, 11.8 * s);
    painter.drawPath(head);
    return pixmap;
}

} // namespace

// The null parent ends the base class's upward walks at this row, and the null name stays out of
// paths because folderPath() is overridden.
QVFolderAliasItem::QVFolderAliasItem(QVAliasObjectPtr aliasObject)
    : QVFolderItem(nullptr, QString())
    , m_aliasObject(std::move(aliasObject))
{
}

std::shared_ptr<QVFolderAliasItem> QVFolderAliasItem::folderAliasItemWithAliasObject(const QVAliasObjectPtr& aliasObject)
{
    return std::make_shared<QVFolderAliasItem>(aliasObject);
}

QString QVFolderAliasItem::folderPath() const
{
    return m_aliasObject ? m_aliasObject->aliasPath() : QString();
}

QString QVFolderAliasItem::displayName() const
{
    if (!m_aliasObject)
        return QString();
    // A root that is a volume's mount point shows the volume's label.
    const QString path = folderPath();
    // "/" skips the lookup and keeps the alias object's own name, as does a path whose shown name
    // comes back empty.
    if (!path.isEmpty() && path != QLatin1String("/")) {
        const QString name = shownName(path);
        if (!name.isEmpty())
            return name;
    }
    return m_aliasObject->displayName();
}

QList<QIcon> QVFolderAliasItem::displayIcons(double* value) const
{
    if (value)
        *value = 0;
    const QString path = folderPath();
    if (!path.isEmpty())
        return {shownIcon(path)};
    // A null alias object counts as local and so gets the plain folder icon.
    return {genericIcon(m_aliasObject ? m_aliasObject->type() : QVAliasTypeLocal), aliasBadge()};
}

QString QVFolderAliasItem::description() const
{
    const QString path = folderPath();
    return path.isEmpty() ? platform::localized("TryMounted") : path;
}

QIcon QVFolderAliasItem::genericIcon(quint32 aliasType)
{
    static const QFileIconProvider provider;
    switch (aliasType) {
    case QVAliasTypeNetwork:
        return QIcon::fromTheme(QStringLiteral("network-server"), provider.icon(QFileIconProvider::Network));
    case QVAliasTypeRemovable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"), provider.icon(QFileIconProvider::Drive));
    default:
        return QIcon::fromTheme(QStringLiteral("folder"), provider.icon(QFileIconProvider::Folder));
    }
}

QIcon QVFolderAliasItem::aliasBadge()
{
    // Built once, on the first call, at three sizes so that larger rows need not scale up the
    // 16-pixel drawing.
    static const QIcon badge = [] {
        QIcon icon;
        for (int size : {16, 32, 64})
            icon.addPixmap(badgePixmap(size));
        return icon;
    }();
    return badge;
}
