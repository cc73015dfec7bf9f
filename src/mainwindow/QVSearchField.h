#pragma once

#include <QLineEdit>

#include <functional>

// The toolbar's search field (item "search"). It sends `search` when
// Return is pressed and when it is cleared, and keeps Return, Enter and
// Escape from the window's shortcuts while it has the focus. Tab leads to
// the browser, Shift-Tab to the source list (the group list while the
// folder pane is collapsed). Main thread only.
class QVSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit QVSearchField(QWidget* parent = nullptr);

    // The views of the key loop, asked at each move (null: Qt's own order).
    void setKeyViews(std::function<QWidget*()> next, std::function<QWidget*()> previous);
    QWidget* nextValidKeyView() const { return m_next ? m_next() : nullptr; }
    QWidget* previousValidKeyView() const { return m_previous ? m_previous() : nullptr; }

Q_SIGNALS:
    void search();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::function<QWidget*()> m_next;
    std::function<QWidget*()> m_previous;
};
