#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QCheckBox;
class QDialog;
class QMenu;
class QPushButton;
class QWidget;

// The preferences window: whether moving photos to the Trash asks first
// ("IgnoreTrashAlert", shown inverted), whether rating and keyword edits are
// also written into the image files ("dontAutoSyncIPTC", shown inverted),
// and the external editor ("ExternalEditor": a desktop entry's path or an
// executable). The editor pop-up shows the current editor while closed;
// its menu is rebuilt each time it opens: the current editor, the
// applications the desktop offers for JPEG images (by name), "<None>" when
// there are none, and "Other..." to pick any application, never this
// program. Every change is written to the settings at once. Made once by
// the application delegate and kept for the run. Main thread only.
class QVPreferencesWindowController : public QObject {
    Q_OBJECT
public:
    // The window hangs off `parent` (the main window) when there is one.
    explicit QVPreferencesWindowController(QWidget* parent = nullptr);
    ~QVPreferencesWindowController() override;

    // The window and its controls, made on first use.
    QDialog* window();
    QCheckBox* trashWarningCheckbox();
    QCheckBox* syncIPTCCheckbox();
    QPushButton* externalEditorPopUpBtn();
    // The pop-up's menu.
    QMenu* externalEditorMenu();

    // Refreshes the controls, then shows and raises the window.
    void showWindow();

    void windowDidLoad();
    // The checkboxes and the closed pop-up follow the settings.
    void updateControl();
    void trashWarningCheckboxClicked();
    void syncIPTCCheckboxClicked();
    // The closed pop-up shows the current editor, or nothing.
    void updateExternalEditor();
    // Rebuilds the pop-up's menu as it opens; other menus are ignored.
    void menuNeedsUpdate(QMenu* menu);
    // A listed editor (the item's data, a path); an item without one does nothing.
    void chooseExternalEditor(QAction* item);
    // The application panel; a chosen application other than this program
    // becomes the editor.
    void chooseOtherEditor();

    // The type whose applications the pop-up offers.
    static constexpr const char* kEditorMimeType = "image/jpeg";

private:
    void loadWindow();
    void setExternalEditor(const QString& path);

    QPointer<QWidget> m_parent;
    QPointer<QDialog> m_window;
    QCheckBox* m_trashWarningCheckbox = nullptr;
    QCheckBox* m_syncIPTCCheckbox = nullptr;
    QPushButton* m_externalEditorPopUpBtn = nullptr;
    QMenu* m_externalEditorMenu = nullptr;
};
