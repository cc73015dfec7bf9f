#pragma once

#include <QtGlobal>

// The browser's cell decorations (its `style`), a bit set.
enum QVImageBrowserStyle : quint64 {
    QVImageBrowserStyleShadow = 1,     // shadow under the photo
    QVImageBrowserStyleFileName = 2,   // file name line
    QVImageBrowserStyleFileSize = 4,   // file size line
    QVImageBrowserStyleImageSize = 8,  // pixel size line
    QVImageBrowserStyleFitIn = 16,     // small photos enlarged to the thumbnail area
    QVImageBrowserStyleFlag = 32,      // flag badge
    QVImageBrowserStyleStar = 64,      // star badge
    QVImageBrowserStyleTitle = 128,    // one empty line reserved in every cell
};

// The part of a cell under a point.
enum QVImageBrowserHitPart : qint32 {
    QVImageBrowserHitNone = 0,
    QVImageBrowserHitThumbnail = 1,
    QVImageBrowserHitFileName = 2,
    QVImageBrowserHitImageSize = 3,
    QVImageBrowserHitFileSize = 4,
};
