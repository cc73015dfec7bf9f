#pragma once

#include "core/QVUtilitiesAccess.h"
#include "core/QVUtilitiesImage.h"
#include "core/QVUtilitiesMetadata.h"
#include "core/QVUtilitiesText.h"

// The shared class operations of the whole system, reached as
// QVUtilities::operation(...). They are grouped by theme into the bases.
struct QVUtilities : QVUtilitiesText, QVUtilitiesImage, QVUtilitiesAccess, QVUtilitiesMetadata {
};
