#pragma once

#include "controls/QVBackgroundBar.h"

#include <QList>
#include <QPointer>

// The status bar strip along the bottom of the main window: the scan
// spinner and the status line centred as one group in the middle, the pane
// buttons at its two ends. Its layout follows every resize. Main thread only.
class QVStatusBarView : public QVBackgroundBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;
    // The width left to the ends: the middle group is at most the bar's
    // width less this.
    static constexpr int kReservedWidth = 380;

    explicit QVStatusBarView(QWidget* parent = nullptr);

    // The spinner P and the label L of the middle group.
    void setProgressIndicator(QWidget* spinner) { m_spinner = spinner; }
    void setItemCountLabel(QWidget* label) { m_label = label; }
    // Views placed from the left end and from the right end, in order.
    void setLeftViews(const QList<QWidget*>& views) { m_left = views; }
    void setRightViews(const QList<QWidget*>& views) { m_right = views; }

    // Centres the spinner and the label as one group: the label at its
    // needed width (its size hint), 5 points after the spinner, the whole at most the bar's
    // width less 380 (the label then cut).
    void adjustSubViewFrame();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutEnds();

    QPointer<QWidget> m_spinner;
    QPointer<QWidget> m_label;
    QList<QWidget*> m_left;
    QList<QWidget*> m_right;
};
