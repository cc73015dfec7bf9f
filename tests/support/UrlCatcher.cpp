/*
 * Makes the object Qt's handler for the file scheme between construction and destruction,
 * appending the URLs' local paths to a list.
 */
#include "support/UrlCatcher.h"

#include <QDesktopServices>

namespace larkspin::test {

UrlCatcher::UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }

UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

void UrlCatcher::open(const QUrl& url) { opened.append(url.toLocalFile()); }

} // namespace larkspin::test
