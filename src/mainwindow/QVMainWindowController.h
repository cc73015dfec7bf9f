#pragma once

#include <QObject>

#include <memory>

class QAction;
class QMainWindow;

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

    // The "Smart Filter" menu: the editor sheet for a new filter, or for
    // the selected saved filter (disabled while none is saved).
    void createSmartFilter();
    void editSelectedSmartFilter();
    QAction* newSmartFilterAction() const { return m_newSmartFilterAction; }
    QAction* editSmartFilterAction() const { return m_editSmartFilterAction; }

private:
    void buildSmartFilterMenu();

    QMainWindow* m_window = nullptr;
    QAction* m_newSmartFilterAction = nullptr;
    QAction* m_editSmartFilterAction = nullptr;
};
