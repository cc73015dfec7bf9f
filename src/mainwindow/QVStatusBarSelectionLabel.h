#pragma once

#include "controls/QVStatusBarLabel.h"

#include <QList>
#include <QString>
#include <QVariant>

// The status line in the middle of the main window's status bar: how many
// photos the browser shows and how many are selected, then in parentheses
// whether subfolders are included, the quick filters and smart filter in
// force and the search text. The browser sets the photo count after every
// reload, the window's selection notice the selected count; either rebuilds
// the text from the delegate's settings and lays the status bar out again.
// Long lines are cut in the middle. Main thread only.
class QVStatusBarSelectionLabel : public QVStatusBarLabel {
    Q_OBJECT
public:
    // What the line is made of.
    struct State {
        qint64 itemCount = 0;
        qint64 selectedItemCount = 0;
        bool recurseSubFolder = false;
        quint64 filter = 0;
        // The selected smart filter record ({"name": ...}), or none.
        QVariant selectedSmartFilter;
        QString searchString;
    };
    // One run of text, plain or bold.
    struct Segment {
        QString text;
        bool bold = false;
        bool operator==(const Segment&) const = default;
    };

    explicit QVStatusBarSelectionLabel(QWidget* parent = nullptr);

    qint64 itemCount() const { return m_itemCount; }
    void setItemCount(qint64 count);
    qint64 selectedItemCount() const { return m_selectedItemCount; }
    void setSelectedItemCount(qint64 count);

    // Rebuilds the line from the counts and the delegate's settings.
    void updateText();
    const QList<Segment>& segments() const { return m_segments; }
    QString plainText() const;

    // The line for a state, in order.
    static QList<Segment> segmentsForState(const State& state);
    // The two fonts of the line: the 11-point system font, plain and bold.
    static QFont segmentFont(bool bold);

    // The width the line needs, plus 8, and the label's height.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_itemCount = 0;
    qint64 m_selectedItemCount = 0;
    QList<Segment> m_segments;
};
