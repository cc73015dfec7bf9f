#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMainWindow;
class QVProgressIndicator;

// The main window and its panes.
class QVMainWindowController : public QObject {
    Q_OBJECT
public:
    QVMainWindowController();
    ~QVMainWindowController() override;

    // Builds the window and its panes once.
    void loadWindow();
    void showWindow();
    QMainWindow* window() const { return m_window; }

    // The spinner at the right end of the status bar, which runs while a
    // scan has passes outstanding.
    QVProgressIndicator* progressIndicatorInStatusBar() const { return m_progressIndicator; }
    // The window title for the selected folders: one folder gives its last
    // path component (and the folder as the window's file path), several
    // the "Multiple Folders" text with their count, none "Larkspin".
    void updateWindowTitleWithFolderPaths(const QStringList& folderPaths);
    // The region that stands in for the photo browser shows a plain text.
    void setPlaceholderText(const QString& text);
    QLabel* placeholderView() const { return m_placeholder; }

    // The "Smart Filter" menu: the editor sheet for a new filter, or for
    // the selected saved filter (disabled while none is saved).
    void createSmartFilter();
    void editSelectedSmartFilter();
    QAction* newSmartFilterAction() const { return m_newSmartFilterAction; }
    QAction* editSmartFilterAction() const { return m_editSmartFilterAction; }

private:
    void buildSmartFilterMenu();

    QMainWindow* m_window = nullptr;
    QVProgressIndicator* m_progressIndicator = nullptr;
    QLabel* m_placeholder = nullptr;
    QAction* m_newSmartFilterAction = nullptr;
    QAction* m_editSmartFilterAction = nullptr;
};
