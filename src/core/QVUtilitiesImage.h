#pragma once

// Class operations of QVUtilities, on image geometry, drawing and encoding.
struct QVUtilitiesImage {
};
