#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QFileDialog>
class QVAppDelegate;
#include "mainwindow/QVExportAccessoryView.h"
class QVImageBrowserView;
class QVMainMenu;
class QVMainWindowController;
class QWidget;

// Export of the first selected photo as a new image file (its rotation
// baked into the pixels, the file declaring orientation 1), in a type,
// quality and TIFF compression of the user's choice, with or without the
// source's metadata; and the first selected photo as the desktop picture.
// The export's choices live in the window controller for the run (saveUti,
// saveQuality, tiffCompression, removeMetadata); the panel, its accessory,
// the image to write and the source's properties live here while one panel
// is up. The controller makes one when it binds its commands and keeps it.
// Main thread only.
class QVExportCommands : public QObject {
    Q_OBJECT
public:
    explicit QVExportCommands(QVMainWindowController& controller);
    ~QVExportCommands() override;

    // Connects File 5 (Export) and Photo 30 (Set as Desktop Picture) and
    // keeps them enabled by the selection.
    void bindCommands(QVMainMenu& menu);

    // ---- The commands --------------------------------------------------------------
    // The save panel as a sheet on the main window; the file is written
    // when it ends with OK.
    void exportImage();
    void setDesktop();

    // ---- The save panel and its accessory -----------------------------------------
    // The types the image writer writes, in its order.
    static QStringList writableTypes();
    // The type proposed for a source file: its own when writable, else JPEG.
    static QString saveTypeFromFilePath(const QString& path);
    // The accessory's tab for a type: 2 TIFF, 1 JPEG and JPEG 2000, else 0.
    static int saveTabWithType(const QString& type);
    // Fills the accessory and the panel for one export from the controller's
    // choices (saveUti becomes the source's type when it is empty).
    void prepareSavePanel(QFileDialog* panel, const QString& sourceFilePath);
    // The panel's file type and the accessory's tab and checkbox for a type.
    void setSaveType(const QString& type);
    // The type pop-up chose another item.
    void saveTypeChanged();

    QFileDialog* savePanel() const { return m_savePanel; }
    QVExportAccessoryView* savePanelView() const { return m_savePanelView; }
    const QVariantMap& saveMetadata() const { return m_saveMetadata; }

    // The name of the file as the panel's type wants it: `path` with the
    // type's preferred extension added unless it ends in one of the type's.
    static QString pathWithTypeExtension(const QString& path, const QString& type);

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    QWidget* window() const;
    // Shows an alert sheet on the main window with the message and the
    // informative text.
    void showAlert(const QString& message, const QString& informative, const QString& name) const;
    // The panel ended with OK: the choices read back, the file written.
    void savePanelDidEnd(const QString& chosenPath);
    // A re-scan of the new file's folder when a selected folder holds it.
    void rescanFolderOfFile(const QString& path) const;
    void releasePanel();

    QVMainWindowController& m_controller;
    QPointer<QFileDialog> m_savePanel;
    QPointer<QVExportAccessoryView> m_savePanelView;
    QImage m_image;
    QString m_sourcePath;
    QVariantMap m_saveMetadata;
};
