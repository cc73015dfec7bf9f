#pragma once

#include <QPointF>

#include <utility>
#include <QWidget>

class QVStatusBarHost;

// A window's content view. Its owner lays its children out whenever its
// size changes (frameSizeChanged).
//
// While tracking runs (the window in full screen), pointer movement over
// the window shows the status bar when the pointer comes below 10 points
// from the window's bottom edge and hides it above 24, through the host,
// animated and with the content layout suspended; nothing happens while the
// window is not the active one, out of full screen or when the user hid the
// status bar. Every such movement is also announced (pointerMovedInWindow)
// for what else follows the pointer. Main thread only.
class QVContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kShowBelow = 10;
    static constexpr double kHideAbove = 24;

    explicit QVContentView(QWidget* parent = nullptr);
    ~QVContentView() override;

    QVStatusBarHost* statusBarHost() const { return m_host; }
    void setStatusBarHost(QVStatusBarHost* host) { m_host = host; }

    void beginTrackMouseMove();
    void endTrackMouseMove();
    bool isTrackingMouseMove() const { return m_tracking; }

    // A pointer at `y` points above the window's bottom edge.
    void mouseMovedToHeightAboveBottom(double y);

Q_SIGNALS:
    void frameSizeChanged();
    // While tracking: the pointer moved over the window, to `inWindow`.
    void pointerMovedInWindow(const QPointF& inWindow);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVStatusBarHost* m_host = nullptr;
    bool m_tracking = false;
    std::pair<quint64, QPointF> m_lastMove{0, QPointF(-1e9, -1e9)};
};
