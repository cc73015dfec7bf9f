/*
 * Exports the first selected photo to a file of a chosen type, and sets a selected photo's file as
 * the desktop picture. An export spans two moments: exportImage() prepares the image, its metadata
 * and its source path in members and opens the panel as a sheet, and savePanelDidEnd() later
 * writes from those members. The panel's options start from the controller's stored settings and
 * go back there when the user confirms. releasePanel() ends each run, confirmed or cancelled, and
 * must do so before another export can start.
 */
#include "mainwindow/QVExportCommands.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVExportAccessoryView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVImageFileItem.h"
#include "platform/DesktopPicture.h"
#include "platform/ImageDestination.h"
#include "platform/Localized.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVImageImporterManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QStackedWidget>

using platform::TypeIdentifier;

// Being a child of the controller, this object is destroyed with it at the latest, which keeps the
// reference valid.
QVExportCommands::QVExportCommands(QVMainWindowController& controller)
    : QObject(&controller), m_controller(controller)
{
}

QVExportCommands::~QVExportCommands()
{
    // The panel is a child of the window, not of this object, so it would stay behind if it were
    // not dropped here.
    if (m_savePanel)
        m_savePanel->deleteLater();
}

QVAppDelegate* QVExportCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVExportCommands::browser() const { return m_controller.imageBrowserView(); }

QWidget* QVExportCommands::window() const { return m_controller.window(); }

// ---- Binding and enabling ---------------------------------------------------------------------

void QVExportCommands::bindCommands(QVMainMenu& menu)
{
    using M = QVMainMenu;
    menu.bind(M::File, 5, [this] { exportImage(); });
    menu.bind(M::Photo, 30, [this] { setDesktop(); });
    // Their enabled state is the window's menu validation's.
}

// ---- Export -----------------------------------------------------------------------------------

void QVExportCommands::showAlert(const QString& message, const QString& informative, const QString& name) const
{
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::Ok,
                                  window());
    alert->setObjectName(name);
    alert->setInformativeText(informative);
    // The alert has to live until its sheet is closed, so the closing callback is what deletes it.
    QVSheet::qvBeginSheetModalForWindow(alert, window(), [alert](qint64) { alert->deleteLater(); });
}

void QVExportCommands::exportImage()
{
    // 1. An earlier export's metadata goes; one panel at a time.
    m_saveMetadata.clear();
    // The panel pointer doubles as the mark of a running export; releasePanel() resets it.
    if (m_savePanel)
        return;
    QVImageBrowserView* view = browser();
    QVAppDelegate* d = delegate();
    if (!view || !d)
        return;
    // Takes in the open groups only, and just the first photo of the list is exported.
    const QVImageBrowserView::ImageList selected = view->selectedFileArray(false);
    if (selected.isEmpty())
        return;
    const QVImageFileItem::Ptr photo = selected.first();
    QVDatabase* db = d->mainFileDb().get();
    const QString path = db ? photo->filePath(db) : QString();

    // 2. The large view's full-size image, else the file decoded at full size.
    QVImageImporterManager::Importer importer;
    // The importer is opened even if the photo already holds a full-size image, because the
    // metadata is read through it further down.
    if (const auto manager = d->imageImporterManager(); manager && !path.isEmpty())
        importer = manager->imageImporterForImageURL(path);
    QImage image;
    bool matched = false;
    // A held image counts only when the photo reports a match for scale 1.0; otherwise the image
    // stays null and the file is decoded instead.
    const QVImageFileItem::Images held = photo->appropriateImageForScale(1.0, &matched);
    if (matched && held)
        image = held->firstImage();
    if (image.isNull() && importer)
        image = QVImageImporterManager::createImageWithMaxSize(0, 0, importer, {});
    // 3. The catalogue's rotation baked in.
    if (!image.isNull() && photo->rotateAngle() != 0)
        image = QVUtilities::rotateImageRef(image, photo->rotateAngle());
    // 4.
    if (image.isNull()) {
        showAlert(platform::localizedFormat(QStringLiteral("Can not open file"), photo->fileName()),
                  platform::localizedFormat(QStringLiteral("Can not open file information"), QVUtilities::appName()),
                  QStringLiteral("ExportOpenFailedAlert"));
        return;
    }
    // 5.
    if (importer)
        m_saveMetadata = QVImageImporterManager::propertiesAtIndex(0, importer, false, {});
    // Kept in members because the write happens after the user has answered the panel. By then the
    // selection may be another one, and the export must still concern this photo.
    m_image = image;
    m_sourcePath = path;

    // 6. The panel and its accessory.
    auto* panel = new QFileDialog(window(), platform::localized("ExportPanelTitle"));
    panel->setObjectName(QStringLiteral("savePanel"));
    // Qt's own dialog is required: a native one has no widget layout into which the options could
    // be placed.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, platform::localized("ExportPanelPrompt"));
    panel->setDirectory(QFileInfo(path).absolutePath());
    auto* accessory = new QVExportAccessoryView(panel);
    // Row numbers start at 0, so rowCount() names the first free row: with four rows the options
    // go into row 4, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else if (panel->layout())
        panel->layout()->addWidget(accessory);
    // Both members are set before prepareSavePanel() runs, since it and setSaveType() reach the
    // options through them and would return early or skip steps on null.
    m_savePanel = panel;
    m_savePanelView = accessory;
    // activated fires only on the user's choice, not when code sets the index. That is why
    // prepareSavePanel() calls setSaveType() itself.
    connect(accessory->typePopUp(), &QComboBox::activated, this, &QVExportCommands::saveTypeChanged);
    prepareSavePanel(panel, path);

    // 7. As a sheet; OK writes the file.
    QVSheet::qvBeginSheet(window(), panel, [this, panel](qint64 returnCode) {
        // Cancelling skips the write but not the release, and an early return inside
        // savePanelDidEnd() gets there too.
        const QStringList chosen = panel->selectedFiles();
        if (returnCode == QVSheet::ReturnOK && !chosen.isEmpty())
            savePanelDidEnd(chosen.first());
        releasePanel();
    });
}

