/*
 * Shows the metadata tables of the selected photos, one type at a time, under a segmented header.
 * Photos are merged into a Merge by mergedInfos, either through m_reader or at once, and showMerge
 * puts it on screen: segments first, then the list. The chosen type in m_selectInfoType is shared
 * by the header, the list and the user defaults. Segment numbers index presentInfoTypes(), so the
 * segments have to be rebuilt whenever m_moreInfoDict changes.
 */
#include "viewer/QVMoreInfoContainerView.h"

#include "viewer/QVInfoMergedValue.h"
#include "viewer/QVInfoScrollView.h"
#include "viewer/QVMoreInfoView.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerMainWindow.h"

#include "controls/QVSegmentedControl.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseSchema.h"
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
#include <vector>

namespace {

const QString kSelectInfoType = QStringLiteral("selectInfoType");
constexpr int kHeaderHeight = 28;

// Pairs a table's name in the catalogue with the key its merged values get in moreInfoDict.
struct Table {
    const char* name;
    QString dictionaryName;
};

// The catalogue tables in the order they are read.
const std::array<Table, 5>& tables()
{
    // Built on the first call, not at program start, because the entries come from the view's own
    // static functions.
    static const std::array<Table, 5> list{{
        {"Exif", QVMoreInfoContainerView::exifDictionary()},
        {"ExifAux", QVMoreInfoContainerView::exifAuxDictionary()},
        {"IPTC", QVMoreInfoContainerView::iptcDictionary()},
        {"Tiff", QVMoreInfoContainerView::tiffDictionary()},
        {"GPS", QVMoreInfoContainerView::gpsDictionary()},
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
    // The fallback covers GPS, the one type of infoTypes() not tested above; ExifAux has no
    // segment and does not get here.
    return QStringLiteral("GPS");
}

} // namespace

const QStringList& QVMoreInfoContainerView::infoTypes()
{
    // This order is the order of the segments from left to right. ExifAux is left out because
    // presentInfoTypes counts it under Exif.
    static const QStringList types{exifDictionary(), iptcDictionary(), tiffDictionary(), gpsDictionary()};
    return types;
}

QVMoreInfoContainerView::QVMoreInfoContainerView(QWidget* parent) : QWidget(parent)
{
    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("MoreInfoHeaderView"));
    m_headerView->setFixedHeight(kHeaderHeight);
    // The header is a plain widget with no layout of its own, so eventFilter places its children
    // again when it is resized.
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
            // The other lists show no place name, so they need no rebuilding.
            if (m_infoView->selectInfoType().compare(gpsDictionary(), Qt::CaseInsensitive) != 0)
                return;
            m_infoView->updateInfo();
            m_infoView->update();
        });
    // Places the control and the message once now, before a resize event has come.
    centreHeader();
}

QVMoreInfoContainerView::~QVMoreInfoContainerView()
{
    // The observer's lambda captures this and must not be called after the view is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVMoreInfoContainerView::updateInfos()
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    const QList<QVImageFileItem::Ptr> photos = environment.selectedPhotos();
    // What is known at once of a large selection: how many photos; their
    // tables follow.
    Merge pending;
    pending.selectCount = quint64(photos.size());
    m_reader.update(photos, environment.mainFileDb, &QVMoreInfoContainerView::mergedInfos,
                    [this](const Merge& merge) { showMerge(merge); }, pending);
}

void QVMoreInfoContainerView::updateInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db)
{
    // Drops a read still under way, so that its older result cannot replace the one shown next.
    m_reader.cancel();
    // An empty optional stands for a cancelled merge; it would be shown as no photos and no
    // tables.
    showMerge(mergedInfos(photos, db).value_or(Merge()));
}

