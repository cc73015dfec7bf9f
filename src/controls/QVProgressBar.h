#pragma once

#include <QProgressBar>

// A determinate bar over a range of doubles (0 to 100 unless set). Main
// thread only.
class QVProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit QVProgressBar(QWidget* parent = nullptr);

    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    void setMinValue(double value);
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    // Kept within the range.
    void setDoubleValue(double value);

private:
    void apply();

    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
};
