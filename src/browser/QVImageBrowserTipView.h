#pragma once

#include <QWidget>

class QVProgressIndicator;

// What the browser's area says while it has nothing to show: no root folder
// yet (kind 1, with the add-folder button tagged 1), no folder selected (2),
// nothing to show (3) or a scan running (4, with the spinner), and, for 3
// and 4, the settings that decide what is shown. Kind 0 hides the view.
class QVImageBrowserTipView : public QWidget {
    Q_OBJECT
public:
    // QVImageBrowserTipKind.
    enum TipKind : qint64 { None = 0, NoRoot = 1, NoSelection = 2, NoPhoto = 3, Scanning = 4 };

    explicit QVImageBrowserTipView(QWidget* parent = nullptr);

    qint64 tipKind() const { return m_tipKind; }
    // The only way the kind changes; the same kind again does nothing.
    void setTipKind(qint64 tipKind);
    // The first child spinner, or null.
    QVProgressIndicator* indicator() const;
    // The child tagged 1 (the add-folder button), or null.
    QWidget* taggedView() const;

    // The text lines drawn for the current kind and settings, top to bottom,
    // with the y of each line's top: for tests and the accessibility name.
    struct Line {
        QString text;
        double y = 0;
    };
    QList<Line> textLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutSubviews();
    void addFolderClicked();

    qint64 m_tipKind = None;
};
