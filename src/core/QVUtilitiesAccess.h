#pragma once

// Class operations of QVUtilities, on paths and access to root folders.
struct QVUtilitiesAccess {
};
