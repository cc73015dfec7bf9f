#pragma once

// Fixtures shared by the image reader tests: files made on the spot, the
// real ExifTool and a stand-in for it as the process-wide bridge.
#include "scan/QVExifToolManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace importertest {

inline bool writeFile(const QString& path, const QByteArray& contents)
{
    return larkspin::test::writeBytes(path, contents);
}

inline QByteArray readFile(const QString& path)
{
    return larkspin::test::fileBytes(path);
}

// An EPS drawing whose bounding box is `box` ("llx lly urx ury"), filled red.
inline bool writeEps(const QString& path, const QByteArray& box)
{
    return writeFile(path, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n%%EndComments\n"
                           "1 0 0 setrgbcolor " + box + " exch 3 index sub exch 2 index sub rectfill\n"
                           "showpage\n%%EOF\n");
}

// A drawing of `points` as a one-page PDF (the body of an Illustrator file).
inline bool writePdf(const QString& path, QSizeF points)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRectF(10, 10, points.width() / 2, points.height() / 2), Qt::blue);
    return painter.end();
}

// Runs the real ExifTool with `arguments`; true when it exited with 0.
inline bool runExifTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(QVExifToolManager::systemToolPath), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes `manager` the process-wide ExifTool bridge for the scope.
class ScopedExifToolManager {
public:
    explicit ScopedExifToolManager(std::shared_ptr<QVExifToolManager> manager)
        : m_previous(QVExifToolManager::sharedManager())
    {
        QVExifToolManager::setSharedManager(std::move(manager));
    }
    ~ScopedExifToolManager() { QVExifToolManager::setSharedManager(m_previous); }
    ScopedExifToolManager(const ScopedExifToolManager&) = delete;
    ScopedExifToolManager& operator=(const ScopedExifToolManager&) = delete;

private:
    std::shared_ptr<QVExifToolManager> m_previous;
};

// A stand-in for the tool, installed as the shared bridge: it lists the
// extensions crw gif png eps ai jpg as readable, logs the arguments of every
// read (one line each, space-separated) and answers each read with the
// object given to answer().
class StandInExifTool {
public:
    StandInExifTool()
    {
        EXPECT_TRUE(m_dir.isValid());
        const QByteArray log = QFile::encodeName(m_dir.filePath(QStringLiteral("runs.log")));
        const QByteArray answerFile = QFile::encodeName(m_dir.filePath(QStringLiteral("answer.json")));
        const QString tool = m_dir.filePath(QStringLiteral("exiftool"));
        writeFile(tool, "#!/bin/sh\n"
                        "if [ \"$1\" = -listr ]; then printf 'Recognized file extensions:\\n  CRW GIF PNG EPS AI JPG\\n';"
                        " exit 0; fi\n"
                        "echo \"$*\" >> '" + log + "'\n"
                        "cat '" + answerFile + "' 2>/dev/null\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        answer({});
        m_scope = std::make_unique<ScopedExifToolManager>(QVExifToolManager::createWithToolPath(tool));
    }

    // The object of the tool's next reads ("SourceFile" is added).
    void answer(QVariantMap object)
    {
        object.insert(QStringLiteral("SourceFile"), QStringLiteral("x"));
        writeFile(m_dir.filePath(QStringLiteral("answer.json")),
                  QJsonDocument::fromVariant(QVariantList{object}).toJson());
    }

    // The argument lines of the reads so far.
    QStringList reads() const
    {
        return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("runs.log")))).split(
            QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedExifToolManager> m_scope;
};

// The real tool, or null when it is not installed.
inline std::shared_ptr<QVExifToolManager> realExifTool()
{
    return QVExifToolManager::createWithToolPath(QString::fromLatin1(QVExifToolManager::systemToolPath));
}

} // namespace importertest
