#pragma once

#include <QImage>

// The two pictures the slideshow's transitions draw with, made in code (the
// same pixels every run):
// - "restrictedshine": a shading picture of soft light bands, the sheen of
//   the ripple's crest and the back of the curled page;
// - "transitionmask": a grey cloud pattern; the disintegrating transition
//   changes the dark parts first.
// Made once and kept. Any thread.
struct QVSlideshowTransitionImages {
    static constexpr int kShineSize = 256;
    static constexpr int kMaskSize = 512;

    // ARGB32 premultiplied, kShineSize square.
    static const QImage& restrictedShine();
    // Grayscale8, kMaskSize square.
    static const QImage& transitionMask();
};
