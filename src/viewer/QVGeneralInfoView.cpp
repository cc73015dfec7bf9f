/*
 * Shows general facts about the selected photos as label and value rows, with controls for flag,
 * rating and keywords and a click-to-rename file name. mergedInfos() folds the selection into at
 * most one entry per row, from the photo items first and then from one catalogue query.
 * showMerge() stores that result and refreshes drawing, controls and height from it. In m_infoDict
 * a missing key means no value and a null means differing values, a difference that drawInfo() and
 * updateControls() depend on. Edits are not written here but passed to the main window.
 */
#include "viewer/QVGeneralInfoView.h"

#include "core/QVDisplayName.h"
#include "viewer/QVInfoDrawing.h"
#include "viewer/QVInfoMergedValue.h"
#include "viewer/QVInfoScrollView.h"
#include "viewer/QVStarRatingCell.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerMainWindow.h"

#include "controls/QVModalTextField.h"
#include "controls/QVNamedImage.h"
#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVGroupItem.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/TypeIdentifier.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSizeF>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using Style = QVInfoDrawing::Style;

// The controls stand at fixed heights below the view's top, while the drawn rows are placed by
// QVInfoDrawing, so a change of the row height there needs new values here.
constexpr int kFlagY = 359;
constexpr int kRatingY = 394;
constexpr int kKeywordsY = 440;
constexpr int kKeywordsHeight = 55;
// Rows 10 and 11 carry a control on their label line, half a label lower.
constexpr double kControlRowShift = 6.5;

QVDatabase* mainFileDb() { return QVViewerEnvironment::current().mainFileDb; }

// An empty but non-null string stays a value; a null one becomes an invalid QVariant, which stands
// for no value in the merge.
QVariant textOrNone(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }

// Kept in UTC (shown in local time): cheaper to make and compare.
QVariant dateOf(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC); }

// The medium forms of the locale's date and time: the long date without
// its weekday and with short month names, the long time without its zone.
QString mediumDateTimeText(const QDateTime& dateTime)
{
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // A format of "dddd, MMMM d, yyyy" becomes "MMM d, yyyy": the weekday goes together with its
    // comma and spaces, then the month is shortened.
    dateFormat.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // "h:mm:ss AP t" becomes "h:mm:ss AP".
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    const QDateTime local = dateTime.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QLatin1Char(' ')
           + locale.toString(local.time(), timeFormat.trimmed());
}

double labelWidth(int row)
{
    return QVInfoDrawing::textWidth(platform::localized(QVGeneralInfoView::rowKeys().at(row)), Style::Label);
}

} // namespace

const QStringList& QVGeneralInfoView::rowKeys()
{
    // The order has to match the row constants, since the list is indexed by row. The same strings
    // serve as label keys for localization, as keys of m_infoDict and, for some rows, as column
    // names, so changing one affects all of these uses.
    static const QStringList keys{
        QStringLiteral("FileLocation"), QStringLiteral("FileName"),         QStringLiteral("UTIType"),
        QStringLiteral("FileSize"),     QStringLiteral("CreationDate"),     QStringLiteral("ModificationDate"),
        QStringLiteral("ImageSize"),    QStringLiteral("ImageDPI"),         QStringLiteral("ColorModel"),
        QStringLiteral("ColorSyncProfile"), QStringLiteral("FileFlag"),     QStringLiteral("FileStars"),
        QStringLiteral("Tag")};
    return keys;
}

QVGeneralInfoView::QVGeneralInfoView(QWidget* parent) : QWidget(parent) { buildControls(); }

QVGeneralInfoView::~QVGeneralInfoView() = default;