void QVExportCommands::savePanelDidEnd(const QString& chosenPath)
{
    // 8. The choices read back.
    QVExportAccessoryView* accessory = m_savePanelView;
    if (!accessory)
        return;
    // A pop-up without a current item gives an empty string, and the stored type then stays in
    // force.
    const QString type = accessory->typePopUp()->currentData().toString();
    if (!type.isEmpty())
        m_controller.setSaveUti(type);
    m_controller.setSaveQuality(accessory->quality());
    const qint64 compression = accessory->tiffCompression();
    // 0 means that no compression item was chosen, so 1 is stored.
    m_controller.setTiffCompression(compression == 0 ? 1 : compression);
    // isHidden() tells whether setSaveType() hid the checkbox itself. isVisible() would not do, as
    // it is also false for each control of a panel that has closed.
    const bool metadataShown = !accessory->metadataCheckbox()->isHidden();
    // The setting is the reverse of the checkbox: checked means keep, stored means remove. For a
    // type that offers no such choice the setting keeps its earlier value.
    if (metadataShown)
        m_controller.setRemoveMetadata(!accessory->metadataCheckbox()->isChecked());

    // 9. The write options: the source's metadata when kept, orientation 1.
    platform::ImageDestination::Options options;
    options.quality = m_controller.saveQuality();
    options.tiffCompression = m_controller.tiffCompression();
    // The metadata read earlier only serves as evidence that there is some; the writer gets the
    // path of the source file.
    if (!m_saveMetadata.isEmpty() && metadataShown && accessory->metadataCheckbox()->isChecked())
        options.metadataSourcePath = m_sourcePath;

    // 10. The file takes the type's extension, asking before it replaces a
    // file the panel did not ask about.
    const QString saveUti = m_controller.saveUti();
    const QString target = pathWithTypeExtension(chosenPath, saveUti);
    // The panel could only ask about the name it returned. If "a.jpg" was chosen with a PNG type,
    // the target becomes "a.jpg.png", and a file of that name needs its own question. Cancel is
    // the default answer, and anything but OK leaves the disk as it is.
    if (target != chosenPath && QFileInfo::exists(target)) {
        const auto answer = QMessageBox::question(
            window(), platform::localized("Larkspin"),
            platform::localizedFormat(QStringLiteral("ExportReplaceExisting"), QFileInfo(target).fileName()),
            QMessageBox::Cancel | QMessageBox::Ok, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
    }
    QString error;
    if (!platform::ImageDestination::write(m_image, target, saveUti, options, &error)) {
        showAlert(platform::localizedFormat(QStringLiteral("ExportWriteFailed"), QFileInfo(target).fileName()), error,
                  QStringLiteral("ExportWriteFailedAlert"));
        return;
    }
    // 11.
    rescanFolderOfFile(target);
}

// Lets the new file turn up in the browser when it was saved within the folders now shown; a
// target elsewhere starts no scan.
void QVExportCommands::rescanFolderOfFile(const QString& path) const
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    for (const QString& selected : d->selectedFolderPathArray()) {
        const QVPathRelation relation = QVUtilities::comparePath(selected, folder);
        // The first match ends the loop, so the folder is attached once even if several selected
        // folders cover it.
        if (relation == QVPathRelationSame || relation == QVPathRelationAncestor) {
            d->attachScanFolderArray({QVariant(QVariantList{folder, false})});
            return;
        }
    }
}

// Runs for each closed panel. The full-size image is let go here rather than held until the next
// export, and the null panel pointer allows a new one.
void QVExportCommands::releasePanel()
{
    // 12.
    m_image = QImage();
    m_saveMetadata.clear();
    m_sourcePath.clear();
    if (m_savePanel)
        m_savePanel->deleteLater();
    m_savePanel = nullptr;
    m_savePanelView = nullptr;
}

