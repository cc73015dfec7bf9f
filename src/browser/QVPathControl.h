#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

// A breadcrumb of path components, each an image and a title, read from
// left to right with a chevron between them. A component with a width
// limit gives up width (its title cut in the middle) when the row does not
// fit, before the others do. Shown in the browser's group header bars,
// where it takes no clicks.
class QVPathControl : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString title;
        QIcon image;
        bool limitWidth = false;
    };

    explicit QVPathControl(QWidget* parent = nullptr);

    void insertItemWithTitle(const QString& title, const QIcon& image, qsizetype index, bool limitWidth);
    void removeAllItem();
    const QList<Item>& items() const { return m_items; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The widths the components get within `available`.
    QList<int> itemWidths(int available) const;
    int naturalWidth(const Item& item) const;

    QList<Item> m_items;
};
