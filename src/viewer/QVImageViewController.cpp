#include "viewer/QVImageViewController.h"

#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbContainerView.h"
#include "viewer/QVThumbnailView.h"

#include "controls/QVImagePaneInterpolation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The controller whose panes the held controls reach.
QVImageViewController* g_interpolationController = nullptr;

} // namespace

QVImageViewController::QVImageViewController(QObject* parent)
    : QObject(parent)
    , m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("ImageView"));
    // A plain arrangement until the split views come: the base holds the
    // panes over the strip, the status bar below it; the information area
    // waits unshown.
    m_contentBaseView = new QWidget(m_view);
    m_statusBarView = new QWidget(m_view);
    m_infoView = new QWidget(m_view);
    m_infoView->hide();
    m_imageContainerView = new QVImageContainerView(this, m_contentBaseView);
    auto* thumbContainerView = new QVThumbContainerView(this, m_contentBaseView);
    m_thumbnailView = thumbContainerView->thumbnailView();
    auto* content = new QVBoxLayout(m_contentBaseView);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_imageContainerView, 1);
    content->addWidget(thumbContainerView, 0);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_contentBaseView, 1);
    layout->addWidget(m_statusBarView, 0);
    m_navigationView = new QWidget(m_imageContainerView);
    auto* zoom = new QLabel(m_navigationView);
    zoom->setProperty("tag", 100);
    m_navigationView->hide();
    // The held controls (zoom slider, previous and next buttons) reach the
    // panes through this.
    g_interpolationController = this;
    QVImagePaneInterpolation::setHandler(
        [this](bool none, bool redraw) { setImageViewInterpolationNone(none, redraw); });
}

QVImageViewController::~QVImageViewController()
{
    if (g_interpolationController == this) {
        g_interpolationController = nullptr;
        QVImagePaneInterpolation::setHandler({});
    }
    delete m_view;
}

bool QVImageViewController::isCompareMode() const
{
    return (m_compareMode & 1) && m_imageContainerView->gridType() != QVImageGridOne;
}

void QVImageViewController::setStyle(quint64 style)
{
    if (style == m_style)
        return;
    m_style = style;
    for (QVImageView* pane : m_imageContainerView->visibleImageView())
        pane->updateInfoView();
}

void QVImageViewController::setImageViewInterpolationNone(bool none, bool update)
{
    for (QVImageView* pane : m_imageContainerView->visibleImageView()) {
        if (update)
            pane->setInterpolationNone(none);
        else
            pane->setInterpolationNone_NoneUpdate(none);
    }
}

void QVImageViewController::scanFinished()
{
    if (!m_thumbnailView->shouldStopAnimation())
        return;
    m_thumbnailView->setShouldStopAnimation(false);
    for (QVImageView* pane : m_imageContainerView->visibleImageView()) {
        pane->progressIndicatorView()->qvstopAnimation();
        pane->setNeedsDisplay(true);
    }
}

void QVImageViewController::updateZoomSizeSlider() {}
void QVImageViewController::updateInfoLabel() {}
void QVImageViewController::updatePrevNextButton() {}
void QVImageViewController::updateGridSegmentControl() {}
void QVImageViewController::showPrevNextButton(bool, double) {}
void QVImageViewController::image_View_Info(QObject*) {}
void QVImageViewController::image_View_PhotoBin(QObject*) {}
