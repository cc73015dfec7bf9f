#pragma once

#include <QWidget>

// The separator between items on a background bar: two one-point stripes,
// a darker one on the left and a lighter one beside it.
class QVBackgroundBarSeperator : public QWidget {
    Q_OBJECT
public:
    explicit QVBackgroundBarSeperator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {2, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
