#include "viewer/QVMoreInfoContainerView.h"

#include "viewer/QVInfoScrollView.h"
#include "viewer/QVMoreInfoView.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerMainWindow.h"

#include "controls/QVSegmentedControl.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>

namespace {

const QString kSelectInfoType = QStringLiteral("selectInfoType");
constexpr int kHeaderHeight = 28;

struct Table {
    const char* propertyType;
    QString dictionaryName;
    QVariant (QVDatabase::*read)(qint64 fileId, const QStringList& fields);
};

// The catalogue tables in the order they are read.
const std::array<Table, 5>& tables()
{
    static const std::array<Table, 5> list{{
        {"Exif", QVMoreInfoContainerView::exifDictionary(), &QVDatabase::exifDataWithFileIdAndFields},
        {"ExifAux", QVMoreInfoContainerView::exifAuxDictionary(), &QVDatabase::exifAuxDataWithFileIdAndFields},
        {"IPTC", QVMoreInfoContainerView::iptcDictionary(), &QVDatabase::iptcDataWithFileIdAndFields},
        {"Tiff", QVMoreInfoContainerView::tiffDictionary(), &QVDatabase::tiffDataWithFileIdAndFields},
        {"GPS", QVMoreInfoContainerView::gpsDictionary(), &QVDatabase::gpsDataWithFileIdAndFields},
    }};
    return list;
}

QString segmentLabelKey(const QString& type)
{
    if (type == QVMoreInfoContainerView::exifDictionary())
        return QStringLiteral("Exif");
    if (type == QVMoreInfoContainerView::iptcDictionary())
        return QStringLiteral("IPTC");
    if (type == QVMoreInfoContainerView::tiffDictionary())
        return QStringLiteral("TIFF");
    return QStringLiteral("GPS");
}

} // namespace

const QStringList& QVMoreInfoContainerView::infoTypes()
{
    static const QStringList types{exifDictionary(), iptcDictionary(), tiffDictionary(), gpsDictionary()};
    return types;
}

QVMoreInfoContainerView::QVMoreInfoContainerView(QWidget* parent) : QWidget(parent)
{
    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("MoreInfoHeaderView"));
    m_headerView->setFixedHeight(kHeaderHeight);
    m_headerView->installEventFilter(this);
    m_segmentedControl = new QVSegmentedControl(m_headerView);
    m_segmentedControl->setObjectName(QStringLiteral("InfoTypeSegmentedControl"));
    m_segmentedControl->setProperty("tag", 100);
    m_segmentedControl->setTrackingMode(QVSegmentedControl::TrackingMode::SelectOne);
    m_segmentedControl->hide();
    m_segmentedControl->installEventFilter(this);
    connect(m_segmentedControl, &QVSegmentedControl::segmentClicked, this,
            &QVMoreInfoContainerView::infoTypeSegClicked);
    m_messageField = new QLabel(platform::localized("Metadata info"), m_headerView);
    m_messageField->setObjectName(QStringLiteral("MetadataInfoField"));
    m_messageField->setProperty("tag", 101);
    m_messageField->setAlignment(Qt::AlignCenter);

    m_scrollView = new QVInfoScrollView(this);
    m_scrollView->setObjectName(QStringLiteral("MoreInfoScrollView"));
    m_infoView = new QVMoreInfoView;
    m_infoView->setObjectName(QStringLiteral("MoreInfoView"));
    m_scrollView->setDocumentView(m_infoView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerView);
    layout->addWidget(m_scrollView, 1);

    // The chosen type is read once.
    m_selectInfoType = platform::UserDefaults::stringValue(kSelectInfoType);

    // A place name that arrives shows in the GPS list.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("ReverseGeoFinished"), [this](const QString&, const QVariant&, const QVariantMap&) {
            if (m_infoView->selectInfoType().compare(gpsDictionary(), Qt::CaseInsensitive) != 0)
                return;
            m_infoView->updateInfo();
            m_infoView->update();
        });
    centreHeader();
}

QVMoreInfoContainerView::~QVMoreInfoContainerView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVMoreInfoContainerView::updateInfos()
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    updateInfos(environment.selectedPhotos(), environment.mainFileDb);
}

