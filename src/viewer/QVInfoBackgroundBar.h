#pragma once

#include "controls/QVBackgroundBar.h"

#include <QPointer>

class QVTabButton;

// The bar above the information pane's two tabs. It centres the main
// window's two tab buttons side by side (the general tab's first); the main
// window hands them over and sets the bar's separator lines. Main thread
// only.
class QVInfoBackgroundBar : public QVBackgroundBar {
    Q_OBJECT
public:
    explicit QVInfoBackgroundBar(QWidget* parent = nullptr);

    // The buttons to centre; laid out at once.
    void setTabButtons(QVTabButton* generalInfoButton, QVTabButton* moreInfoButton);

    // General button x = (bar width - both buttons' widths) / 2, the other
    // button right after it; both keep their y and size.
    void resizeSubviewsWithOldSize(const QSize& oldSize);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QVTabButton> m_generalInfoButton;
    QPointer<QVTabButton> m_moreInfoButton;
};
