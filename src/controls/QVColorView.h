#pragma once

#include <QColor>
#include <QWidget>

// A view that fills itself with `color`, or without one with the colour of
// its four components (transparent black unless they are set).
class QVColorView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(double red MEMBER m_red)
    Q_PROPERTY(double green MEMBER m_green)
    Q_PROPERTY(double blue MEMBER m_blue)
    Q_PROPERTY(double alpha MEMBER m_alpha)
public:
    explicit QVColorView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // An invalid colour means none.
    void setColor(const QColor& color);

    // The colour painted: `color`, else the components.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    double m_red = 0, m_green = 0, m_blue = 0, m_alpha = 0;
};
