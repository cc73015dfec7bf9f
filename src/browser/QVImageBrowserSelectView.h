#pragma once

#include <QWidget>

// The rubber band of the browser: a translucent light fill with a white
// frame. Made, placed and removed by the browser's rubber-band tracking.
class QVImageBrowserSelectView : public QWidget {
    Q_OBJECT
public:
    explicit QVImageBrowserSelectView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
