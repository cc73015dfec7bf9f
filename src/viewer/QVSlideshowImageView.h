#pragma once

#include <QImage>
#include <QTransform>
#include <QWidget>

class QPainter;

// One slide of the slideshow: the decoded photo fitted into the view
// (never enlarged), turned by its angle, on black, with the flag and star
// badges the large view shows. A null image is a photo that could not be
// decoded: a black slide with its badges. Main thread only.
class QVSlideshowImageView : public QWidget {
    Q_OBJECT
public:
    explicit QVSlideshowImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // Degrees; a slide turns the other way from its photo's rotateAngle.
    double angle() const { return m_angle; }
    void setAngle(double angle);
    bool isVector() const { return m_isVector; }
    void setIsVector(bool isVector);
    bool flagged() const { return m_flagged; }
    void setFlagged(bool flagged);
    qint64 star() const { return m_star; }
    void setStar(qint64 star);
    // The name of a photo that cannot be shown: the slide draws its image
    // (the thumbnail), or a placeholder, with the note over it. Empty for
    // a photo that is shown.
    QString undecodedName() const { return m_undecodedName; }
    void setUndecodedName(const QString& name) { m_undecodedName = name; }
    // The large view's badge bits: 32 the flag, 64 the stars.
    quint64 badgeStyle() const { return m_badgeStyle; }
    void setBadgeStyle(quint64 style);

    // Image coordinates to view coordinates for `bounds`.
    QTransform drawTransform(QSizeF bounds) const;
    QTransform drawTransform() const { return drawTransform(QSizeF(size())); }
    // The slide over (0, 0, bounds).
    void drawSlide(QPainter& painter, QSizeF bounds) const;
    // The slide as the stage shows it, in device pixels of `pixelRatio`.
    QImage snapshot(QSize size, qreal pixelRatio) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QString m_undecodedName;
    double m_angle = 0;
    bool m_isVector = false;
    bool m_flagged = false;
    qint64 m_star = 0;
    quint64 m_badgeStyle = 96;
};
