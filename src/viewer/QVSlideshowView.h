#pragma once

#include "controls/QVAnimationClock.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QVSlideshowImageView;
class QVSlideshowTransition;
class QVSlideshowViewDelegate;

// The slideshow's stage: a black view that shows one slide and replaces it
// by the next through the built transition (QVSlideshowTransition), drawn
// at 60 frames a second on the animation clock over snapshots of the old
// and the new slide. The transition is built once per change of style,
// duration or, for the styles that depend on it, size; each slide only
// swaps the slide view. A slide handed over while a transition runs ends
// that one unfinished and starts from what was on screen. The delegate
// (the controller) hears every end and the pointer's moves. Main thread
// only.
class QVSlideshowView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;

    explicit QVSlideshowView(QWidget* parent = nullptr);
    ~QVSlideshowView() override;

    void setDelegate(QVSlideshowViewDelegate* delegate) { m_delegate = delegate; }

    qint32 transitionStyle() const { return m_transitionStyle; }
    // A different value is stored and the transition built again.
    void setTransitionStyle(qint32 style);
    double transitionDuration() const { return m_transitionDuration; }
    void setTransitionDuration(double duration);
    // Builds the transition from the style, the duration and the bounds.
    void updateSubviewsTransition();
    // The transition built last (null after clearing), and how many were
    // built so far.
    std::shared_ptr<const QVSlideshowTransition> transition() const { return m_transition; }
    int transitionBuildCount() const { return m_buildCount; }

    // Shows the next slide through the transition; a null image is a black
    // slide with its badges. With `undecodedName` the slide is of a photo
    // that cannot be shown (`image` its thumbnail, or null): the note is
    // drawn over it.
    void transitionToImage(const QImage& image, double angle, bool isVector, bool flagged, qint64 star,
                           quint64 badgeStyle, const QString& undecodedName = {});
    // Empties the stage: no slide, no transition, duration 0 (so the next
    // duration set always builds again).
    void clearTransition();

    QVSlideshowImageView* currentImageView() const { return m_currentImageView; }
    bool isTransitionRunning() const { return m_runTimer != 0; }
    // The progress of the running transition, 0 to 1.
    double transitionProgress() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // What the stage shows now: the running frame, or the slide.
    QImage currentFrame() const;
    void step();
    // Ends the running transition and tells the delegate.
    void finishRun(bool finished);

    QVSlideshowViewDelegate* m_delegate = nullptr;
    QVSlideshowImageView* m_currentImageView = nullptr;
    qint32 m_transitionStyle = 0;
    double m_transitionDuration = 1.0;
    std::shared_ptr<const QVSlideshowTransition> m_transition;
    int m_buildCount = 0;

    // The running transition.
    std::shared_ptr<const QVSlideshowTransition> m_runTransition;
    QImage m_fromImage;
    QImage m_toImage;
    double m_runStart = 0;
    QVAnimationClock::TimerId m_runTimer = 0;
    // An end with nothing to animate, told at the next tick.
    QVAnimationClock::TimerId m_endTimer = 0;
};
