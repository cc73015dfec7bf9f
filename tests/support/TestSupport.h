#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace larkspin::test {

// Points HOME and the XDG folders at `root` (created as needed; the runtime
// folder with mode 0700) and creates ~/.local/share there.
void setUpPrivateHome(const QString& root);

// The test corpus folder (../shared/corpus beside the project).
QString corpusPath(const QString& relative = QString());

// Every file of the hostile corpus, followed by a link to each under the
// extensions of other formats (.jpg .png .tif .heic .cr2 .eps) made in
// `copiesFolder`. Empty when the corpus or the links cannot be had.
QStringList hostileFilesWithCopies(const QString& copiesFolder);

// A GIF of 2 x 2 pixels with one frame per delay (in hundredths of a
// second, each in its own graphic control block).
QByteArray animatedGif(const QList<int>& delays);

// Runs the event loop until `condition` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace larkspin::test
