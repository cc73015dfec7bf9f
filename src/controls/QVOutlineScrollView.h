#pragma once

#include "controls/QVScrollView.h"

#include <functional>

// The scroll view of the source and group lists: 16 points a wheel line (24
// for the group list while the duplicates view is on), with the thumbnail
// build queue suspended while its own scroll animation runs. An item view
// given as document view is shown at its full content height (its own
// scroll bars off) and as wide as the viewport.
class QVOutlineScrollView : public QVScrollView {
    Q_OBJECT
    Q_PROPERTY(bool isGroupOutlineScrollView READ isGroupOutlineScrollView WRITE setIsGroupOutlineScrollView)
public:
    explicit QVOutlineScrollView(QWidget* parent = nullptr);
    ~QVOutlineScrollView() override;

    bool isGroupOutlineScrollView() const { return m_isGroupOutlineScrollView; }
    void setIsGroupOutlineScrollView(bool group) { m_isGroupOutlineScrollView = group; }

    // Whether the duplicates view is on. The application installs the hook;
    // without one it is off. Main thread.
    static void setDuplicatesViewHook(std::function<bool()> hook);

    double scrollLine() const override;
    void scrollTimeWillBegin() override;
    void scrollTimeDidEnd(qint64 direction) override;

protected:
    void layoutDocumentView() override;

private:
    bool m_isGroupOutlineScrollView = false;
};
