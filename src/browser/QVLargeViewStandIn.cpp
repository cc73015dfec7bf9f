#include "browser/QVLargeViewStandIn.h"

#include "browser/QVImageBrowserCellPainter.h"
#include "browser/QVImageBrowserContainerView.h"
#include "core/QVUtilities.h"
#include "model/QVModelServices.h"

#include <QKeyEvent>
#include <QPainter>

// The photo must not be null. The thumbnail is read through m_photo, which is already set because
// the class declares it before m_thumbnail; the parameter itself has been moved from by then.
QVLargeViewStandIn::QVLargeViewStandIn(QVImageBrowserView* browser, QWidget* parent, QVImageFileItem::Ptr photo)
    : QWidget(parent), m_browser(browser), m_photo(std::move(photo)),
      m_thumbnail(m_photo->thumbnailImage_NoBuffer_NoPreload(QVModelServices::mainThumbDb()))
{
    setObjectName(QStringLiteral("LargeViewStandIn"));
    // paintEvent() fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (parent)
        parent->installEventFilter(this);
}

bool QVLargeViewStandIn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the pane go on to handle its own event.
    return false;
}

QVLargeViewStandIn* QVLargeViewStandIn::enter(QVImageBrowserView* browser,
                                              const QVImageBrowserView::LargeViewEntry& entry)
{
    if (!browser || !entry.focusFileItem)
        return nullptr;
    if (QVLargeViewStandIn* shown = shownOver(browser))
        shown->leave();
    QWidget* pane = QVImageBrowserContainerView::containerOf(browser);
    if (!pane)
        pane = browser;
    auto* standIn = new QVLargeViewStandIn(browser, pane, entry.focusFileItem);
    standIn->setGeometry(pane->rect());
    standIn->show();
    standIn->raise();
    standIn->setFocus(Qt::OtherFocusReason);
    return standIn;
}

QVLargeViewStandIn* QVLargeViewStandIn::shownOver(const QVImageBrowserView* browser)
{
    QWidget* pane = QVImageBrowserContainerView::containerOf(browser);
    if (!pane)
        pane = const_cast<QVImageBrowserView*>(browser);
    if (!pane)
        return nullptr;
    for (QVLargeViewStandIn* standIn : pane->findChildren<QVLargeViewStandIn*>(QString(), Qt::FindDirectChildrenOnly))
        if (!standIn->m_left)
            return standIn;
    return nullptr;
}

void QVLargeViewStandIn::leave()
{
    if (m_left)
        return;
    // Set before the browser is called, so a nested leave() returns at once and shownOver() no
    // longer reports this widget.
    m_left = true;
    if (QVImageBrowserView* browser = m_browser) {
        const QVImageBrowserIndex index = browser->indexForImageFile(m_photo);
        // When the browser has no index for the photo, its selection is left alone, but it still
        // gets the focus.
        if (index.isValid()) {
            browser->selectAll(false, true);
            m_photo->setIsSelected(true);
            browser->setShiftFileItem(m_photo);
            browser->setDownImageFileItem(m_photo);
            browser->scrollIndexToVisible(index);
            browser->selectDidChange();
            browser->setNeedsDisplay(true);
        }
        browser->setFocus(Qt::OtherFocusReason);
    }
    hide();
    // leave() can run inside this widget's own key or mouse handler, so the object has to outlive
    // the call.
    deleteLater();
}

void QVLargeViewStandIn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(38, 38, 38));
    const double margin = 24;
    const double textHeight = 22;
    // In a pane of 400 by 300 the photo gets 352 by 230, ending at y 254, and the name's line runs
    // from 258 to 280.
    const QRectF area = QRectF(rect()).adjusted(margin, margin, -margin, -margin - textHeight);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QImage& thumbnail = m_thumbnail;
    const QRectF image = QVImageBrowserCellPainter::imageRect(area, thumbnail, *m_photo, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (thumbnail.isNull()) {
        p.fillRect(image, QColor(70, 70, 70));
    } else {
        const double angle = m_photo->rotateAngle();
        QVUtilities::flipDrawCGImageInRect(&p, QVUtilities::rotateRect(image, angle), thumbnail, angle);
    }
    p.setPen(Qt::white);
    p.drawText(QRectF(margin, area.bottom() + 4, width() - 2 * margin, textHeight), Qt::AlignCenter,
               m_photo->fileName());
}

void QVLargeViewStandIn::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        leave();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QVLargeViewStandIn::mousePressEvent(QMouseEvent*) { leave(); }
