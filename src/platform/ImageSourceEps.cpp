/*
 * Finds a PostScript drawing's size and XMP packet and renders it through Ghostscript. The
 * bounding box is searched as text near the start and then the end of the PostScript part, and
 * both the reported size and the rendered size come from it, so a file without a usable box gives
 * neither. The XMP packet is found by a separate byte scan of a mapping. Rendering writes a PNG
 * into a temporary folder and loads it before the folder is removed. Nothing is kept between
 * calls.
 */
#include "platform/ImageSourceEps.h"

#include "platform/ImageSource.h"
#include "platform/ImageSourcePixels.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <utility>

namespace platform {

namespace {

const char* const kGhostscript = "/usr/bin/gs";

// How much of the file's start and end is searched for the comment, how
// much of it for the XMP packet, and the largest packet read.
constexpr qint64 kCommentWindow = 256 * 1024;
constexpr qint64 kXmpWindow = 64 << 20;
constexpr qsizetype kMaxXmp = 4 << 20;

// Built byte by byte, so alignment and the host's byte order do not matter: 20 00 00 00 gives 32.
// The data must hold four bytes from `offset`.
quint32 le32(const QByteArray& data, int offset)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Takes the first comment with four numbers, so an "(atend)" line does not match and the search
// goes on. Swapped corners are sorted.
QRectF boxIn(const QByteArray& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^%%BoundingBox:[ \\t]*([-+0-9.eE]+)[ \\t]+([-+0-9.eE]+)[ \\t]+([-+0-9.eE]+)[ \\t]+([-+0-9.eE]+)"),
        QRegularExpression::MultilineOption);
    QString lines = QString::fromLatin1(text);
    // The multiline ^ matches after a line feed, so files with bare carriage returns need this.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QRegularExpressionMatch match = pattern.match(lines);
    if (!match.hasMatch())
        return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = match.captured(i + 1).toDouble(&ok);
        // The bound keeps later conversions to int in range.
        if (!ok || !std::isfinite(v[i]) || std::fabs(v[i]) > 1e6)
            return {};
    }
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                  QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

} // namespace

QRectF ImageSourceEps::boundingBox(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    qint64 start = 0;
    qint64 end = file.size();
    const QByteArray head = file.read(30);
    // The DOS binary header gives the PostScript part's offset at 4 and its length at 8: 32 and
    // 1000 limit the search to bytes 32 to 1031.
    if (head.size() == 30 && head.startsWith("\xc5\xd0\xd3\xc6")) {
        start = le32(head, 4);
        end = std::min<qint64>(end, start + qint64(le32(head, 8)));
    }
    if (!file.seek(start))
        return {};
    const QRectF box = boxIn(file.read(std::min(kCommentWindow, end - start)));
    // When the part fits in one window, the first search has already covered it.
    if (!box.isEmpty() || end - start <= kCommentWindow)
        return box;
    const qint64 tail = std::max(start, end - kCommentWindow);
    if (!file.seek(tail))
        return {};
    return boxIn(file.read(end - tail));
}

QByteArray ImageSourceEps::xmpPacket(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = std::min(file.size(), kXmpWindow);
    // Mapping zero bytes fails, hence the size test. The mapping ends with `file`, so the packet
    // is copied out below.
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return {};
    const QByteArrayView bytes(data, size);
    // The packet wrapper, else the bare metadata element.
    for (const auto& [open, close] : {std::pair{"<?xpacket begin", "<?xpacket end"},
                                      std::pair{"<x:xmpmeta", "</x:xmpmeta>"}}) {
        const qsizetype start = bytes.indexOf(QByteArrayView(open));
        if (start < 0)
            continue;
        qsizetype end = bytes.indexOf(QByteArrayView(close), start);
        // The marker is only the start of the closing tag; the packet runs to its '>'.
        if (end >= 0)
            end = bytes.indexOf('>', end);
        if (end < 0 || end - start > kMaxXmp)
            continue;
        return bytes.sliced(start, end + 1 - start).toByteArray();
    }
    return {};
}

bool ImageSourceEps::info(const QString& path, ImageSourceInfo* info, QByteArray* xmp)
{
    *xmp = xmpPacket(path);
    const QRectF box = boundingBox(path);
    info->width = int(box.width());
    info->height = int(box.height());
    info->depth = 8;
    info->hasAlpha = true;
    info->colorModel = QStringLiteral("RGB");
    return info->isValid();
}

QImage ImageSourceEps::image(const QString& path, int maxSize, int timeoutMs)
{
    const QSize size = ImageSourcePixels::drawingSize(boundingBox(path).size(), maxSize);
    if (size.isEmpty())
        return {};
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString output = folder.filePath(QStringLiteral("page.png"));
    QString outputArgument = output;
    outputArgument.replace(QLatin1Char('%'), QStringLiteral("%%")); // gs reads % as a page-number template
    QProcess gs;
    gs.setProcessEnvironment(QProcessEnvironment());
    gs.setProgram(QString::fromLatin1(kGhostscript));
    // At 72 dpi one point is one pixel; -g fixes the canvas and -dEPSFitPage scales the drawing to
    // it. The absolute path starts with a slash, so a file name beginning with '-' is not taken
    // for an option.
    gs.setArguments({QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"), QStringLiteral("-dNOPROMPT"), QStringLiteral("-dLastPage=1"),
                     QStringLiteral("-sDEVICE=pngalpha"), QStringLiteral("-dTextAlphaBits=4"),
                     QStringLiteral("-dGraphicsAlphaBits=4"), QStringLiteral("-r72"),
                     QStringLiteral("-g%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-dEPSFitPage"),
                     QStringLiteral("-sOutputFile=") + outputArgument, QStringLiteral("-f"),
                     QFileInfo(path).absoluteFilePath()});
    // With null devices there is no pipe that could fill up and stall the child.
    gs.setStandardInputFile(QProcess::nullDevice());
    gs.setStandardOutputFile(QProcess::nullDevice());
    gs.setStandardErrorFile(QProcess::nullDevice());
    gs.start(QIODevice::ReadOnly);
    if (!gs.waitForFinished(timeoutMs)) {
        gs.kill();
        // The killed child must be gone before the folder it writes to is removed.
        gs.waitForFinished(-1);
        ImageSource::noteTimedOutCall();
        return {};
    }
    if (gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0)
        return {};
    // The PNG is decoded here, while `folder` still exists.
    return ImageSourcePixels::finishedAt(QImage(output, "png"), size);
}

} // namespace platform
