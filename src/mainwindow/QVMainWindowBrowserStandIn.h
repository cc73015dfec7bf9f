#pragma once

#include "mainwindow/QVMainWindowBrowserPane.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupTreeBrowser.h"
#include "model/QVGroupTreeDataSource.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

class QLabel;
class QListWidget;

// The region beside the group list that stands in for the photo browser
// until it exists: the empty-state tip while the group list shows no group,
// else the photos of the selected group (of every shown group while none is
// selected) as a list of file names, each with its thumbnail when one is
// cached. The list follows the group list's publications and selection.
// After a publication it selects the first leaf group when nothing is
// selected, as the browser selects the group at its top. After each reload
// it gives the main window the number of photos of all shown groups. It
// keeps the browser's display settings without drawing by them. Main
// thread only.
class QVMainWindowBrowserStandIn : public QStackedWidget,
                                   public QVGroupTreeBrowser,
                                   public QVMainWindowBrowserPane {
    Q_OBJECT
public:
    explicit QVMainWindowBrowserStandIn(QWidget* parent = nullptr);
    ~QVMainWindowBrowserStandIn() override;

    // Follows `dataSource`, whose outline view must be installed already
    // (its selection model is watched). Installs itself as its browser.
    void setGroupTreeDataSource(QVGroupTreeDataSource* dataSource);
    QVGroupTreeDataSource* groupTreeDataSource() const { return m_dataSource; }

    QLabel* tipView() const { return m_tip; }
    QListWidget* photoListView() const { return m_list; }
    void setTipText(const QString& text) override;

    // The photos listed now, in list order.
    const QVGroupItem::ImageList& shownImageFileItems() const { return m_shown; }
    // Lists the photos of the current selection again; the rows are rebuilt
    // only when the photos differ from those listed.
    void reloadPhotoList();

    // ---- QVMainWindowBrowserPane -----------------------------------------------
    QWidget* view() const override { return const_cast<QVMainWindowBrowserStandIn*>(this); }
    QWidget* keyView() const override;
    qint64 selectCount(bool includeCollapse) const override;
    quint64 style() const override { return m_style; }
    void setStyle(quint64 style) override { m_style = style; }
    double thumbnailSize() const override { return m_thumbnailSize; }
    void setThumbnailSize(double size) override { m_thumbnailSize = size; }
    double minThumbnailSize() const override { return m_minThumbnailSize; }
    void setMinThumbnailSize(double size) override { m_minThumbnailSize = size; }
    double maxThumbnailSize() const override { return m_maxThumbnailSize; }
    void setMaxThumbnailSize(double size) override { m_maxThumbnailSize = size; }
    double thumbnailSpaceScale() const override { return m_thumbnailSpaceScale; }
    void setThumbnailSpaceScale(double scale) override { m_thumbnailSpaceScale = scale; }
    qint64 pageItemCount() const override;
    void setNeedsDisplayGroupCell(bool display) override;

    // ---- QVGroupTreeBrowser ----------------------------------------------------
    void updateImageBrowserViewData(const QVGroupItem::List& leaves) override;
    void syncSelectForGroupOutlineView() override;
    void reloadData() override;

private:
    QVGroupItem::ImageList photosToShow() const;
    void fillRows();

    QPointer<QVGroupTreeDataSource> m_dataSource;
    QLabel* m_tip = nullptr;
    QListWidget* m_list = nullptr;
    QVGroupItem::ImageList m_shown;
    // A list reset with no publication after it (a scan request clearing
    // the list) is followed at the next turn of the event loop.
    QTimer m_resetReload;
    QList<QMetaObject::Connection> m_connections;
    quint64 m_style = 0;
    double m_thumbnailSize = 0;
    double m_minThumbnailSize = 0;
    double m_maxThumbnailSize = 0;
    double m_thumbnailSpaceScale = 1.0;
};
