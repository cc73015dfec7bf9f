/*
 * Holds the slideshow's provider in a function-local static, built on first use, and asks it anew
 * for each current() call.
 */
#include "mainwindow/QVMainWindowSlideShow.h"

namespace {

QVMainWindowSlideShow::Provider& provider()
{
    static QVMainWindowSlideShow::Provider instance;
    return instance;
}

} // namespace

void QVMainWindowSlideShow::setProvider(Provider newProvider) { provider() = std::move(newProvider); }

QVMainWindowSlideShow* QVMainWindowSlideShow::current() { return provider() ? provider()() : nullptr; }
