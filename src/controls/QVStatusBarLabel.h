#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QTextDocument;

// A status-bar label: a plain text in the 11-point system font, black with a
// white shadow one point below, aligned as asked and truncated in the
// middle; or, when one is set, a rich text drawn as it is.
class QVStatusBarLabel : public QWidget {
    Q_OBJECT
public:
    explicit QVStatusBarLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Redisplays only when the text differs.
    void setText(const QString& text);

    std::shared_ptr<QTextDocument> attributedText() const { return m_attributedText; }
    void setAttributedText(std::shared_ptr<QTextDocument> text);

    Qt::Alignment alignment() const { return m_alignment; }
    // Redisplays when changed.
    void setAlignment(Qt::Alignment alignment);

    // The font of the plain text.
    static QFont labelFont();

    // The size the text needs, plus 8 in width.
    QSizeF size() const;
    QSize sizeHint() const override;

    // The count in the current locale's decimal style, with grouping.
    static QString humanStringOfCount(qint64 count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    std::shared_ptr<QTextDocument> m_attributedText;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
