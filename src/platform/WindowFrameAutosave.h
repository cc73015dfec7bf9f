#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QTimer;
class QWidget;

namespace platform {

// Keeps a top-level window's frame under a name in the user's settings, as
// the window manager leaves it to the program on Linux: the normal (not
// maximised) geometry, whether the window was maximised and the screen it
// was on. Attaching restores a saved frame at once; from then on every move,
// resize and change of state is saved shortly after it settles, and at once
// when the window closes or hides. A frame is put back on its screen when a
// screen of that name is still there, else on the primary screen, and
// always kept within the available area of that screen. Main thread only.
class WindowFrameAutosave : public QObject {
    Q_OBJECT
public:
    // The saved frame, as read back.
    struct Frame {
        QRect geometry;
        QString screenName;
        bool maximized = false;
        bool isValid() const { return geometry.isValid(); }
    };

    WindowFrameAutosave(QWidget* window, const QString& name);

    QString name() const { return m_name; }
    // The settings key under which `name`'s frame is kept.
    static QString key(const QString& name);
    static Frame savedFrame(const QString& name);
    // Where a frame saved on `screenName` goes on the screens there are now:
    // its own screen's available area when that screen is there, else the
    // primary's; the size shrunk to fit, the position moved inside.
    static QRect placedGeometry(const QRect& saved, const QString& screenName);

    // Applies the saved frame to the window; false when none is saved.
    bool restore();
    // Saves the window's frame now.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_name;
    QTimer* m_timer;
    bool m_restoring = false;
};

} // namespace platform
