#pragma once

#include <QWidget>

#include <memory>

class QTextDocument;

// A label that sizes itself to its rich text.
class QVAutoSizeLabel : public QWidget {
    Q_OBJECT
public:
    explicit QVAutoSizeLabel(QWidget* parent = nullptr);

    std::shared_ptr<QTextDocument> text() const { return m_text; }
    // When `text` is another document than the one held, keeps it and resizes.
    void setText(std::shared_ptr<QTextDocument> text);
    // Size becomes (rint(text width) + 2, rint(text height) + 2); the origin stays.
    void autoSize();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QTextDocument> m_text;
};
