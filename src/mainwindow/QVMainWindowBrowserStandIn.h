#pragma once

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
// selected, as the browser selects the group at its top. Main thread only.
class QVMainWindowBrowserStandIn : public QStackedWidget, public QVGroupTreeBrowser {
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
    void setTipText(const QString& text);

    // The photos listed now, in list order.
    const QVGroupItem::ImageList& shownImageFileItems() const { return m_shown; }
    // Lists the photos of the current selection again; the rows are rebuilt
    // only when the photos differ from those listed.
    void reloadPhotoList();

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
};
