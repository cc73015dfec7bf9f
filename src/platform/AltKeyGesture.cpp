#include "platform/AltKeyGesture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace platform {

void claimAltForGesture()
{
    // The menu bar watches every event of the application from the press of
    // Alt on, and forgets the press at the first sign of other input: a
    // change of activation is such a sign and has no other effect on an
    // object that is not a widget.
    static QObject receiver;
    QEvent used(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&receiver, &used);
}

} // namespace platform
