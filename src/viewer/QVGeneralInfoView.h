#pragma once

#include "controls/QVModalTextField.h"
#include "controls/QVModalTextFieldDelegate.h"
#include "model/QVImageFileItem.h"
#include "viewer/QVInfoPanelReader.h"
#include "viewer/QVTagTokenField.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class QVDatabase;
class QVStarRatingCell;

// The general information panel: thirteen labelled rows of the selected
// photos' facts (folder, name, type, size, dates, pixel size, resolution,
// colour model and profile, flag, rating, keywords), each merged over the
// selection: a value that differs between the photos, or that some have and
// others lack, is shown as a multivalue. The last three rows are controls
// that edit the selection through the main window: the flag button, the
// star rating and the keyword field. A click on the name of a single
// selected photo opens an in-place rename.
//
// The selection is the main window's browser's, read when the main window
// asks for a refresh (`updateInfos`); the panel observes nothing itself.
// A large selection is merged by a background read: until its result comes
// the panel shows the selection's count with its rows empty and its
// controls hidden, and a newer refresh drops the older read.
// Coordinates are the widget's own (y grows downwards). Main thread only.
class QVGeneralInfoView : public QWidget, public QVTagTokenField::Delegate, public QVModalTextFieldDelegate {
    Q_OBJECT
public:
    enum Row {
        FileLocationRow,
        FileNameRow,
        UTITypeRow,
        FileSizeRow,
        CreationDateRow,
        ModificationDateRow,
        ImageSizeRow,
        ImageDPIRow,
        ColorModelRow,
        ColorSyncProfileRow,
        FileFlagRow,
        FileStarsRow,
        TagRow,
        RowCount
    };
    // The key of each row, also its label's localisation key.
    static const QStringList& rowKeys();

    explicit QVGeneralInfoView(QWidget* parent = nullptr);
    ~QVGeneralInfoView() override;

    // Merges the selected photos (browser order, folded groups left out),
    // updates the controls and the panel's height and redraws; a selection
    // above QVInfoPanelReader::synchronousLimit() is merged in the
    // background.
    void updateInfos();
    // The same over `photos`, read on `db`, at once.
    void updateInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db);
    // Whether the panel waits for the background read of its selection.
    bool isReading() const { return m_reader.isReading(); }

    // A merged selection: row key to value as in infoDict(), and the count.
    struct Merge {
        QVariantMap infoDict;
        qint64 selectedCount = 0;
    };
    // Merges `photos` on `db`, from any thread: the rows the photo items
    // hold from them, the others from one catalogue query over the
    // selection, each value compared as it comes and a row no longer read
    // once it is a multivalue. None when `isCancelled` answered YES first.
    static std::optional<Merge> mergedInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db,
                                            const std::function<bool()>& isCancelled = {});

    // Row key to merged value; the null object marks a multivalue, an absent
    // key a value no photo had.
    const QVariantMap& infoDict() const { return m_infoDict; }
    qint64 selectedCount() const { return m_selectedCount; }

    // The "ImageFile" column a row reads, empty for the rows the photo item
    // itself holds (and the folder, read through `folders`).
    static QString catalogueColumn(int row);
    // The value of one row for one photo, `column` being the row's stored
    // column value (none when it has none), and whether two values of a
    // row count as the same.
    static QVariant valueOfRow(int row, const QVImageFileItem& photo, const QVariant& column, QVDatabase* db,
                               QVImageFileItem::FolderCache& folders);
    static bool isSameValue(int row, const QVariant& value, const QVariant& otherValue);
    // The text of a present, single value of rows 0 to 9.
    static QString displayText(int row, const QVariant& value);

    QToolButton* flagButton() const { return m_flagButton; }
    QVStarRatingCell* ratingIndicator() const { return m_ratingIndicator; }
    QVTagTokenField* keywordsTokenField() const { return m_keywordsTokenField; }
    // The in-place name field while it is open.
    QVModalTextField* fileNameField() const { return m_fileNameField; }
    // Where a click opens the name field: row 1's value rectangle.
    QRectF fileNameHitRect() const;

    // The keyword field asks for the catalogue's keywords containing the
    // text (20 at most, none preselected) ...
    QStringList completionsForSubstring(QVTagTokenField* field, const QString& substring, int tokenIndex,
                                        int* selectedIndex) override;
    // ... and, when it gets the focus, loses its placeholder and scrolls
    // the panel to its bottom.
    void didBecomeFirstResponder(QVTagTokenField* field) override;
    // A committed name goes to the main window.
    void textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text) override;

    QSize sizeHint() const override;

    // The in-place name field's tag.
    static constexpr quint64 kFileNameFieldTag = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void showMerge(const Merge& merge, QVDatabase* db);
    void updateControls(QVDatabase* db);
    void updateHeight();
    void drawInfo(QPainter& painter);
    void ratingDidChange(int value);
    void keywordsDidChange();

    QVariantMap m_infoDict;
    qint64 m_selectedCount = 0;
    QToolButton* m_flagButton = nullptr;
    QVStarRatingCell* m_ratingIndicator = nullptr;
    QVTagTokenField* m_keywordsTokenField = nullptr;
    QPointer<QVModalTextField> m_fileNameField;
    QVInfoPanelReader m_reader{this};
};
