#pragma once
#include <QWidget>

// The pane of the group list: its first child widget is the 23-point bar
// along the top edge, its second child fills the rest below.
class QVGroupView : public QWidget {
    Q_OBJECT
public:
    explicit QVGroupView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