// The comparison ignores case, so "a.JPG" stays as it is for JPEG. A foreign ending is kept and
// extended, not replaced: "a.b" becomes "a.b." plus the type's first extension. A type without
// known extensions leaves the path alone.
QString QVExportCommands::pathWithTypeExtension(const QString& path, const QString& type)
{
    const QStringList extensions = TypeIdentifier::extensions(type);
    if (extensions.isEmpty() || extensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + extensions.first();
}

// ---- The save panel and its accessory -----------------------------------------------------------

QStringList QVExportCommands::writableTypes() { return platform::ImageDestination::typeIdentifiers(); }

QString QVExportCommands::saveTypeFromFilePath(const QString& path)
{
    const QString type = TypeIdentifier::identifierForPath(path);
    // A source whose type is unknown or cannot be written, such as a format that is only readable,
    // is exported as JPEG.
    return !type.isEmpty() && writableTypes().contains(type) ? type : QString::fromLatin1(TypeIdentifier::jpeg);
}

// The results are page indexes of the accessory's stack and have to follow the order in which its
// constructor adds the pages. Types without options get the empty page 0.
int QVExportCommands::saveTabWithType(const QString& type)
{
    if (type == QLatin1String("public.tiff"))
        return 2;
    if (type == QLatin1String("public.jpeg") || type == QLatin1String("public.jpeg-2000"))
        return 1;
    return 0;
}

// Runs once per panel, before it is shown. The type is derived from the source file only while
// none is stored; after that the last confirmed type is offered again, whatever the photo's own
// type is.
void QVExportCommands::prepareSavePanel(QFileDialog* panel, const QString& sourceFilePath)
{
    QVExportAccessoryView* accessory = m_savePanelView;
    if (!panel || !accessory)
        return;
    // 1.
    panel->selectFile(QFileInfo(sourceFilePath).completeBaseName());
    // 2.
    if (m_controller.saveUti().isEmpty())
        m_controller.setSaveUti(saveTypeFromFilePath(sourceFilePath));
    // 3.
    QComboBox* popUp = accessory->typePopUp();
    popUp->clear();
    for (const QString& type : writableTypes())
        popUp->addItem(QVUtilities::imageIOLocalizedString(type), type);
    // A stored type that is not in the list gives index -1, which leaves the pop-up without a
    // choice.
    popUp->setCurrentIndex(popUp->findData(m_controller.saveUti()));
    // 4.
    accessory->metadataCheckbox()->setChecked(!m_controller.removeMetadata());
    // 5.
    accessory->setQuality(m_controller.saveQuality());
    accessory->selectTiffCompression(m_controller.tiffCompression());
    // 6.
    setSaveType(m_controller.saveUti());
}

// Called while the panel is prepared and again on each type the user picks. The hidden state it
// gives the checkbox is read back by savePanelDidEnd() to tell whether metadata was on offer.
void QVExportCommands::setSaveType(const QString& type)
{
    QVExportAccessoryView* accessory = m_savePanelView;
    // 1. The panel's file type: the type's extensions.
    const QStringList extensions = TypeIdentifier::extensions(type);
    // A type without extensions leaves the panel's filter and suffix as they were. Otherwise the
    // extensions become one filter: "tiff" and "tif" give "*.tiff *.tif".
    if (m_savePanel && !extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : extensions)
            patterns << QStringLiteral("*.") + extension;
        m_savePanel->setNameFilter(QStringLiteral("%1 (%2)").arg(TypeIdentifier::description(type),
                                                                 patterns.join(QLatin1Char(' '))));
        // The dialog adds this to a name typed without an ending, so pathWithTypeExtension() has
        // work left only when the ending belongs to another type.
        m_savePanel->setDefaultSuffix(extensions.first());
    }
    if (!accessory)
        return;
    // 2.
    accessory->savePanelTabView()->setCurrentIndex(saveTabWithType(type));
    // 3.
    accessory->metadataCheckbox()->setHidden(m_saveMetadata.isEmpty() || !QVUtilities::isUTISupportMetadata(type));
}

void QVExportCommands::saveTypeChanged()
{
    if (m_savePanelView)
        setSaveType(m_savePanelView->typePopUp()->currentData().toString());
}

// ---- Desktop picture ----------------------------------------------------------------------------

void QVExportCommands::setDesktop()
{
    QVImageBrowserView* view = browser();
    QVAppDelegate* d = delegate();
    if (!view || !d)
        return;
    const QVImageBrowserIndex index = view->firstSelectItem(false);
    if (!index.isValid())
        return;
    const QVImageFileItem::Ptr photo = view->imageFileAtIndex(index);
    QVDatabase* db = d->mainFileDb().get();
    // Empty when the index has no photo or there is no catalogue, and the command then ends
    // quietly.
    const QString path = photo && db ? photo->filePath(db) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // The file's path is handed over as it stands: unlike in exportImage(), nothing is decoded
    // here and the catalogue's rotation is not applied.
    if (!platform::DesktopPicture::setDesktopImage(path, &error))
        showAlert(platform::localized("DesktopPictureFailed"), error, QStringLiteral("DesktopPictureFailedAlert"));
}
