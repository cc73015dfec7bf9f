#pragma once

#include <QObject>

#include <memory>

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

private:
    QMainWindow* m_window = nullptr;
};