void QVGeneralInfoView::buildControls()
{
    m_flagButton = new QToolButton(this);
    m_flagButton->setObjectName(QStringLiteral("FlagButton"));
    m_flagButton->setAutoRaise(true);
    m_flagButton->setFocusPolicy(Qt::NoFocus);
    m_flagButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_flagButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    m_flagButton->setIconSize(QSize(16, 16));
    m_flagButton->setIcon(QVNamedImage::imageNamed(QStringLiteral("flag_16_s")));
    // The button starts 12 pixels after its own label, whose width depends on the translation; it
    // is measured once, here.
    m_flagButton->setGeometry(int(labelWidth(FileFlagRow)) + 12, kFlagY, 16, 16);
    connect(m_flagButton, &QToolButton::clicked, this, [] {
        if (QVViewerMainWindow* mainWindow = QVViewerEnvironment::current().mainWindow)
            mainWindow->flagClicked();
    });

    m_ratingIndicator = new QVStarRatingCell(this);
    m_ratingIndicator->setObjectName(QStringLiteral("RatingIndicator"));
    m_ratingIndicator->setMinValue(0);
    m_ratingIndicator->setMaxValue(5);
    m_ratingIndicator->setEditable(true);
    m_ratingIndicator->setGeometry(int(labelWidth(FileStarsRow)) + 12, kRatingY, 80, 16);
    connect(m_ratingIndicator, &QVStarRatingCell::action, this, &QVGeneralInfoView::ratingDidChange);

    m_keywordsTokenField = new QVTagTokenField(this);
    m_keywordsTokenField->setObjectName(QStringLiteral("KeywordsTokenField"));
    QFont font = QApplication::font();
    font.setPixelSize(12);
    m_keywordsTokenField->setFont(font);
    // As its delegate, this view supplies the field's completions and hears when it gets the
    // focus; the edited tokens come through the action signal.
    m_keywordsTokenField->setTokenDelegate(this);
    m_keywordsTokenField->setGeometry(7, kKeywordsY, std::max(0, width() - 14), kKeywordsHeight);
    connect(m_keywordsTokenField, &QVTagTokenField::action, this, &QVGeneralInfoView::keywordsDidChange);

    for (QWidget* control : {static_cast<QWidget*>(m_flagButton), static_cast<QWidget*>(m_ratingIndicator),
                             static_cast<QWidget*>(m_keywordsTokenField)})
        control->hide();
}

// ---- Merging ------------------------------------------------------------------------------

QString QVGeneralInfoView::catalogueColumn(int row)
{
    // An empty answer marks a row that the photo item supplies itself, such as the file size, and
    // mergedInfos() leaves that row out of the query.
    switch (row) {
    case UTITypeRow:
    case CreationDateRow:
    case ImageDPIRow:
    case ColorModelRow:
    case ColorSyncProfileRow:
    case TagRow: return rowKeys().at(row);
    case FileFlagRow: return QStringLiteral("FileFlag");
    case FileStarsRow: return QStringLiteral("FileStars");
    default: return {};
    }
}

// Turns a stored value into the one that is compared and shown. An invalid result means that this
// photo has no value for the row. The folder cache is the caller's, so that it lasts over a whole
// merge.
QVariant QVGeneralInfoView::valueOfRow(int row, const QVImageFileItem& photo, const QVariant& column, QVDatabase* db,
                                       QVImageFileItem::FolderCache& folders)
{
    // A catalogue NULL counts as no value, as the photo's own reads take it.
    const QVariant stored = platform::isAbsent(column) ? QVariant() : column;
    switch (row) {
    case FileLocationRow: return textOrNone(photo.folderPath(db, folders));
    case FileNameRow: return textOrNone(photo.fileName());
    case UTITypeRow:
    case ColorModelRow: return stored.isValid() ? QVariant(stored.toString()) : QVariant();
    case FileSizeRow: return QVariant::fromValue(photo.fileSize());
    // No birth time known (none recorded, or the volume gives 0): no date,
    // rather than 1970.
    case CreationDateRow: return stored.toDouble() != 0 ? dateOf(stored.toDouble()) : QVariant();
    case ModificationDateRow: return dateOf(photo.modifiedDate());
    case ImageSizeRow: return photo.imageSize();
    case ImageDPIRow:
    case ColorSyncProfileRow: return stored;
    // A photo without a recorded flag counts as unflagged and one without a rating as 0 stars, so
    // such photos compare equal to ones where 0 is stored.
    case FileFlagRow: return stored.toLongLong() != 0;
    case FileStarsRow: return QVariant::fromValue(stored.toULongLong());
    // Having no tags gives an empty string and not an invalid value, so it takes part in the
    // comparison as a value of its own.
    case TagRow: return stored.isValid() ? stored.toString() : QStringLiteral("");
    default: return {};
    }
}