std::optional<QVMoreInfoContainerView::Merge>
QVMoreInfoContainerView::mergedInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db,
                                     const std::function<bool()>& isCancelled)
{
    // Asks on one row in 1024, at steps 1023, 2047 and so on, which keeps the cost of the check
    // low. An empty function means that the merge cannot be cancelled.
    auto cancelled = [&isCancelled](qsizetype step) { return (step & 1023) == 1023 && isCancelled && isCancelled(); };
    Merge merge;
    QHash<qint64, qsizetype> positions;
    positions.reserve(photos.size());
    QList<qint64> ids;
    ids.reserve(photos.size());
    for (qsizetype p = 0; p < photos.size(); ++p) {
        if (!photos.at(p))
            continue;
        ++merge.selectCount;
        // A photo listed twice counts twice in selectCount but is read once. File ids 7, 7, 9 give
        // a count of 3, ids 7 and 9, and positions 0 and 2.
        if (!positions.contains(photos.at(p)->fileId())) {
            positions.insert(photos.at(p)->fileId(), p);
            ids.append(photos.at(p)->fileId());
        }
    }
    // Without a database, or with no photo, the result has the count alone and no tables.
    if (!db || ids.isEmpty())
        return merge;
    for (const Table& table : tables()) {
        const QString name = QString::fromLatin1(table.name);
        const QStringList columns = QVDatabaseSchema::metadataColumnNames(name);
        std::vector<QVInfoMergedValue> merged(size_t(columns.size()));
        // Counts the columns that are not yet a multivalue; at 0 the column loop is skipped for
        // the remaining rows.
        qsizetype open = columns.size();
        qsizetype rows = 0;
        QVDatabaseResultSet result = db->rowsWithFileIds(name, ids, columns);
        for (qsizetype step = 0; result.next(); ++step) {
            if (cancelled(step))
                return std::nullopt;
            // Column 0 of a result row is the file id, so metadata column c is read at c + 1.
            const auto position = positions.constFind(result.value(0).toLongLong());
            if (position == positions.constEnd())
                continue;
            // Counted before the columns are looked at, because the total decides below whether
            // each photo has this table. With 3 ids and 2 rows the table is left out.
            ++rows;
            // Once every column is a multivalue only the count is left.
            for (qsizetype c = 0; c < columns.size() && open > 0; ++c) {
                QVInfoMergedValue& value = merged[size_t(c)];
                if (value.isMultiple())
                    continue;
                // Most columns are empty: an empty one again changes nothing.
                const bool null = result.isNullAt(int(c) + 1);
                if (null && value.isAbsent())
                    continue;
                // An empty value is passed on too once the column holds something, since it may
                // differ from what came before. The position ties the value to its place in the
                // selection, so nothing here relies on the order of the rows.
                value.add(position.value(), null ? QVariant() : result.value(int(c) + 1),
                          &QVUtilitiesMetadata::isSameMetadataValue);
                // Columns that were a multivalue before this row were skipped above, so each one
                // lowers the count once at most.
                open -= value.isMultiple() ? 1 : 0;
            }
        }
        // A photo without this table takes it out of the panel.
        if (rows < ids.size())
            continue;
        // A column without an entry gets no key. The dictionary is stored even when it stays
        // empty, and its type then still counts as present.
        QVariantMap dictionary;
        for (qsizetype c = 0; c < columns.size(); ++c)
            if (const std::optional<QVariant> entry = merged[size_t(c)].entry())
                dictionary.insert(columns.at(c), *entry);
        merge.moreInfoDict.insert(table.dictionaryName, dictionary);
    }
    return merge;
}

void QVMoreInfoContainerView::showMerge(const Merge& merge)
{
    m_moreInfoDict = merge.moreInfoDict;
    m_selectCount = merge.selectCount;
    // Has to come before the list is told its type: it may replace m_selectInfoType when the
    // remembered type is not present.
    rebuildSegments();
    m_infoView->setSelectCount(m_selectCount);
    // With no table to show the list gets an empty type, while m_selectInfoType keeps the
    // remembered one for a later selection.
    m_infoView->setSelectInfoType(presentInfoTypes().isEmpty() ? QString() : m_selectInfoType);
    m_infoView->setReading(isReading());
    m_infoView->updateInfo();
    m_infoView->update();
}

QStringList QVMoreInfoContainerView::presentInfoTypes() const
{
    QStringList present;
    // A selection with ExifAux but no Exif table still gets the Exif segment.
    for (const QString& type : infoTypes())
        if (m_moreInfoDict.contains(type) || (type == exifDictionary() && m_moreInfoDict.contains(exifAuxDictionary())))
            present.append(type);
    return present;
}

void QVMoreInfoContainerView::rebuildSegments()
{
    // With GPS remembered and just Exif and TIFF present, n is 2, no label matches, and segment 0
    // is chosen with Exif as the new type. With nothing present the message takes the place of the
    // control.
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
        // Also written to the user defaults, so the replaced type does not come back with the next
        // selection.
        setSelectInfoTypeAndRemember(present.first());
    }
    if (selected >= 0)
        m_segmentedControl->setSelectedSegment(selected);
    fitSegmentedControl();
}

void QVMoreInfoContainerView::fitSegmentedControl()
{
    // The width wanted depends on the labels, so this follows each change of them; the new size
    // then needs centring again.
    m_segmentedControl->resize(m_segmentedControl->sizeHint());
    centreHeader();
}

void QVMoreInfoContainerView::infoTypeSegClicked(int segment)
{
    const QStringList present = presentInfoTypes();
    // A number outside the present types is ignored, which covers a click that names no segment.
    if (segment < 0 || segment >= present.size())
        return;
    setSelectInfoTypeAndRemember(present.at(segment));
    m_infoView->setSelectInfoType(m_selectInfoType);
    m_infoView->updateInfo();
    // The new list starts at its top and does not keep the scroll position of the one before.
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
    // A header 301 wide and a control of 200 by 22 give x = rint(50.5), which is 50 in the default
    // rounding mode, and y = 3. The message spans the whole header and centres its own text.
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
    // The filter just watches: both events go on to their widgets as the base class decides.
    return QWidget::eventFilter(watched, event);
}
