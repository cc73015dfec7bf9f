#include "browser/QVImageBrowserContainerView.h"

#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserStyle.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVLargeViewStandIn.h"
#include "platform/UserDefaults.h"

#include <QResizeEvent>

namespace UD = platform::UserDefaults;

QVImageBrowserContainerView::QVImageBrowserContainerView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserContainerView"));
    m_scrollView = new QVImageBrowserScrollArea(this);
    m_browser = new QVImageBrowserView;
    m_scrollView->setImageBrowserView(m_browser);
    m_tipView = new QVImageBrowserTipView(this);
    m_tipView->raise();
}

QVImageBrowserContainerView::~QVImageBrowserContainerView() = default;

QVImageBrowserContainerView* QVImageBrowserContainerView::makeMainBrowser(QVGroupTreeDataSource* dataSource,
                                                                         QWidget* parent)
{
    auto* container = new QVImageBrowserContainerView(parent);
    container->imageBrowserView()->setGroupTreeDataSource(dataSource);
    // Until the large view is built, entering it shows the stand-in.
    QVImageBrowserView* browser = container->imageBrowserView();
    browser->setLargeViewEntryHandler([browser](const QVImageBrowserView::LargeViewEntry& entry) {
        QVLargeViewStandIn::enter(browser, entry);
    });
    QVImageBrowserView::setMainImageBrowserView(container->imageBrowserView());
    container->loadSettings();
    return container;
}

QVImageBrowserContainerView* QVImageBrowserContainerView::containerOf(const QVImageBrowserView* browser)
{
    QWidget* parent = browser ? browser->parentWidget() : nullptr;
    for (; parent; parent = parent->parentWidget())
        if (auto* container = qobject_cast<QVImageBrowserContainerView*>(parent))
            return container;
    return nullptr;
}

void QVImageBrowserContainerView::loadSettings()
{
    quint64 style = quint64(UD::integerValue(QStringLiteral("ImageBrowserViewStyle"), 15));
    if (UD::integerValue(QStringLiteral("ImageBrowserViewStyleVersion"), 0) == 0)
        style |= QVImageBrowserStyleFlag | QVImageBrowserStyleStar;
    m_browser->setStyle(style);
    m_browser->setMinThumbnailSize(64);
    m_browser->setMaxThumbnailSize(256);
    const double size = UD::doubleValue(QStringLiteral("ThumbnailSize"), 0);
    m_browser->setThumbnailSize(size == 0 ? 160 : size);
    const double scale = UD::doubleValue(QStringLiteral("ThumbSpaceScale"), 0);
    m_browser->setThumbnailSpaceScale(scale == 0 ? 1.0 : scale);
    m_browser->reloadData();
}

void QVImageBrowserContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scrollView->setGeometry(rect());
    m_tipView->setGeometry(rect());
}
