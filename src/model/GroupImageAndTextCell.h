#pragma once
#include "controls/ImageAndTextCell.h"

// The cell of the group list: icons fitted into (or cropped to fill) the icon
// square and rotated by the group's angle, an 11-point title (italic for a
// group without a value) with a one-point shadow, and the photo count badge.
class GroupImageAndTextCell : public ImageAndTextCell {
    Q_OBJECT
public:
    explicit GroupImageAndTextCell(QObject* parent = nullptr);

    bool isItalic() const { return m_isItalic; }
    void setIsItalic(bool italic) { m_isItalic = italic; }
    bool isFitOut() const { return m_isFitOut; }
    void setIsFitOut(bool fitOut) { m_isFitOut = fitOut; }
    double imageRotateAngle() const { return m_imageRotateAngle; }
    void setImageRotateAngle(double angle) { m_imageRotateAngle = angle; }

    // How far the title rectangle moves down for its height.
    static double titleOffsetForHeight(double height);

    void drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const override;
    void drawTitle(QPainter* painter, const QRectF& rect, const QWidget* view) const;

private:
    bool m_isItalic = false;
    bool m_isFitOut = false;
    double m_imageRotateAngle = 0;
};
