#include "viewer/QVLoadImageDelegate.h"

// A handle that does not own: it only tells whether the receiver still lives.
QVLoadImageDelegate::QVLoadImageDelegate()
    : m_self(this, [](QVLoadImageDelegate*) {})
{
}

QVLoadImageDelegate::~QVLoadImageDelegate() = default;