bool QVGeneralInfoView::isSameValue(int row, const QVariant& value, const QVariant& otherValue)
{
    // Text counts as the same regardless of case, so IMG_1.JPG and img_1.jpg do not make the row a
    // multivalue. In the default case, values that cannot be ordered against each other count as
    // different.
    switch (row) {
    case FileLocationRow:
    case FileNameRow:
    case UTITypeRow:
    case ColorModelRow:
    case ColorSyncProfileRow:
        return value.toString().compare(otherValue.toString(), Qt::CaseInsensitive) == 0;
    case CreationDateRow:
    case ModificationDateRow: return value.toDateTime() == otherValue.toDateTime();
    case ImageSizeRow: return value.toSizeF() == otherValue.toSizeF();
    case TagRow: return QVUtilities::isEqualTags(value, otherValue);
    default: return QVariant::compare(value, otherValue) == QPartialOrdering::Equivalent;
    }
}

QString QVGeneralInfoView::displayText(int row, const QVariant& value)
{
    switch (row) {
    // Names as they are on disk, kept so for the rename field, are drawn
    // with their controls made visible.
    case FileLocationRow:
    case FileNameRow: return QVDisplayName::of(value.toString());
    case UTITypeRow: {
        const QString description = platform::TypeIdentifier::description(value.toString());
        return description.isEmpty() ? value.toString() : description;
    }
    case FileSizeRow: return QVStringExt::stringWithFileSize(value.toULongLong());
    case CreationDateRow:
    case ModificationDateRow: return mediumDateTimeText(value.toDateTime());
    case ImageSizeRow: {
        const QSizeF size = value.toSizeF();
        return QStringLiteral("%1 x %2").arg(uint(size.width())).arg(uint(size.height()));
    }
    case ImageDPIRow: return platform::formatString(QStringLiteral("%@"), {value});
    default: return value.toString();
    }
}

