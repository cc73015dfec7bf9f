#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QVExifToolManager;
class QVImageImporterManager;
class QVMainWindowController;
class QVSmartFilterPredicateWindowController;

// The application delegate: the process-wide hub that owns the settings the
// core reads, the catalogue connections, the work queues, the shared
// managers and the window controllers. Main thread only unless noted.
class QVAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit QVAppDelegate(QObject* parent = nullptr);
    ~QVAppDelegate() override;

    static QVAppDelegate* defaultAppDelegate();

    // Start-up, launch finish and shutdown.
    void awakeFromNib();
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void applicationWillTerminate();

    // Settings read at start-up (see readSettings()).
    bool recurseSubFolder() const { return m_recurseSubFolder; }
    void setRecurseSubFolder(bool value);
    quint64 filter() const { return m_filter; }
    void setFilter(quint64 value);
    qint32 sortType() const { return m_sortType; }
    void setSortType(qint32 value);
    bool descendingSort() const { return m_descendingSort; }
    void setDescendingSort(bool value);
    // The grouping levels. The setter writes only when handed another list
    // object than the one held (contents are not compared): a list held in a
    // shared_ptr is that object.
    std::shared_ptr<const QVariantList> groupTypeArray() const { return m_groupTypeArray; }
    void setGroupTypeArray(std::shared_ptr<const QVariantList> value);
    void setGroupTypeArray(const QVariantList& value);
    QVariantMap& groupOrderDict() { return m_groupOrderDict; }
    void setGroupOrderDict(const QVariantMap& value) { m_groupOrderDict = value; }
    bool dontAutoSyncIPTC() const { return m_dontAutoSyncIPTC; }
    void setDontAutoSyncIPTC(bool value) { m_dontAutoSyncIPTC = value; }
    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& value) { m_searchString = value; }
    bool recurseSubFolderForOpenFiles() const { return m_recurseSubFolderForOpenFiles; }
    bool isSlideShowMode() const { return m_isSlideShowMode; }
    void setIsSlideShowMode(bool value) { m_isSlideShowMode = value; }
    bool isAppDidFinishLaunch() const { return m_isAppDidFinishLaunch; }

    // The saved smart filters, loaded from "SmartFilters" on first use and
    // edited in place by their owners afterwards.
    QVariantList& smartFilterPredicateArray();
    void setSmartFilterPredicateArray(const QVariantList& value);
    // The first record whose "isSelected" is true, else the first, else none.
    QVariant selectedSmartFilter();

    // Edge in pixels of the thumbnails scans build: 512 on a high-density
    // main window, else 256.
    int thumbnailSize() const;
    double backingScaleFactor() const { return m_backingScaleFactor; }
    void setBackingScaleFactor(double value) { m_backingScaleFactor = std::min(value, 2.0); }
    QRectF screenRect() const { return m_screenRect; }
    double maxScreenSize() const { return m_maxScreenSize; }

    QVMainWindowController* mainWindowController() const { return m_mainWindowController.get(); }
    // The ExifTool bridge, or null when the tool is not installed.
    std::shared_ptr<QVExifToolManager> exifToolManager() const { return m_exifToolManager; }
    // The smart filter editor, made with its window on first use and kept.
    QVSmartFilterPredicateWindowController* smartFilterWindowController();
    // The image reader registry, made at start-up.
    std::shared_ptr<QVImageImporterManager> imageImporterManager() const { return m_imageImporterManager; }

    // The grouping presets written when "FavoriteGroupArrayArray" is absent.
    static QVariantList defaultGroupPresets(bool canUseGeocoder);
    // Filters a stored "GroupTypeArray": entries of 65 and more are dropped.
    static QVariantList filteredGroupTypeArray(const QVariant& stored);

private:
    void readSettings();
    void writeDefaultGroupPresetsIfAbsent();
    double currentBackingScaleFactor() const;

    bool m_recurseSubFolder = true;
    quint64 m_filter = 0;
    qint32 m_sortType = 1;
    bool m_descendingSort = false;
    std::shared_ptr<const QVariantList> m_groupTypeArray;
    QVariantMap m_groupOrderDict;
    bool m_dontAutoSyncIPTC = false;
    QString m_searchString;
    bool m_recurseSubFolderForOpenFiles = true;
    bool m_isSlideShowMode = false;
    bool m_isAppDidFinishLaunch = false;
    bool m_smartFiltersLoaded = false;
    QVariantList m_smartFilterPredicateArray;
    double m_backingScaleFactor = 1.0;
    QRectF m_screenRect;
    double m_maxScreenSize = 0;
    std::unique_ptr<QVMainWindowController> m_mainWindowController;
    std::shared_ptr<QVExifToolManager> m_exifToolManager;
    std::unique_ptr<QVSmartFilterPredicateWindowController> m_smartFilterWindowController;
    std::shared_ptr<QVImageImporterManager> m_imageImporterManager;
};
