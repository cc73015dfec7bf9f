#pragma once

#include "model/QVLocation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QVMoreInfoContainerView;

// The metadata panel's list: one labelled row per field of the chosen type
// (EXIF, TIFF, IPTC or GPS) that has a value in the merged dictionaries of
// its container, in a fixed order; a multivalue shows as such. The EXIF list
// takes the camera's make and model from the TIFF data and the maker's lens
// and body records from the auxiliary EXIF data. The GPS list shows the
// positions in degrees, minutes and seconds and, when the position is one
// place, the place name the geocoding manager knows for it.
//
// It reads the merged dictionaries and the chosen type from the
// QVMoreInfoContainerView that holds its scroll view. Coordinates are the
// widget's own (y grows downwards). Main thread only.
class QVMoreInfoView : public QWidget {
    Q_OBJECT
public:
    // One drawn row: its label key and its value (the null object for a
    // multivalue; otherwise shown through QVGroupItem::stringWithDbKey).
    struct Row {
        QString labelKey;
        QVariant value;
    };

    // The row lists: 71 EXIF rows (LensModel and LensSerialNumber twice,
    // from two sources), 18 TIFF rows, 30 IPTC rows and the 31 GPS keys.
    static const QStringList& exifKeys();
    static const QStringList& tiffKeys();
    static const QStringList& iptcKeys();
    static const QStringList& gpsKeys();
    // The label key of the place row of the GPS list.
    static QString placeKey() { return QStringLiteral("GPSPlace"); }

    explicit QVMoreInfoView(QWidget* parent = nullptr);

    quint64 selectCount() const { return m_selectCount; }
    void setSelectCount(quint64 count) { m_selectCount = count; }
    // The type to show (a dictionary name of QVMoreInfoContainerView), null
    // when none is present.
    QString selectInfoType() const { return m_selectInfoType; }
    void setSelectInfoType(const QString& type) { m_selectInfoType = type; }
    // While the container's background read runs nothing is drawn (the
    // selection's tables are not known yet).
    bool isReading() const { return m_reading; }
    void setReading(bool reading) { m_reading = reading; }

    // Measures the chosen type's list and sets the view's height to it, at
    // least the visible area's.
    void updateInfo();
    void updateExif();
    void updateGPS();
    void updateWithPropertyKey(const QString& type);
    double frameHeight() const { return m_frameHeight; }

    // The rows of a type's list over merged dictionaries (dictionary name to
    // column dictionary); `place` is the place text of the GPS list's
    // position, none for no place row.
    static QList<Row> rowsOfType(const QString& type, const QVariantMap& moreInfoDict,
                                 const QVariant& place = QVariant());
    // The rows now drawn.
    QList<Row> rows() const;

    // "%d° %d´ %.1f˝" of the value in degrees, a space, the localised
    // reference ("" without one).
    static QString degreesText(const QVariant& reference, const QVariant& value);
    // "%.2f" of the value, a space, the unit text of the reference key's
    // reference ("" without one).
    static QString numberAndUnitText(const QString& referenceKey, const QVariant& reference, const QVariant& value);
    // The position of a merged GPS dictionary (south and west negative);
    // none unless latitude, longitude and their references are each one
    // value.
    static std::optional<QVLocation> locationOfGPS(const QVariantMap& gps);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVMoreInfoContainerView* container() const;
    QVariantMap moreInfoDict() const;
    // The place text of the GPS position (none while unknown); asks the
    // geocoding manager for an unknown position once.
    QVariant placeOfGPS(const QVariantMap& gps);
    void setFrameHeight(double height);

    quint64 m_selectCount = 0;
    QString m_selectInfoType;
    bool m_reading = false;
    double m_frameHeight = 0;
    QVariant m_place;
    std::optional<QVLocation> m_requestedLocation;
};
