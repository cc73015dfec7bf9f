/*
 * Builds the strip inside its scroll view and sizes the pane from the saved split frames. That
 * height is read once, at construction, and sizeHint keeps reporting it; later resizes only pass
 * on to the scroll view.
 */
#include "viewer/QVThumbContainerView.h"

#include "viewer/QVThumbnailScrollView.h"
#include "viewer/QVThumbnailView.h"

#include "controls/QVThemes.h"
#include "platform/UserDefaults.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

QVThumbContainerView::QVThumbContainerView(QVImageViewController* controller, QWidget* parent)
    : QVColorView(parent)
    , m_scrollView(new QVThumbnailScrollView(this))
    , m_thumbnailView(new QVThumbnailView(controller))
    , m_initialHeight(int(std::lround(savedHeight(kDefaultHeight))))
{
    setObjectName(QStringLiteral("ThumbContainerView"));
    resize(width(), m_initialHeight);
    m_scrollView->setThumbnailView(m_thumbnailView);
    // Qt holds back the resize event of a widget not yet shown, so the scroll view is placed here
    // directly.
    m_scrollView->layoutThumbnailView();
}

double QVThumbContainerView::savedHeight(double height)
{
    const QVariantList frames = platform::UserDefaults::arrayValue(QString::fromLatin1(kSplitFramesKey));
    if (frames.size() < 2)
        return height;
    const QStringList fields = frames.at(1).toString().split(QLatin1Char(','));
    if (fields.size() < 4)
        return height;
    // "0, 400, 900, 120" gives 120; a height of 30, or a field that is no number (read as 0),
    // gives 48.
    return std::max(fields.at(3).trimmed().toDouble(), kMinimumHeight);
}

QSize QVThumbContainerView::sizeHint() const { return QSize(QVColorView::sizeHint().width(), m_initialHeight); }

void QVThumbContainerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QVThemes::photoBinBackgroundColor(true));
}

void QVThumbContainerView::resizeEvent(QResizeEvent* event)
{
    QVColorView::resizeEvent(event);
    m_scrollView->resizeWithOldSuperviewSize(event->oldSize());
}