// Works in three passes: the rows the photo items hold, the catalogue rows, then the photos for
// which no catalogue row came. A row that already has several values is skipped from then on, and
// the query is left once that is true of all its rows. A cancelled merge returns nothing rather
// than a partial result.
std::optional<QVGeneralInfoView::Merge> QVGeneralInfoView::mergedInfos(const QList<QVImageFileItem::Ptr>& photos,
                                                                        QVDatabase* db,
                                                                        const std::function<bool()>& isCancelled)
{
    // Asks at steps 1023, 2047 and so on, once per 1024 photos or query rows, which keeps the
    // callback's cost low. A selection of up to 1023 photos runs through without asking, and an
    // empty function counts as not cancelled.
    auto cancelled = [&isCancelled](qsizetype step) { return (step & 1023) == 1023 && isCancelled && isCancelled(); };
    std::array<QVInfoMergedValue, RowCount> merged;
    // The stored value (or the photo item's own) last fed to each row while
    // the row holds its value or none: the same one again changes nothing
    // and is not turned into a value a second time.
    std::array<QVariant, RowCount> lastStored;
    QVImageFileItem::FolderCache folders;
    auto feed = [&](int row, qsizetype position, const QVImageFileItem& photo, const QVariant& stored) {
        QVInfoMergedValue& value = merged[size_t(row)];
        QVariant& last = lastStored[size_t(row)];
        // Ten photos of one folder share a folder id, so the path is looked up for the first and
        // the other nine end here. An invalid value is not treated as a repeat and goes through
        // add() again.
        if (last.isValid() && stored == last) {
            value.addHeld(position);
            return;
        }
        value.add(position, valueOfRow(row, photo, stored, db, folders),
                  [row](const QVariant& a, const QVariant& b) { return isSameValue(row, a, b); });
        if (value.holdsValueOf(position) || value.isAbsent())
            last = stored;
    };

    Merge merge;
    QHash<qint64, qsizetype> positions;
    positions.reserve(photos.size());
    QList<qint64> ids;
    ids.reserve(photos.size());
    for (qsizetype p = 0; p < photos.size(); ++p) {
        if (cancelled(p))
            return std::nullopt;
        const QVImageFileItem* photo = photos.at(p).get();
        if (!photo)
            continue;
        ++merge.selectedCount;
        // A photo listed twice counts twice in selectedCount but is asked for once in the query,
        // and its first position stands for both.
        if (!positions.contains(photo->fileId())) {
            positions.insert(photo->fileId(), p);
            ids.append(photo->fileId());
        }
        // The rows the photo item holds, keyed by what it stores.
        const auto item = [&](int row, auto&& stored) {
            if (!merged[size_t(row)].isMultiple())
                feed(row, p, *photo, QVariant(stored()));
        };
        // The folder id stands in for the path, which valueOfRow() looks up when the id differs
        // from the one remembered. The value is passed as a function so that it is not read for a
        // row that already has several.
        item(FileLocationRow, [photo] { return photo->folderId(); });
        item(FileNameRow, [photo] { return photo->fileName(); });
        item(FileSizeRow, [photo] { return photo->fileSize(); });
        item(ModificationDateRow, [photo] { return photo->modifiedDate(); });
        item(ImageSizeRow, [photo] { return photo->imageSize(); });
    }

    // The catalogue's rows, in one query over the selection.
    QList<int> rows;
    QStringList columns;
    // rows and columns grow together: rows[k] belongs to columns[k] and to result column k + 1,
    // because column 0 holds the file id.
    for (int row = 0; row < RowCount; ++row) {
        if (!catalogueColumn(row).isEmpty()) {
            rows.append(row);
            columns.append(catalogueColumn(row));
        }
    }
    std::vector<bool> seen(size_t(photos.size()), false);
    auto open = [&merged, &rows] {
        return std::any_of(rows.begin(), rows.end(), [&merged](int row) { return !merged[size_t(row)].isMultiple(); });
    };
    if (db && !ids.isEmpty()) {
        QVDatabaseResultSet result = db->rowsWithFileIds(QStringLiteral("ImageFile"), ids, columns);
        for (qsizetype step = 0; result.next(); ++step) {
            if (cancelled(step))
                return std::nullopt;
            const auto position = positions.constFind(result.value(0).toLongLong());
            if (position == positions.constEnd())
                continue;
            const qsizetype p = position.value();
            seen[size_t(p)] = true;
            bool anyOpen = false;
            for (qsizetype k = 0; k < rows.size(); ++k) {
                const int row = rows.at(k);
                if (merged[size_t(row)].isMultiple())
                    continue;
                anyOpen = true;
                feed(row, p, *photos.at(p), result.value(int(k) + 1));
            }
            // Every row a multivalue: nothing further can change.
            if (!anyOpen)
                break;
        }
    }
    // Photos without a catalogue row have none of its values.
    for (qsizetype p = 0; p < photos.size() && open(); ++p) {
        const QVImageFileItem* photo = photos.at(p).get();
        // The mark is looked up by the first position of the file id, so the second listing of a
        // photo is not taken for one without a catalogue row. Without a database no photo is
        // marked as seen, and each feeds an empty value to the rows still open.
        if (!photo || seen[size_t(positions.value(photo->fileId()))])
            continue;
        for (const int row : std::as_const(rows))
            if (!merged[size_t(row)].isMultiple())
                feed(row, p, *photo, QVariant());
    }

    const QStringList& keys = rowKeys();
    for (int row = 0; row < RowCount; ++row)
        if (const std::optional<QVariant> entry = merged[size_t(row)].entry())
            merge.infoDict.insert(keys.at(row), *entry);
    return merge;
}

void QVGeneralInfoView::updateInfos()
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    const QList<QVImageFileItem::Ptr> photos = environment.selectedPhotos();
    // What is known at once of a large selection: how many photos; their
    // values follow.
    Merge pending;
    pending.selectedCount = qint64(photos.size());
    // The merge is handed to the reader together with a result handler. The handler takes the
    // database that is current when it runs, not the one passed to the merge.
    m_reader.update(photos, environment.mainFileDb, &QVGeneralInfoView::mergedInfos,
                    [this](const Merge& merge) { showMerge(merge, mainFileDb()); }, pending);
}

void QVGeneralInfoView::updateInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db)
{
    // A read still under way is cancelled first, or its result could later replace the one shown
    // here.
    m_reader.cancel();
    showMerge(mergedInfos(photos, db).value_or(Merge()), db);
}

void QVGeneralInfoView::showMerge(const Merge& merge, QVDatabase* db)
{
    // The two members are set first: updateControls() reads both, and sizeHint(), through
    // updateHeight(), reads the count.
    m_infoDict = merge.infoDict;
    m_selectedCount = merge.selectedCount;
    update();
    updateControls(db);
    updateHeight();
}

