/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "browser/QVThumbnailBufferBrowser.h"

QVThumbnailBufferBrowser::~QVThumbnailBufferBrowser() = default;
