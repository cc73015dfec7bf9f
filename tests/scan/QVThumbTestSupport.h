#pragma once

// Fixtures of the thumbnail tests: a private "thumbnail.db", a reader whose
// answers the test decides, and the kind of stored thumbnail data.

#include "core/QVDatabase.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVImageImporterProtocol.h"

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace thumbtest {

// A reader that answers the image it is given and records the sizes asked.
class FakeImporter : public QVImageImporterProtocol {
public:
    explicit FakeImporter(QImage image)
        : m_image(std::move(image))
    {
    }
    QVariantMap propertiesAtIndex(quint64, bool, const QVImporterProgressBlock&) override { return {}; }
    QImage createImageWithMaxSize(quint64 maxSize, quint64, const QVImporterProgressBlock& progressBlock) override
    {
        askedSizes.append(maxSize);
        if (duringDecode)
            duringDecode();
        if (isStopRequested(progressBlock))
            return {};
        return m_image;
    }
    quint64 imageCount() override { return 1; }
    QString utiType() override { return QStringLiteral("public.png"); }
    QString imagePath() const override { return QStringLiteral("/nonexistent/fake.png"); }

    QList<quint64> askedSizes;
    std::function<void()> duringDecode;

private:
    QImage m_image;
};

// A fresh "thumbnail.db" in a private folder, opened and with its tables;
// the registry's retry does not sleep meanwhile.
class ThumbDbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        db = std::make_shared<QVDatabase>(m_dir.filePath(QStringLiteral("thumbnail.db")));
        ASSERT_TRUE(db->open());
        db->checkTables_Thumbnail();
        QVImageImporterManager::setRetryWait([](int) {});
    }
    void TearDown() override { QVImageImporterManager::setRetryWait(nullptr); }

    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QByteArray storedData(qint64 fileId) const
    {
        return db->thumbnailDataWithFileIdAndFields(fileId, {QStringLiteral("Data")}).toList().value(0).toByteArray();
    }
    bool hasRow(qint64 fileId) const
    {
        return db->thumbnailDataWithFileIdAndFields(fileId, {QStringLiteral("FileId")}).isValid();
    }

    std::shared_ptr<QVDatabase> db;

private:
    QTemporaryDir m_dir;
};

inline bool isJpeg(const QByteArray& data)
{
    return data.startsWith("\xFF\xD8\xFF");
}

inline bool isPng(const QByteArray& data)
{
    return data.startsWith("\x89PNG\r\n\x1A\n");
}

// A w x h picture with a gradient; a transparent corner when `transparent`.
inline QImage picture(int w, int h, bool transparent = false)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, 128, 255));
    if (transparent)
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

} // namespace thumbtest
