/*
 * Keeps one process-wide provider function and calls it afresh for each current() request,
 * answering null while none is installed.
 */
#include "mainwindow/QVMainWindowLargeView.h"

namespace {

QVMainWindowLargeView::Provider& provider()
{
    static QVMainWindowLargeView::Provider instance;
    return instance;
}

} // namespace

void QVMainWindowLargeView::setProvider(Provider newProvider) { provider() = std::move(newProvider); }

QVMainWindowLargeView* QVMainWindowLargeView::current() { return provider() ? provider()() : nullptr; }
