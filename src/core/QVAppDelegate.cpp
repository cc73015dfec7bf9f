#include "core/QVAppDelegate.h"

#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "platform/UserDefaults.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVGeoManager.h"
#include "scan/QVImageImporterManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QMainWindow>

namespace {
QVAppDelegate* g_delegate = nullptr;
namespace UD = platform::UserDefaults;
} // namespace

QVAppDelegate::QVAppDelegate(QObject* parent)
    : QObject(parent)
{
    g_delegate = this;
}

QVAppDelegate::~QVAppDelegate()
{
    if (g_delegate == this)
        g_delegate = nullptr;
}

QVAppDelegate* QVAppDelegate::defaultAppDelegate() { return g_delegate; }

QVariantList QVAppDelegate::filteredGroupTypeArray(const QVariant& stored)
{
    const int id = stored.metaType().id();
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        return {3, 5};
    QVariantList result;
    for (const QVariant& entry : stored.toList()) {
        bool ok = false;
        const qint64 value = entry.toLongLong(&ok);
        if (ok && value < 65)
            result.append(value);
    }
    return result;
}

QVariantList QVAppDelegate::defaultGroupPresets(bool canUseGeocoder)
{
    QVariantList presets;
    presets.append(QVariant(QVariantList{3, 5}));
    if (canUseGeocoder)
        presets.append(QVariant(QVariantList{3, 14}));
    presets.append(QVariant(QVariantList{3, 16}));
    presets.append(QVariant(QVariantList{3, 18}));
    presets.append(QVariant(QVariantList{3, 21}));
    presets.append(QVariant(QVariantList{3, 26}));
    presets.append(QVariant(QVariantList{16, 18}));
    return presets;
}

void QVAppDelegate::readSettings()
{
    m_recurseSubFolder = UD::boolValue(QStringLiteral("RecurseSubFolder"), true);
    m_recurseSubFolderForOpenFiles = true;
    m_groupTypeArray = std::make_shared<const QVariantList>(
        filteredGroupTypeArray(UD::object(QStringLiteral("GroupTypeArray"))));
    m_groupOrderDict = UD::dictionaryValue(QStringLiteral("groupOrder"));
    m_dontAutoSyncIPTC = UD::boolValue(QStringLiteral("dontAutoSyncIPTC"), false);
    m_sortType = static_cast<qint32>(UD::integerValue(QStringLiteral("SortType"), 1));
    m_descendingSort = UD::boolValue(QStringLiteral("DescendingSort"), false);
    m_filter = static_cast<quint64>(UD::integerValue(QStringLiteral("Filter"), 0));
}

void QVAppDelegate::writeDefaultGroupPresetsIfAbsent()
{
    if (UD::isArray(QStringLiteral("FavoriteGroupArrayArray")))
        return;
    UD::setObject(QStringLiteral("FavoriteGroupArrayArray"), defaultGroupPresets(QVGeoManager::canUseGeocoder()));
    UD::synchronize();
}

void QVAppDelegate::awakeFromNib()
{
    readSettings();

    m_imageImporterManager = std::make_shared<QVImageImporterManager>();
    QVImageImporterManager::setSharedManager(m_imageImporterManager);

    m_exifToolManager = QVExifToolManager::create();
    QVExifToolManager::setSharedManager(m_exifToolManager);

    writeDefaultGroupPresetsIfAbsent();

    m_mainWindowController = std::make_unique<QVMainWindowController>();
    m_mainWindowController->loadWindow();

    setBackingScaleFactor(currentBackingScaleFactor());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenRect = screen->geometry();
        m_maxScreenSize = std::max(m_screenRect.width(), m_screenRect.height());
    } else {
        m_screenRect = QRectF();
        m_maxScreenSize = 0;
    }
}

void QVAppDelegate::applicationDidFinishLaunching()
{
    if (m_mainWindowController)
        m_mainWindowController->showWindow();
    m_isAppDidFinishLaunch = true;
}

void QVAppDelegate::applicationWillTerminate()
{
    m_mainWindowController.reset();
    QVExifToolManager::setSharedManager(nullptr);
    m_exifToolManager.reset();
    QVImageImporterManager::setSharedManager(nullptr);
    m_imageImporterManager.reset();
}

double QVAppDelegate::currentBackingScaleFactor() const
{
    if (m_mainWindowController && m_mainWindowController->window())
        return m_mainWindowController->window()->devicePixelRatioF();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

int QVAppDelegate::thumbnailSize() const
{
    const double scale = m_mainWindowController && m_mainWindowController->window()
                             ? m_mainWindowController->window()->devicePixelRatioF()
                             : m_backingScaleFactor;
    return scale > 1.0 ? 512 : 256;
}

void QVAppDelegate::setRecurseSubFolder(bool value)
{
    if (m_recurseSubFolder == value)
        return;
    m_recurseSubFolder = value;
    UD::setObject(QStringLiteral("RecurseSubFolder"), value);
    UD::synchronize();
}

void QVAppDelegate::setDescendingSort(bool value)
{
    if (m_descendingSort == value)
        return;
    m_descendingSort = value;
    UD::setObject(QStringLiteral("DescendingSort"), value);
    UD::synchronize();
}

void QVAppDelegate::setFilter(quint64 value)
{
    if (m_filter == value)
        return;
    m_filter = value;
    UD::setObject(QStringLiteral("Filter"), static_cast<qulonglong>(value));
    UD::synchronize();
}

void QVAppDelegate::setSortType(qint32 value)
{
    if (m_sortType == value)
        return;
    m_sortType = value;
    UD::setObject(QStringLiteral("SortType"), value);
    UD::synchronize();
}

void QVAppDelegate::setGroupTypeArray(std::shared_ptr<const QVariantList> value)
{
    if (value == m_groupTypeArray)
        return;
    m_groupTypeArray = std::move(value);
    UD::setObject(QStringLiteral("GroupTypeArray"), m_groupTypeArray ? *m_groupTypeArray : QVariantList());
    UD::synchronize();
}

void QVAppDelegate::setGroupTypeArray(const QVariantList& value)
{
    setGroupTypeArray(std::make_shared<const QVariantList>(value));
}

QVariantList& QVAppDelegate::smartFilterPredicateArray()
{
    if (!m_smartFiltersLoaded) {
        m_smartFiltersLoaded = true;
        m_smartFilterPredicateArray = UD::arrayValue(QStringLiteral("SmartFilters"));
    }
    return m_smartFilterPredicateArray;
}

void QVAppDelegate::setSmartFilterPredicateArray(const QVariantList& value)
{
    m_smartFiltersLoaded = true;
    m_smartFilterPredicateArray = value;
}

QVSmartFilterPredicateWindowController* QVAppDelegate::smartFilterWindowController()
{
    if (!m_smartFilterWindowController) {
        m_smartFilterWindowController = std::make_unique<QVSmartFilterPredicateWindowController>();
        m_smartFilterWindowController->loadWindow();
    }
    return m_smartFilterWindowController.get();
}

QVariant QVAppDelegate::selectedSmartFilter()
{
    const QVariantList& filters = smartFilterPredicateArray();
    for (const QVariant& record : filters)
        if (record.toMap().value(QStringLiteral("isSelected")).toBool())
            return record;
    return filters.isEmpty() ? QVariant() : filters.first();
}
