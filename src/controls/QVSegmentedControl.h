#pragma once

#include <QIcon>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// A row of joined segments, each with a label or an icon. In select-one
// mode one segment stays selected; in select-any mode each toggles; in
// momentary mode none stays selected. Clicking a segment emits
// segmentClicked with its index.
class QVSegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class TrackingMode { SelectOne, SelectAny, Momentary };

    explicit QVSegmentedControl(QWidget* parent = nullptr);
    using QWidget::isEnabled;
    using QWidget::setEnabled;
    using QWidget::setToolTip;

    int segmentCount() const;
    void setSegmentCount(int count);
    TrackingMode trackingMode() const { return m_mode; }
    void setTrackingMode(TrackingMode mode);

    void setLabel(int segment, const QString& label);
    QString label(int segment) const;
    void setIcon(int segment, const QIcon& icon);
    void setToolTip(int segment, const QString& tip);
    void setEnabled(int segment, bool enabled);
    bool isEnabled(int segment) const;

    // The selected segment in select-one mode, -1 without one.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    bool isSelected(int segment) const;
    void setSelected(int segment, bool selected);

    QToolButton* segmentButton(int segment) const;

Q_SIGNALS:
    void segmentClicked(int segment);

private:
    void applyMode();

    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
    QList<QToolButton*> m_segments;
    TrackingMode m_mode = TrackingMode::SelectOne;
};