void QVGeneralInfoView::updateControls(QVDatabase* db)
{
    // During a read the dictionary may still be the empty one of the pending merge, so the
    // controls stay hidden instead of showing an unset flag or 0 stars.
    const bool hidden = m_selectedCount < 1 || isReading();
    m_flagButton->setHidden(hidden);
    m_ratingIndicator->setHidden(hidden);
    m_keywordsTokenField->setHidden(hidden);

    const QVariant flag = m_infoDict.value(QStringLiteral("FileFlag"));
    const bool flagged = !platform::isAbsent(flag) && flag.toBool();
    m_flagButton->setIcon(QVNamedImage::imageNamed(flagged ? QStringLiteral("flag_16_s") : QStringLiteral("flag_16_n")));

    const QVariant stars = m_infoDict.value(QStringLiteral("FileStars"));
    m_ratingIndicator->setIntValue(platform::isAbsent(stars) ? 0 : stars.toInt());

    const QVariant tags = m_infoDict.value(QStringLiteral("Tag"));
    QString tagIds;
    // Differing tags leave the field empty with the multivalue text as its placeholder. For equal
    // tags or none the placeholder is cleared, as it could remain from an earlier selection.
    if (platform::isNull(tags)) {
        m_keywordsTokenField->setPlaceholder(QVInfoDrawing::multivalueText(),
                                             QVInfoDrawing::font(Style::Multivalue),
                                             QVInfoDrawing::color(Style::Multivalue));
    } else {
        m_keywordsTokenField->setPlaceholder(QString());
        tagIds = tags.toString();
    }
    m_keywordsTokenField->setStringValue(QVGroupItem::stringWithDbKey(
        QStringLiteral("Tag"), QVUtilities::tagIdStringToTagString(tagIds, db, false)));
}

QSize QVGeneralInfoView::sizeHint() const
{
    // With the field at 440 and 55 high this gives 505, which leaves ten pixels below it. With
    // nothing selected the height is 0.
    const int height = m_selectedCount > 0 ? m_keywordsTokenField->y() + m_keywordsTokenField->height() + 10 : 0;
    return QSize(width(), height);
}

void QVGeneralInfoView::updateHeight()
{
    QVInfoScrollView::setDocumentHeight(this, sizeHint().height());
}

// ---- Drawing --------------------------------------------------------------------------------

void QVGeneralInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_selectedCount < 1) {
        QVInfoDrawing::drawEmptyMessage(painter, rect(), platform::localized("No Selection"));
        return;
    }
    drawInfo(painter);
}

void QVGeneralInfoView::drawInfo(QPainter& painter)
{
    const QRectF bounds = rect();
    const QStringList& keys = rowKeys();
    const QString multivalue = QVInfoDrawing::multivalueText();
    for (int row = 0; row < RowCount; ++row) {
        QRectF label = QVInfoDrawing::labelRect(bounds, row);
        const QRectF value = QVInfoDrawing::valueRect(bounds, row);
        if (row == FileFlagRow || row == FileStarsRow)
            label.translate(0, kControlRowShift);
        QVInfoDrawing::drawText(painter, platform::localized(keys.at(row)), label, Style::Label);

        const auto entry = m_infoDict.constFind(keys.at(row));
        const bool present = entry != m_infoDict.constEnd();
        // A null entry means differing values. Flag and rating write that beside their control,
        // the text rows in the value column, and the tag row leaves it to the placeholder of its
        // field.
        if (present && platform::isNull(entry.value())) {
            if (row == FileFlagRow || row == FileStarsRow) {
                // "(Multivalue)" right of the control, on its label line.
                const QWidget* control = row == FileFlagRow ? static_cast<QWidget*>(m_flagButton) : m_ratingIndicator;
                // For the 16 wide flag button at x = 60 the text starts at 81 and runs to the
                // right edge of the value column.
                const double x = control->x() + control->width() + 5;
                const QRectF rect(x, label.y(), value.x() + value.width() - x, 13);
                QVInfoDrawing::drawText(painter, platform::formatString(QStringLiteral("(%@)"), {multivalue}), rect,
                                        Style::Multivalue);
            } else if (row != TagRow) {
                QVInfoDrawing::drawText(painter, multivalue, value, Style::Multivalue);
            }
        } else if (row < FileFlagRow && !isReading()) {
            // Rows from FileFlagRow on show their values in controls. During a read this branch is
            // skipped, so a value not read yet is not announced as undefined.
            QVInfoDrawing::drawText(painter,
                                    present ? displayText(row, entry.value()) : platform::localized("UndefinedValue"),
                                    value, Style::Value);
        }
        if (row != TagRow)
            QVInfoDrawing::drawSeparator(painter, bounds, QVInfoDrawing::kRowHeight * (row + 1) - 0.5);
    }
}

