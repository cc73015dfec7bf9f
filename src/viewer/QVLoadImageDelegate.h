#pragma once

#include "model/QVImageFileItem.h"

#include <QtGlobal>

#include <memory>
#include <optional>

class QVLoadImageOperation;

// What a decode request hands back: nothing (the request was cancelled while
// it decoded), a null pointer (the decode failed: the failure marker the
// photo items keep for that scale) or the decoded frames.
using QVLoadImageResult = std::optional<QVImageFileItem::Images>;

// The receiver of decoded images: the loading manager, the photo strip and
// the slideshow. Requests hold their receivers through weakDelegate(), so a
// receiver that goes away is simply not called. Main thread only.
class QVLoadImageDelegate {
public:
    // `images` is never nothing for a request that was not cancelled;
    // `contextObj` is the request's photo, `index` its position in the
    // requester's list, both as the requester set them.
    virtual void loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images, double scale,
                                   const QVImageFileItem::Ptr& contextObj, qint64 index) = 0;

    // Answers this receiver until it is destroyed; owns nothing.
    std::weak_ptr<QVLoadImageDelegate> weakDelegate() const { return m_self; }

protected:
    QVLoadImageDelegate();
    virtual ~QVLoadImageDelegate();
    QVLoadImageDelegate(const QVLoadImageDelegate&) = delete;
    QVLoadImageDelegate& operator=(const QVLoadImageDelegate&) = delete;

private:
    std::shared_ptr<QVLoadImageDelegate> m_self;
};
