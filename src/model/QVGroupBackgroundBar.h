#pragma once
#include "controls/QVBackgroundBar.h"

// The bar above the group list. Its children are found by their integer
// property "tag": tag 2 is a 16-point square 2 points from the right edge, 3
// points above the bottom; tag 1 spans from the left edge to 2 points before
// it, 20 points high and 2 points above the bottom.
class QVGroupBackgroundBar : public QVBackgroundBar {
    Q_OBJECT
public:
    explicit QVGroupBackgroundBar(QWidget* parent = nullptr);

    QWidget* viewWithTag(int tag) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
