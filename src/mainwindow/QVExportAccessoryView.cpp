/*
 * Builds the row of export options and translates between its controls and the plain values the
 * export works with. The constructor lays out the type pop-up and the metadata checkbox above a
 * stack of three pages, one per kind of option. The type pop-up stays empty here and no page is
 * chosen by type; the export commands fill it, set the values, switch the page and read the
 * choices back once the panel closes.
 */
#include "mainwindow/QVExportAccessoryView.h"

#include "platform/ImageDestination.h"
#include "platform/Localized.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

QVExportAccessoryView::QVExportAccessoryView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("savePanelView"));
    m_typePopUp = new QComboBox(this);
    m_typePopUp->setObjectName(QStringLiteral("savePanelTypePopUp"));
    // The tags 100 and 300 are repeated as literals in viewWithTag(), which does not read this
    // property; change both together.
    m_typePopUp->setProperty("tag", 100);
    m_metadataCheckbox = new QCheckBox(platform::localized("ExportKeepMetadata"), this);
    m_metadataCheckbox->setObjectName(QStringLiteral("savePanelMetadataCheckbox"));
    m_metadataCheckbox->setProperty("tag", 300);

    m_tabView = new QStackedWidget(this);
    m_tabView->setObjectName(QStringLiteral("savePanelTabView"));
    // Pages get their index from the order in which they are added, and
    // QVExportCommands::saveTabWithType() returns these indexes. This empty page must therefore
    // stay first, as 0, followed by quality as 1 and TIFF as 2.
    m_tabView->addWidget(new QWidget(m_tabView));

    auto* qualityTab = new QWidget(m_tabView);
    auto* qualityLayout = new QHBoxLayout(qualityTab);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    m_qualitySlider = new QSlider(Qt::Horizontal, qualityTab);
    m_qualitySlider->setObjectName(QStringLiteral("saveQualitySlider"));
    m_qualitySlider->setRange(0, 100);
    qualityLayout->addWidget(new QLabel(platform::localized("ExportQuality"), qualityTab));
    qualityLayout->addWidget(new QLabel(platform::localized("ExportQualityLeast"), qualityTab));
    qualityLayout->addWidget(m_qualitySlider, 1);
    qualityLayout->addWidget(new QLabel(platform::localized("ExportQualityBest"), qualityTab));
    m_tabView->addWidget(qualityTab);

    auto* tiffTab = new QWidget(m_tabView);
    auto* tiffLayout = new QHBoxLayout(tiffTab);
    tiffLayout->setContentsMargins(0, 0, 0, 0);
    m_tiffCompressionBtn = new QComboBox(tiffTab);
    m_tiffCompressionBtn->setObjectName(QStringLiteral("tiffCompressionBtn"));
    // The value travels as item data, so selectTiffCompression() and tiffCompression() do not
    // depend on the order or the wording of the items.
    m_tiffCompressionBtn->addItem(platform::localized("ExportTiffCompressionNone"),
                                  qint64(platform::ImageDestination::tiffCompressionNone));
    m_tiffCompressionBtn->addItem(platform::localized("ExportTiffCompressionLZW"),
                                  qint64(platform::ImageDestination::tiffCompressionLZW));
    tiffLayout->addWidget(new QLabel(platform::localized("ExportTiffCompression"), tiffTab));
    tiffLayout->addWidget(m_tiffCompressionBtn);
    tiffLayout->addStretch(1);
    m_tabView->addWidget(tiffTab);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(platform::localized("ExportFormat"), this));
    typeRow->addWidget(m_typePopUp);
    typeRow->addSpacing(12);
    typeRow->addWidget(m_metadataCheckbox);
    typeRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addLayout(typeRow);
    layout->addWidget(m_tabView);
}

double QVExportAccessoryView::quality() const { return m_qualitySlider->value() / 100.0; }

void QVExportAccessoryView::setQuality(double quality)
{
    // Rounded, not cut off: 0.29 * 100 comes out just below 29 in floating point, and a plain
    // conversion to int would give 28. The slider holds the result within 0 to 100.
    m_qualitySlider->setValue(int(std::lround(quality * 100)));
}

qint64 QVExportAccessoryView::tiffCompression() const
{
    // 0 stands for no chosen item; savePanelDidEnd() stores 1 in its place.
    return m_tiffCompressionBtn->currentIndex() < 0 ? 0 : m_tiffCompressionBtn->currentData().toLongLong();
}

void QVExportAccessoryView::selectTiffCompression(qint64 compression)
{
    // findData() gives -1 for a value without an item, and index -1 clears the choice.
    m_tiffCompressionBtn->setCurrentIndex(m_tiffCompressionBtn->findData(compression));
}

QWidget* QVExportAccessoryView::viewWithTag(int tag) const
{
    if (tag == 100)
        return m_typePopUp;
    if (tag == 300)
        return m_metadataCheckbox;
    return nullptr;
}
