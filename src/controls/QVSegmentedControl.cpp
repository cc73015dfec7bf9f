/*
 * Builds a row of checkable tool buttons and keeps three things in step: a button's place in
 * m_segments, its place in the layout and its id in the button group. Clicks arrive through the
 * group and leave as segmentClicked. The tracking mode is carried out by the group's exclusive
 * flag, plus unchecking in momentary mode; applyMode() sets both after a change of mode or count.
 * Access by index goes through segmentButton(), so setters ignore an index out of range and
 * getters return an empty or negative answer.
 */
#include "controls/QVSegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

QVSegmentedControl::QVSegmentedControl(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_group(new QButtonGroup(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Unchecked before the signal, so that listeners already find the segment at rest.
        if (m_mode == TrackingMode::Momentary)
            m_segments.at(id)->setChecked(false);
        Q_EMIT segmentClicked(id);
    });
}

int QVSegmentedControl::segmentCount() const { return int(m_segments.size()); }

void QVSegmentedControl::setSegmentCount(int count)
{
    // Segments are removed from the end, so the ids of the remaining ones still equal their
    // indexes.
    while (m_segments.size() > count) {
        QToolButton* b = m_segments.takeLast();
        m_group->removeButton(b);
        delete b;
    }
    while (m_segments.size() < count) {
        auto* b = new QToolButton(this);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        m_group->addButton(b, int(m_segments.size()));
        m_layout->addWidget(b);
        m_segments.append(b);
    }
    applyMode();
}

void QVSegmentedControl::setTrackingMode(TrackingMode mode)
{
    m_mode = mode;
    applyMode();
}

void QVSegmentedControl::applyMode()
{
    // Must come before the unchecking: an exclusive group refuses to uncheck its checked button.
    m_group->setExclusive(m_mode == TrackingMode::SelectOne);
    for (QToolButton* b : m_segments)
        if (m_mode == TrackingMode::Momentary)
            b->setChecked(false);
}

void QVSegmentedControl::setLabel(int segment, const QString& label)
{
    if (QToolButton* b = segmentButton(segment))
        b->setText(label);
}

QString QVSegmentedControl::label(int segment) const
{
    QToolButton* b = segmentButton(segment);
    return b ? b->text() : QString();
}

void QVSegmentedControl::setIcon(int segment, const QIcon& icon)
{
    if (QToolButton* b = segmentButton(segment))
        b->setIcon(icon);
}

void QVSegmentedControl::setToolTip(int segment, const QString& tip)
{
    if (QToolButton* b = segmentButton(segment))
        b->setToolTip(tip);
}

void QVSegmentedControl::setEnabled(int segment, bool enabled)
{
    if (QToolButton* b = segmentButton(segment))
        b->setEnabled(enabled);
}

bool QVSegmentedControl::isEnabled(int segment) const
{
    QToolButton* b = segmentButton(segment);
    return b && b->isEnabled();
}

// In select-any mode this is the lowest selected index.
int QVSegmentedControl::selectedSegment() const
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments.at(i)->isChecked())
            return i;
    return -1;
}

void QVSegmentedControl::setSelectedSegment(int segment) { setSelected(segment, true); }

bool QVSegmentedControl::isSelected(int segment) const
{
    QToolButton* b = segmentButton(segment);
    return b && b->isChecked();
}

// Does not emit segmentClicked, which only follows clicks. In select-one mode, passing false for
// the selected segment has no effect, because the exclusive group keeps it checked; select another
// segment instead.
void QVSegmentedControl::setSelected(int segment, bool selected)
{
    if (m_mode == TrackingMode::Momentary)
        return;
    if (QToolButton* b = segmentButton(segment))
        b->setChecked(selected);
}

QToolButton* QVSegmentedControl::segmentButton(int segment) const
{
    return segment >= 0 && segment < m_segments.size() ? m_segments.at(segment) : nullptr;
}
