#pragma once

#include "controls/QVScrollView.h"

// The scroll view of each information panel: one wheel line scrolls 20
// points; the panel keeps the viewport's width, and its height is its own
// measured height but never less than the visible area. Main thread only.
class QVInfoScrollView : public QVScrollView {
    Q_OBJECT
public:
    explicit QVInfoScrollView(QWidget* parent = nullptr);

    double scrollLine() const override { return 20; }

    // The height of the visible area of the scroll view whose document view
    // is `document`; 0 outside such a scroll view.
    static int visibleHeightOfDocument(const QWidget* document);
    // Gives `document` the height max(`height`, the visible area's height),
    // keeping its origin and width.
    static void setDocumentHeight(QWidget* document, double height);

protected:
    // The panel's width follows the viewport; its height is its size hint's
    // (its measured height), at least the visible area's.
    void layoutDocumentView() override;
};
