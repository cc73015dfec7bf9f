#pragma once

#include <QSizeF>
#include <QtGlobal>

#include <functional>

class QWidget;

// What the flag, rotation and rating commands ask of the large view while
// it is shown: its badge bits, its focused pane (the flag badge's host, its
// badges, its animated turn) and its photo strip. The large view installs
// its hooks when it is made (QVMetadataEditCommands::setLargeView); until
// then, and for every hook left empty, the commands do nothing of the large
// view's part (a rotation in the large view then answers NO). Main thread
// only.
struct QVMetadataEditLargeView {
    // Its badge bits (32 flag badge, 64 star badge).
    std::function<quint64()> style;
    // The focused pane: the flag badge's host (its child with the "tag"
    // 2001 is the badge); null when none is shown.
    std::function<QWidget*()> focusPane;
    // The pane places its flag and star badges again.
    std::function<void()> updateFocusPaneInfoView;
    // The pane's turn: whether one is still running, the size at which it
    // shows its image, keeping the image's centre after that size changed,
    // and the animated turn for a rotation kind (0 counter-clockwise, 1
    // clockwise, other kinds to minus its photo's new angle).
    std::function<bool()> isFocusPaneRotating;
    std::function<QSizeF()> focusPaneImageSize;
    std::function<void(const QSizeF& oldImageSize)> tryCenterWithOldImageSize;
    std::function<void(qint64 kind)> turnFocusPane;
    // The photo strip draws again (the thumbnails' new angles).
    std::function<void()> redisplayPhotoStrip;
    // The large view's controller takes the keyboard focus.
    std::function<void()> makeFirstResponder;
};
