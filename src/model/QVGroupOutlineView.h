#pragma once
#include "controls/QVOutlineView.h"
#include <QPointer>
#include <functional>

// The group list's outline. Tab goes on to the browser; Shift-Tab goes back
// to the source list, or to the browser while the folder pane is collapsed,
// so the key loop runs source list, group list, browser. The main window
// installs the three parts.
class QVGroupOutlineView : public QVOutlineView {
    Q_OBJECT
public:
    explicit QVGroupOutlineView(QWidget* parent = nullptr);

    void setKeyViews(QWidget* browserView, QWidget* sourceOutlineView, std::function<bool()> isFolderPaneCollapsed);
    QWidget* nextValidKeyView() const;
    QWidget* previousValidKeyView() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QWidget> m_browserView;
    QPointer<QWidget> m_sourceOutlineView;
    std::function<bool()> m_isFolderPaneCollapsed;
};
