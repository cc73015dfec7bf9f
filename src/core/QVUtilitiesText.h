#pragma once

// Class operations of QVUtilities, on text, places, copies and file types.
struct QVUtilitiesText {
};
