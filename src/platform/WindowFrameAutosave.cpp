/*
 * Saves a window's frame in the user defaults and puts it back on the screens present at that
 * time. The constructor watches the window without applying a saved frame; that takes a call to
 * restore(). Moves, resizes and state changes restart a single-shot timer whose timeout calls
 * save(), so a burst of events ends in one write. Both directions share one dictionary per name,
 * and the m_restoring flag keeps the events that restore() itself causes from starting the timer.
 */
#include "platform/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// Frames are kept as "x y width height" plus the screen and the state.
const QString kGeometry = QStringLiteral("geometry");
const QString kScreen = QStringLiteral("screen");
const QString kMaximized = QStringLiteral("maximized");

QString geometryText(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The inverse of geometryText(): "10 20 800 600" becomes a rectangle at (10, 20) of 800 by 600.
// Text without exactly four integers gives a null rectangle, which callers see as no saved frame.
QRect geometryFromText(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 4)
        return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = fields.at(i).toInt(&ok);
        if (!ok)
            return {};
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

QScreen* screenNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto found = std::find_if(screens.cbegin(), screens.cend(), [&](QScreen* s) { return s->name() == name; });
    return found != screens.cend() ? *found : nullptr;
}

} // namespace

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, const QString& name)
    : QObject(window)
    , m_window(window)
    , m_name(name)
    , m_timer(new QTimer(this))
{
    // A drag of the frame sends many moves; the frame is saved once it rests.
    m_timer->setSingleShot(true);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &WindowFrameAutosave::save);
    if (m_window)
        m_window->installEventFilter(this);
}

QString WindowFrameAutosave::key(const QString& name) { return QStringLiteral("Window Frame ") + name; }

WindowFrameAutosave::Frame WindowFrameAutosave::savedFrame(const QString& name)
{
    const QVariantMap stored = UserDefaults::dictionaryValue(key(name));
    Frame frame;
    frame.geometry = geometryFromText(stored.value(kGeometry).toString());
    // A size of zero or less becomes the null rectangle, so Frame::isValid() is false and
    // restore() leaves the window alone.
    if (frame.geometry.width() <= 0 || frame.geometry.height() <= 0)
        frame.geometry = QRect();
    frame.screenName = stored.value(kScreen).toString();
    frame.maximized = stored.value(kMaximized).toBool();
    return frame;
}

QRect WindowFrameAutosave::placedGeometry(const QRect& saved, const QString& screenName)
{
    QScreen* screen = screenNamed(screenName);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return saved;
    const QRect area = screen->availableGeometry();
    QRect placed = saved;
    // The size is cut before the position is clamped: std::clamp needs its upper bound not below
    // the lower one, which holds once the width and height fit the area.
    placed.setWidth(std::min(saved.width(), area.width()));
    placed.setHeight(std::min(saved.height(), area.height()));
    // QRect::right() is left + width - 1, hence the + 1 in the bounds. On an area from 0 to 1919,
    // a 400 wide frame saved at x 1800 moves to 1919 + 1 - 400 = 1520.
    if (!area.contains(placed)) {
        // Moved inside, keeping as much of the saved position as fits.
        placed.moveLeft(std::clamp(placed.x(), area.left(), area.right() + 1 - placed.width()));
        placed.moveTop(std::clamp(placed.y(), area.top(), area.bottom() + 1 - placed.height()));
    }
    return placed;
}

bool WindowFrameAutosave::restore()
{
    const Frame frame = savedFrame(m_name);
    if (!m_window || !frame.isValid())
        return false;
    m_restoring = true;
    m_window->setGeometry(placedGeometry(frame.geometry, frame.screenName));
    // The normal geometry is set first, so the window has a frame to return to when it leaves the
    // maximised state.
    if (frame.maximized)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    m_restoring = false;
    return true;
}

void WindowFrameAutosave::save()
{
    // A direct call also covers a save still waiting on the timer.
    m_timer->stop();
    if (!m_window)
        return;
    const bool maximized = m_window->isMaximized();
    // A full-screen or maximised window keeps the frame it goes back to.
    const bool normal = !maximized && !m_window->isFullScreen() && !m_window->isMinimized();
    const QRect geometry = normal ? m_window->geometry() : m_window->normalGeometry();
    if (!geometry.isValid())
        return;
    // Starts from the stored entries, so that a full-screen or minimised window that is not
    // maximised keeps the maximised flag saved before.
    QVariantMap stored = UserDefaults::dictionaryValue(key(m_name));
    stored.insert(kGeometry, geometryText(geometry));
    if (normal || maximized)
        stored.insert(kMaximized, maximized);
    if (QScreen* screen = m_window->screen())
        stored.insert(kScreen, screen->name());
    UserDefaults::setObject(key(m_name), stored);
    UserDefaults::synchronize();
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && !m_restoring) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (m_window->isVisible())
                m_timer->start();
            break;
        case QEvent::Close:
        case QEvent::Hide:
            // A pending timer counts too, so a change made just before the window went away is not
            // lost.
            if (m_window->isVisible() || m_timer->isActive())
                save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
