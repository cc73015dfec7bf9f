#pragma once
// Helpers of the browser tests: leaf groups of photos of given pixel sizes
// and a browser in its pane, offscreen, at a given size.

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserView.h"
#include "model/QVGroupItem.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <memory>

namespace browsertest {

// A photo of `width` x `height` pixels; ids count up from 1.
inline QVImageFileItem::Ptr photo(double width, double height, double rotation = 0)
{
    static qint64 nextId = 1;
    const qint64 id = nextId++;
    auto item = QVImageFileItem::imageFileItemWithId(id, 1, QStringLiteral("photo%1.jpg").arg(id), 2048, 0);
    item->setImageSize(QSizeF(width, height));
    item->setRotateAngle(rotation);
    return item;
}

inline QVGroupItem::ImageList photos(int count, double width = 400, double height = 300)
{
    QVGroupItem::ImageList list;
    for (int i = 0; i < count; ++i)
        list.append(photo(width, height));
    return list;
}

// A top-level folder group holding `files`, folded in the browser when asked.
inline QVGroupItem::Ptr leaf(const QString& name, const QVGroupItem::ImageList& files, bool folded = false)
{
    const QVGroupItem::Ptr group = QVGroupItem::groupItemWithParent(nullptr, 5, name);
    group->setImageFiles(files);
    group->data()->setIsCollapsedForBrowser(folded);
    return group;
}

// A left-button press, move (with the button held) or release at `point`
// of the browser.
inline void sendMouse(QWidget* browser, QEvent::Type type, const QPointF& point,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, browser->mapToGlobal(point), button, held, modifiers);
    QApplication::sendEvent(browser, &event);
}

// A browser pane of `size` with style 15, t = 160 within 64 to 256, s = 1.
struct Pane {
    explicit Pane(QSize size = QSize(1000, 600), quint64 style = 15)
    {
        container.resize(size);
        browser()->setStyle(style);
        browser()->setMinThumbnailSize(64);
        browser()->setMaxThumbnailSize(256);
        browser()->setThumbnailSize(160);
        browser()->setThumbnailSpaceScale(1);
        // The vertical scroller stays, so the columns do not depend on it.
        container.scrollView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        container.show();
        QApplication::processEvents();
    }
    QVImageBrowserView* browser() const { return container.imageBrowserView(); }
    void show(const QVGroupItem::List& leaves)
    {
        browser()->setLeafGroupItemArray(leaves);
        browser()->reloadData();
        QApplication::processEvents();
    }
    void scrollTo(double y)
    {
        container.scrollView()->scrollToPoint(QPointF(0, y), false);
        QApplication::processEvents();
    }
    double top() const { return container.scrollView()->qvScrollPoint().y(); }

    QVImageBrowserContainerView container;
};

} // namespace browsertest
