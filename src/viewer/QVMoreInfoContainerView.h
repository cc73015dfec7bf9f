#pragma once

#include "model/QVImageFileItem.h"
#include "viewer/QVInfoPanelReader.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVDatabase;
class QVInfoScrollView;
class QVMoreInfoView;
class QVSegmentedControl;

// The metadata panel: gathers the EXIF, auxiliary EXIF, IPTC, TIFF and GPS
// rows of the selected photos from the catalogue and merges each table over
// the selection (a field that differs, or that only some photos have,
// becomes the null object); a table that one photo lacks is left out for
// the whole selection. A segmented control offers the types present (EXIF
// when the EXIF or the auxiliary EXIF table is), and its list view shows the
// chosen one. The chosen type is remembered in the setting "selectInfoType";
// when it is not present the first present type replaces it.
//
// Its header (the segmented control, or the message "Metadata info" when no
// type is present) is placed by the main window; the list's scroll view is
// its own. A large selection is merged by a background read: until its
// result comes the panel shows no type, and a newer refresh drops the older
// read. Main thread only.
class QVMoreInfoContainerView : public QWidget {
    Q_OBJECT
public:
    // The dictionary names of the merged tables.
    static QString exifDictionary() { return QStringLiteral("{Exif}"); }
    static QString exifAuxDictionary() { return QStringLiteral("{ExifAux}"); }
    static QString iptcDictionary() { return QStringLiteral("{IPTC}"); }
    static QString tiffDictionary() { return QStringLiteral("{TIFF}"); }
    static QString gpsDictionary() { return QStringLiteral("{GPS}"); }
    // The types offered, in segment order: Exif, IPTC, TIFF, GPS.
    static const QStringList& infoTypes();

    explicit QVMoreInfoContainerView(QWidget* parent = nullptr);
    ~QVMoreInfoContainerView() override;

    // Gathers and merges the selected photos (browser order, folded groups
    // left out), rebuilds the segments and refreshes the list; a selection
    // above QVInfoPanelReader::synchronousLimit() is merged in the
    // background.
    void updateInfos();
    // The same over `photos`, read on `db`, at once.
    void updateInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db);
    // Whether the panel waits for the background read of its selection.
    bool isReading() const { return m_reader.isReading(); }

    // A merged selection: dictionary name to merged column dictionary as in
    // moreInfoDict(), and the count.
    struct Merge {
        QVariantMap moreInfoDict;
        quint64 selectCount = 0;
    };
    // Merges `photos` on `db`, from any thread: one query per table over
    // the selection, each value compared as it comes. None when
    // `isCancelled` answered YES first.
    static std::optional<Merge> mergedInfos(const QList<QVImageFileItem::Ptr>& photos, QVDatabase* db,
                                            const std::function<bool()>& isCancelled = {});
    // The user picked segment `segment`: its type becomes the chosen one
    // and the list shows it from its top.
    void infoTypeSegClicked(int segment);

    // Dictionary name to merged column dictionary (a QVariantMap).
    const QVariantMap& moreInfoDict() const { return m_moreInfoDict; }
    QString selectInfoType() const { return m_selectInfoType; }
    // The present types, in segment order.
    QStringList presentInfoTypes() const;

    // The header's pieces: the segmented control (tag 100) and the message
    // field (tag 101), both children of `headerView`.
    QWidget* headerView() const { return m_headerView; }
    QVSegmentedControl* infoTypeSegmentedControl() const { return m_segmentedControl; }
    QLabel* messageField() const { return m_messageField; }
    QVInfoScrollView* infoScrollView() const { return m_scrollView; }
    QVMoreInfoView* infoView() const { return m_infoView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMerge(const Merge& merge);
    void rebuildSegments();
    // Sized to fit, centred across the header.
    void fitSegmentedControl();
    void centreHeader();
    void setSelectInfoTypeAndRemember(const QString& type);

    QVariantMap m_moreInfoDict;
    QString m_selectInfoType;
    quint64 m_selectCount = 0;
    QWidget* m_headerView = nullptr;
    QVSegmentedControl* m_segmentedControl = nullptr;
    QLabel* m_messageField = nullptr;
    QVInfoScrollView* m_scrollView = nullptr;
    QVMoreInfoView* m_infoView = nullptr;
    QVInfoPanelReader m_reader{this};
};
