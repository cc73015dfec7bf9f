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

    QList<QIcon> images() const { return m.images; }
    void setImages(const QList<QIcon>& images);
    // A null string means no description line.
    QString description() const { return m.description; }
    void setDescription(const QString& description) { m.description = description; }
    // An invalid value means no badge; the badge shows the value's text.
    QVariant badgeNumber() const { return m.badgeNumber; }
    void setBadgeNumber(const QVariant& number) { m.badgeNumber = number; }
    double imageSize() const { return m.imageSize; }
    void setImageSize(double size) { m.imageSize = size; }
    double imageTextOffset() const { return m.imageTextOffset; }
    void setImageTextOffset(double offset) { m.imageTextOffset = offset; }
    bool isContextMenuShowing() const { return m.isContextMenuShowing; }
    void setIsContextMenuShowing(bool showing) { m.isContextMenuShowing = showing; }

    // The text cell's own state.
    QString title() const { return m.title; }
    void setTitle(const QString& title) { m.title = title; }
    QFont font() const { return m.font; }
    void setFont(const QFont& font)
    {
        m.font = font;
        m.hasFont = true;
    }
    bool isHighlighted() const { return m.highlighted; }
    void setHighlighted(bool highlighted) { m.highlighted = highlighted; }
    // A fixed row height; 0 takes the height from the content.
    int rowHeight() const { return m.rowHeight; }
    void setRowHeight(int height) { m.rowHeight = height; }

    void setWillDisplayCell(WillDisplayCell handler) { m.willDisplayCell = std::move(handler); }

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
    // Every field, so that a copy carries them all over.
    struct Fields {
        QList<QIcon> images;
        QString description;
        QVariant badgeNumber;
        double imageSize = 16;
        double imageTextOffset = 0;
        bool isContextMenuShowing = false;
        QString title;
        QFont font;
        bool hasFont = false;
        bool highlighted = false;
        int rowHeight = 0;
        WillDisplayCell willDisplayCell;
    } m;
};
