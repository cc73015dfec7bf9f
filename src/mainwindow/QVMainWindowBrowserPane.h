#pragma once

#include <QString>
#include <QtGlobal>

class QVGroupTreeDataSource;
class QWidget;

// What the main window asks of the photo browser in its pane: the view it
// places, the view that takes the keyboard focus after the group list, the
// empty-state tip, the selected count for the status line, and the display
// settings the window applies when it loads (style bits, thumbnail size and
// its bounds, spacing scale, the photos of a page, the group heads' redraw
// when the window's state changes). The pane lives as long as its view,
// which its parent owns. Main thread only.
class QVMainWindowBrowserPane {
public:
    virtual ~QVMainWindowBrowserPane() = default;

    virtual QWidget* view() const = 0;
    virtual QWidget* keyView() const = 0;
    virtual void setTipText(const QString& text) = 0;

    // Selected photos, those of collapsed groups counted only when asked.
    virtual qint64 selectCount(bool includeCollapse) const = 0;

    virtual quint64 style() const = 0;
    virtual void setStyle(quint64 style) = 0;
    virtual double thumbnailSize() const = 0;
    virtual void setThumbnailSize(double size) = 0;
    virtual double minThumbnailSize() const = 0;
    virtual void setMinThumbnailSize(double size) = 0;
    virtual double maxThumbnailSize() const = 0;
    virtual void setMaxThumbnailSize(double size) = 0;
    virtual double thumbnailSpaceScale() const = 0;
    virtual void setThumbnailSpaceScale(double scale) = 0;
    // The photos one screen of the browser shows.
    virtual qint64 pageItemCount() const = 0;
    virtual void setNeedsDisplayGroupCell(bool display) = 0;

    // The one place where the browser of the main window is made: in
    // `parent`, following `dataSource` (whose outline view is installed).
    static QVMainWindowBrowserPane* make(QWidget* parent, QVGroupTreeDataSource* dataSource);
};
