#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QVariant>

#include <functional>
#include <memory>

// The row of an outline list: icons stacked in one square at the left, the
// title, an optional smaller description line under it, an optional count
// badge at the right and an optional ring around the row whose context menu
// is open. The fields are set for each row before it draws, by the
// willDisplayCell handler (or by a subclass); the title defaults to the
// model's display text.
class ImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using WillDisplayCell = std::function<void(ImageAndTextCell& cell, const QModelIndex& index)>;

    explicit ImageAndTextCell(QObject* parent = nullptr);

    QList<QIcon> images() const { return m_images; }
    void setImages(const QList<QIcon>& images);
    // A null string means no description line.
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }
    // An invalid value means no badge; the badge shows the value's text.
    QVariant badgeNumber() const { return m_badgeNumber; }
    void setBadgeNumber(const QVariant& number) { m_badgeNumber = number; }
    double imageSize() const { return m_imageSize; }
    void setImageSize(double size) { m_imageSize = size; }
    double imageTextOffset() const { return m_imageTextOffset; }
    void setImageTextOffset(double offset) { m_imageTextOffset = offset; }
    bool isContextMenuShowing() const { return m_isContextMenuShowing; }
    void setIsContextMenuShowing(bool showing) { m_isContextMenuShowing = showing; }

    // The text cell's own state.
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font)
    {
        m_font = font;
        m_hasFont = true;
    }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // A fixed row height; 0 takes the height from the content.
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height) { m_rowHeight = height; }

    void setWillDisplayCell(WillDisplayCell handler) { m_willDisplayCell = std::move(handler); }

    // A copy shares the icon list and carries every other field over.
    std::unique_ptr<ImageAndTextCell> copy() const;

    // Splits a cell rectangle (y grows downwards); any out-pointer may be null.
    void calcRectForCellRect(const QRectF& cellRect, QRectF* titleRect, QRectF* descriptionRect,
                             QRectF* imageRect, QRectF* badgeRect) const;
    virtual void drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const;
    virtual void drawDescription(QPainter* painter, const QRectF& rect, const QWidget* view) const;
    virtual void drawBadge(QPainter* painter, const QRectF& rect, const QWidget* view) const;
    virtual void drawContextMenuShowing(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const;
    // The badge text's size in the badge font; zero without a badge.
    QSizeF sizeOfBadgeString() const;
    // The title's size, widened by the first icon's own width plus 3.
    QSizeF cellSize() const;
    // The rectangle's origin and height with a width of 100000.
    static QRectF titleRectForBounds(const QRectF& rect);

    static QFont descriptionFont();
    static QFont badgeFont();

    // Item delegate.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // Fills the fields for a row: title from the model, highlight from the
    // selection, then the willDisplayCell handler.
    virtual void prepareForRow(const QStyleOptionViewItem& option, const QModelIndex& index);
    QFont titleFont(const QWidget* view) const;

private:
    QList<QIcon> m_images;
    QString m_description;
    QVariant m_badgeNumber;
    double m_imageSize = 16;
    double m_imageTextOffset = 0;
    bool m_isContextMenuShowing = false;
    QString m_title;
    QFont m_font;
    bool m_hasFont = false;
    bool m_highlighted = false;
    int m_rowHeight = 0;
    WillDisplayCell m_willDisplayCell;
};
