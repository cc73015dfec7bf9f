#pragma once

#include <QList>
#include <QRectF>
#include <QSet>
#include <QSplitter>

class QPropertyAnimation;

// A split view with a themed one-point divider and an animatable position
// of its first divider. Panes side by side (Qt::Horizontal) measure the
// position along x, stacked panes (Qt::Vertical) along y.
class QVSplitView : public QSplitter {
    Q_OBJECT
    Q_PROPERTY(double splitPosition READ splitPosition WRITE setSplitPosition)
public:
    explicit QVSplitView(QWidget* parent = nullptr);
    explicit QVSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The first pane's right edge (side by side) or bottom edge (stacked).
    double splitPosition() const;
    // Moves divider 0 there.
    void setSplitPosition(double position);

    // A plain flag for the owner, set while it animates the panes.
    bool isAnimationRunning() const { return m_isAnimationRunning; }
    void setIsAnimationRunning(bool running) { m_isAnimationRunning = running; }

    // A property animation with default timing for "splitPosition", nullptr
    // for every other key. The caller sets its target and values.
    static QPropertyAnimation* defaultAnimationForKey(const QString& key);
    // Moves divider 0 smoothly to `position`; the animation deletes itself
    // when it ends and is returned so that callers can follow or drive it.
    QPropertyAnimation* animateSplitPosition(double position);

    // The position a divider dragged by the mouse goes to when the pointer
    // proposes `proposed` for divider `dividerIndex` (0 the first); the
    // proposal by default.
    virtual int constrainDragPosition(int proposed, int dividerIndex) const;
    // A dragged divider within its limits `low` to `high` (of `full`, the
    // length less the divider): a pane that may collapse (the first below
    // the divider, the second above it) collapses when dragged past half
    // its limit.
    static int constrainedDragPosition(int proposed, double full, double low, double high, bool firstCollapses,
                                       bool secondCollapses);

    // Adds a pane that keeps no minimum size of its own: the split view,
    // not the pane's contents, decides how small it gets.
    void addPane(QWidget* pane);
    // The length along the dividers' axis, the extent of pane `index`
    // there, and whether that pane is collapsed (nothing left of it).
    int length() const;
    int paneExtent(int index) const;
    bool isSubviewCollapsed(int index) const { return paneExtent(index) <= 0; }
    QWidget* pane(int index) const { return widget(index); }
    // A hidden divider (0 the first) takes no room, draws nothing and lets
    // the mouse through to the panes. (The base split view shows every
    // divider's widget again whenever it lays its panes out, so hiding the
    // widget itself does not last.)
    bool isDividerHidden(int dividerIndex) const { return m_hiddenDividers.contains(dividerIndex); }
    void setDividerHidden(int dividerIndex, bool hidden);

    // The name under which the panes' frames are kept in the settings (none
    // by default: nothing is kept). A named split view saves its frames when
    // a divider drag ends; its owner saves them after moving a divider
    // itself (saveSubviewFrames).
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name) { m_autosaveName = name; }
    // The settings key of `name`'s frames: a list of one string per pane,
    // "x, y, width, height, collapsed" (collapsed YES or NO).
    static QString subviewFramesKey(const QString& name);
    void saveSubviewFrames() const;
    // The saved frames of `name`, first pane first; empty when none are
    // saved in that form.
    struct SavedPane {
        QRectF frame;
        bool collapsed = false;
    };
    static QList<SavedPane> savedSubviewFrames(const QString& name);
    // The saved extent of pane `index` along the dividers' axis (0 for a
    // collapsed pane); negative when none is saved.
    double savedPaneExtent(int index) const;

Q_SIGNALS:
    // Sent on every mouse press on a divider, before the divider is dragged,
    // so that the position saved is the one before the drag.
    void splitViewSavePosition(QVSplitView* splitView);

protected:
    QSplitterHandle* createHandle() override;

private:
    friend class QVSplitViewHandle;
    bool m_isAnimationRunning = false;
    QString m_autosaveName;
    QSet<int> m_hiddenDividers;
};