void QVMoreInfoContainerView::updateInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db)
{
    m_moreInfoDict.clear();
    m_selectCount = 0;
    std::array<std::optional<QVariantMap>, 5> merged;
    std::array<bool, 5> dropped{};
    for (const QVImageFileItem::Ptr& photo : photos) {
        if (!photo)
            continue;
        for (size_t t = 0; t < tables().size(); ++t) {
            if (dropped[t])
                continue;
            const Table& table = tables()[t];
            const QVariant row = db ? (db->*table.read)(photo->fileId(), {}) : QVariant();
            if (!row.isValid()) {
                // A photo without this table takes it out of the panel.
                dropped[t] = true;
                merged[t].reset();
                continue;
            }
            QVariantList values = row.toList();
            if (!values.isEmpty())
                values.removeFirst();
            const QString type = QString::fromLatin1(table.propertyType);
            if (merged[t])
                QVUtilities::mergePropertyDictionary(*merged[t], values, type);
            else
                merged[t] = QVUtilities::propertyDictionaryFromArray(values, type);
        }
        ++m_selectCount;
    }
    for (size_t t = 0; t < tables().size(); ++t)
        if (merged[t])
            m_moreInfoDict.insert(tables()[t].dictionaryName, *merged[t]);
    rebuildSegments();
    m_infoView->setSelectCount(m_selectCount);
    m_infoView->setSelectInfoType(presentInfoTypes().isEmpty() ? QString() : m_selectInfoType);
    m_infoView->updateInfo();
    m_infoView->update();
}

QStringList QVMoreInfoContainerView::presentInfoTypes() const
{
    QStringList present;
    for (const QString& type : infoTypes())
        if (m_moreInfoDict.contains(type) || (type == exifDictionary() && m_moreInfoDict.contains(exifAuxDictionary())))
            present.append(type);
    return present;
}

void QVMoreInfoContainerView::rebuildSegments()
{
    const QStringList present = presentInfoTypes();
    const int n = int(present.size());
    m_segmentedControl->setHidden(n == 0);
    m_segmentedControl->setSegmentCount(n);
    m_messageField->setHidden(n > 0);
    int selected = -1;
    for (int k = 0; k < n; ++k) {
        m_segmentedControl->setLabel(k, platform::localized(segmentLabelKey(present.at(k))));
        if (present.at(k).compare(m_selectInfoType, Qt::CaseInsensitive) == 0)
            selected = k;
    }
    if (selected < 0 && n > 0) {
        // A remembered type that is not present gives way to the first one.
        selected = 0;
        setSelectInfoTypeAndRemember(present.first());
    }
    if (selected >= 0)
        m_segmentedControl->setSelectedSegment(selected);
    fitSegmentedControl();
}

void QVMoreInfoContainerView::fitSegmentedControl()
{
    m_segmentedControl->resize(m_segmentedControl->sizeHint());
    centreHeader();
}

void QVMoreInfoContainerView::infoTypeSegClicked(int segment)
{
    const QStringList present = presentInfoTypes();
    if (segment < 0 || segment >= present.size())
        return;
    setSelectInfoTypeAndRemember(present.at(segment));
    m_infoView->setSelectInfoType(m_selectInfoType);
    m_infoView->updateInfo();
    m_scrollView->setQvScrollPoint(QPointF(0, 0));
    m_infoView->update();
}

void QVMoreInfoContainerView::setSelectInfoTypeAndRemember(const QString& type)
{
    m_selectInfoType = type;
    platform::UserDefaults::setObject(kSelectInfoType, type);
    platform::UserDefaults::synchronize();
}

void QVMoreInfoContainerView::centreHeader()
{
    const int width = m_headerView->width();
    const QSize control = m_segmentedControl->size();
    m_segmentedControl->move(int(std::rint((width - control.width()) / 2.0)), (kHeaderHeight - control.height()) / 2);
    m_messageField->setGeometry(0, 0, width, kHeaderHeight);
}

bool QVMoreInfoContainerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_headerView && event->type() == QEvent::Resize)
        centreHeader();
    // New segments show (and give the control its size) a moment later.
    else if (watched == m_segmentedControl && event->type() == QEvent::LayoutRequest)
        fitSegmentedControl();
    return QWidget::eventFilter(watched, event);
}