// ---- Controls -------------------------------------------------------------------------------

void QVGeneralInfoView::ratingDidChange(int value)
{
    if (QVViewerMainWindow* mainWindow = QVViewerEnvironment::current().mainWindow)
        mainWindow->ratingIndicatorAction(value);
}

void QVGeneralInfoView::keywordsDidChange()
{
    // The tokens now in the field are passed on as a whole, not as a difference from before. With
    // differing tags the field began empty, so the old tags are not among them.
    if (QVViewerMainWindow* mainWindow = QVViewerEnvironment::current().mainWindow)
        mainWindow->tagChanged(m_keywordsTokenField->tokens());
}

QStringList QVGeneralInfoView::completionsForSubstring(QVTagTokenField*, const QString& substring, int,
                                                       int* selectedIndex)
{
    if (selectedIndex)
        *selectedIndex = -1;
    QVDatabase* db = mainFileDb();
    return db ? db->completionArrayByTag(substring, 20) : QStringList();
}

void QVGeneralInfoView::didBecomeFirstResponder(QVTagTokenField* field)
{
    field->setPlaceholder(QString());
    // A widget inside a scroll area has the viewport as its parent and the scroll area above that;
    // in another place the cast gives null and nothing is scrolled. The y of 1000000 lies far
    // below the view's 505 pixels, to bring the keyword field at its end into sight.
    QWidget* viewport = parentWidget();
    if (auto* scrollView = viewport ? qobject_cast<QVScrollView*>(viewport->parentWidget()) : nullptr)
        scrollView->setQvScrollPoint(QPointF(0, 1000000));
}

// ---- Rename -----------------------------------------------------------------------------------

QRectF QVGeneralInfoView::fileNameHitRect() const { return QVInfoDrawing::valueRect(rect(), FileNameRow); }

void QVGeneralInfoView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QRectF hit = fileNameHitRect();
    if (!hit.contains(event->position()) || m_selectedCount != 1 || event->button() != Qt::LeftButton)
        return;
    const QString name = m_infoDict.value(QStringLiteral("FileName")).toString();
    // A hit rectangle of 150 x 13 at (100, 20) becomes 150 x 19 at (96, 17): moved left by 4 with
    // its width kept, and extended by 3 above and below.
    const QRect frame = hit.adjusted(-4, -3, -4, 3).toAlignedRect();
    auto* field = new QVModalTextField(frame, kFileNameFieldTag, this);
    field->setObjectName(QStringLiteral("FileNameField"));
    QFont font = QApplication::font();
    font.setPixelSize(11);
    field->setFont(font);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setText(name);
    field->setModalDelegate(this);
    field->show();
    field->setFocus(Qt::MouseFocusReason);
    const QString extension = QVStringExt::pathExtension(name);
    // For "IMG_1.jpg" this is 9 - 3 - 1 = 5, which selects "IMG_1" and leaves out the dot and the
    // extension, so that typing replaces the base name. A name without an extension is selected
    // whole.
    const qsizetype baseLength = extension.isEmpty() ? name.size() : name.size() - extension.size() - 1;
    field->setSelection(0, int(baseLength));
    m_fileNameField = field;
}

void QVGeneralInfoView::textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text)
{
    if (QVViewerMainWindow* mainWindow = QVViewerEnvironment::current().mainWindow)
        mainWindow->textFieldDidFinished(field, modalTag, text);
}

void QVGeneralInfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A view width of 200 gives 186, with a margin of 7 on either side; below 14 the field's width
    // is held at 0. Its position and height are kept, since sizeHint() is computed from them.
    m_keywordsTokenField->setGeometry(7, m_keywordsTokenField->y(), std::max(0, width() - 14),
                                      m_keywordsTokenField->height());
}
