#pragma once

#include <QWidget>

// A container that keeps its single child filling it whenever it is
// resized; with any other number of children they keep their own geometry.
class QVContentBaseView : public QWidget {
    Q_OBJECT
public:
    explicit QVContentBaseView(QWidget* parent = nullptr);

    bool ignoreLayoutSubView() const { return m_ignoreLayoutSubView; }
    // Suspends the layout (the main window sets it while it animates its
    // status bar).
    void setIgnoreLayoutSubView(bool ignore) { m_ignoreLayoutSubView = ignore; }
    // Makes a single child fill the view again (after a suspension).
    void layoutSubView();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_ignoreLayoutSubView = false;
};
