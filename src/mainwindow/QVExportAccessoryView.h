#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QSlider;
class QStackedWidget;

// The options below the export panel's file list: the file type pop-up
// (tag 100), the checkbox that keeps the metadata (tag 300) and a tab view
// of the type's options: tab 0 none, tab 1 the quality slider (JPEG and
// JPEG 2000), tab 2 the TIFF compression pop-up, whose items carry their
// compression values as data. Main thread only.
class QVExportAccessoryView : public QWidget {
    Q_OBJECT
public:
    explicit QVExportAccessoryView(QWidget* parent = nullptr);

    QComboBox* typePopUp() const { return m_typePopUp; }
    QCheckBox* metadataCheckbox() const { return m_metadataCheckbox; }
    QStackedWidget* savePanelTabView() const { return m_tabView; }
    QSlider* saveQualitySlider() const { return m_qualitySlider; }
    QComboBox* tiffCompressionBtn() const { return m_tiffCompressionBtn; }

    // The slider as a quality from 0 to 1.
    double quality() const;
    void setQuality(double quality);
    // The compression value of the chosen item; selecting the item of a value
    // (none selected when no item has it).
    qint64 tiffCompression() const;
    void selectTiffCompression(qint64 compression);

    // The subview with a tag (100 the type pop-up, 300 the checkbox).
    QWidget* viewWithTag(int tag) const;

private:
    QComboBox* m_typePopUp = nullptr;
    QCheckBox* m_metadataCheckbox = nullptr;
    QStackedWidget* m_tabView = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QComboBox* m_tiffCompressionBtn = nullptr;
};
