/*
 * Builds the immutable scroll snapshot: the constructor moves its by-value pointers into the
 * fields, and the factory hands its arguments on to a new shared const object.
 */
#include "browser/QVImageBrowserViewScrollCapture.h"

QVImageBrowserViewScrollCapture::QVImageBrowserViewScrollCapture(qint32 type, QVGroupItem::Ptr groupItem,
                                                                 QVImageFileItem::Ptr imageFileItem, double offset)
    : m_type(type)
    , m_groupItem(std::move(groupItem))
    , m_imageFileItem(std::move(imageFileItem))
    , m_offset(offset)
{
}

QVImageBrowserViewScrollCapture::Ptr QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
    qint32 type, const QVGroupItem::Ptr& groupItem, const QVImageFileItem::Ptr& imageFileItem, double offset)
{
    // std::make_shared calls the constructor from outside the class, so that has to stay public.
    return std::make_shared<const QVImageBrowserViewScrollCapture>(type, groupItem, imageFileItem, offset);
}
