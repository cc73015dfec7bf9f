#pragma once

// Fixtures of the large view tests: photos in memory, a controller with its
// panes sized by hand, the viewer's environment with a loading manager and
// buffers of its own, a receiver that records deliveries (and stores them on
// the photo as the strip does), and reader classes scripted per file.

#include "controls/ControlsTestSupport.h"
#include "support/TestSupport.h"

#include "core/QVImage.h"
#include "core/QVImages.h"
#include "platform/ImageSource.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVImageImporterProtocol.h"
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVLoadImageOperation.h"
#include "viewer/QVNavigationBackgroundView.h"
#include "viewer/QVThumbnailView.h"
#include "viewer/QVViewerEnvironment.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace viewertest {

// A photo of `width` x `height` catalogued pixels, turned by `rotateAngle`.
inline QVImageFileItem::Ptr photo(double width, double height, double rotateAngle = 0)
{
    static qint64 nextId = 1;
    const qint64 id = nextId++;
    auto item = QVImageFileItem::imageFileItemWithId(id, 1, QStringLiteral("photo%1.jpg").arg(id), 1000, 1.7e9);
    item->setImageSize(QSizeF(width, height));
    item->setRotateAngle(rotateAngle);
    return item;
}

// Decoded frames of one colour (fit-in or not).
inline QVImageFileItem::Images frames(bool fitIn, QColor color = Qt::red, QSize size = QSize(8, 8), int count = 1)
{
    auto images = std::make_shared<QVImages>();
    images->setIsFitIn(fitIn);
    images->setCanAnimation(count > 1);
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        images->qvImages().append(std::make_shared<QVImage>(image, 0.0));
    }
    return images;
}

// The viewer's environment for a test: its own manager and buffers (15
// fitted, 1 full size), the given connections, restored at the end.
class EnvironmentScope {
public:
    explicit EnvironmentScope(QVDatabase* fileDb = nullptr, QVDatabase* thumbDb = nullptr)
    {
        environment.loadImageManager = std::make_shared<QVLoadImageManager>();
        environment.fitInImageBufferManager = std::make_shared<QVImageBufferManager>(true, 15);
        environment.actualSizeImageBufferManager = std::make_shared<QVImageBufferManager>(false, 1);
        environment.mainFileDb = fileDb;
        environment.mainThumbDb = thumbDb;
        environment.colorSpace = QColorSpace(QColorSpace::SRgb);
        QVViewerEnvironment::setSource([this] { return environment; });
    }
    ~EnvironmentScope() { QVViewerEnvironment::setSource({}); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    QVLoadImageManager& manager() const { return *environment.loadImageManager; }

    QVViewerEnvironment environment;
};

// A large view whose strip holds `photos` and whose visible panes are
// `size` each: the grid container is sized for them. The strip fits the
// panes' photos in when it takes its list; the panes then start again in
// free mode at scale 1.0, as the pane tests expect.
struct LargeView {
    explicit LargeView(const QList<QVImageFileItem::Ptr>& photos = {}, qint32 gridType = QVImageGridOne,
                       QSize size = QSize(1000, 800))
    {
        container().setGridType(gridType);
        // The first layout of the view tree, as showing it does (before the
        // photos come, so that nothing is asked for them yet).
        controller.view()->grab();
        const bool wide = gridType == QVImageGridVTwo || gridType == QVImageGridFour;
        const bool tall = gridType == QVImageGridHTwo || gridType == QVImageGridFour;
        container().resize(wide ? 2 * size.width() + 5 : size.width() + (gridType == QVImageGridOne ? 0 : 2),
                           tall ? 2 * size.height() + 5 : size.height() + (gridType == QVImageGridOne ? 0 : 2));
        container().resizeSubviewsWithOldSize(QSize());
        for (QVImageView* pane : container().allImageView())
            if (pane->isHidden())
                pane->resize(size);
        controller.thumbnailView()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(photos));
        for (QVImageView* pane : container().allImageView())
            pane->_reset();
    }
    QVImageContainerView& container() const { return *controller.imageContainerView(); }
    QVImageView& pane(qint64 index = 0) const { return *container().imageViewAtIndex(index); }

    QVImageViewController controller;
};

// A receiver of decodes: records each and, as the photo strip does, stores
// the result on the photo and asks the panes showing it to redraw.
class Receiver : public QVLoadImageDelegate {
public:
    struct Delivery {
        QVLoadImageResult images;
        double scale;
        QVImageFileItem::Ptr item;
        qint64 index;
    };
    void loadImageFinished(QVLoadImageOperation&, const QVLoadImageResult& images, double scale,
                           const QVImageFileItem::Ptr& item, qint64 index) override
    {
        deliveries.append({images, scale, item, index});
        if (store && images && item) {
            item->addImage(*images, scale);
            for (QVImageView* pane : panes)
                if (pane->imageFileItem() == item)
                    pane->setNeedsDisplayWhenUseScrollRectFinished();
        }
    }
    bool store = false;
    QList<QVImageView*> panes;
    QList<Delivery> deliveries;
};

// What a scripted reader answers for one file.
struct Script {
    QString type = QStringLiteral("public.jpeg");
    QList<QImage> images;        // null entries fail
    QList<double> delays;        // "{GIF}" "DelayTime" per image
    bool gated = false;          // decodes wait for release() (or a stop)
    bool timesOut = false;       // decodes run into the time bound: no image
};

// Reader classes answering the scripts of files made by file(): the files
// carry a JPEG signature, so the registry takes them for JPEG files. The
// registry is the process-wide one for the scope. Every decode call is
// counted with its pixel limit.
class ScriptedReaders {
public:
    ScriptedReaders()
        : m_previous(QVImageImporterManager::sharedManager())
    {
        QVImageImporterManager::setRetryWait([](int) {});
        QVImageImporterClass fake{QStringLiteral("ScriptedReader"),
                                  [] { return std::optional<QStringList>(QStringList{QStringLiteral("public.jpeg")}); },
                                  [] { return false; },
                                  [this](const QString& path, const QString&) -> QVImageImporterClass::Importer {
                                      return std::make_shared<Reader>(this, path);
                                  }};
        QVImageImporterManager::setSharedManager(std::make_shared<QVImageImporterManager>(QList{fake}));
    }
    ~ScriptedReaders()
    {
        release();
        QVImageImporterManager::setSharedManager(m_previous);
        QVImageImporterManager::setRetryWait({});
    }
    ScriptedReaders(const ScriptedReaders&) = delete;
    ScriptedReaders& operator=(const ScriptedReaders&) = delete;

    // A file answered by `script`.
    QString file(const Script& script)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.jpg").arg(m_scripts.size()));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, '\0'));
        out.close();
        const std::lock_guard lock(m_mutex);
        m_scripts.insert(path, script);
        return path;
    }

    // Gated decodes wait again (until the next release()).
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_released = false;
    }
    // Lets every gated decode go on.
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_condition.notify_all();
    }
    // The pixel limits of the decodes asked so far.
    QList<quint64> limits() const
    {
        const std::lock_guard lock(m_mutex);
        return m_limits;
    }
    int waitingDecodes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    class Reader : public QVImageImporterProtocol {
    public:
        Reader(ScriptedReaders* owner, QString path) : m_owner(owner), m_path(std::move(path)) {}
        QVariantMap propertiesAtIndex(quint64 index, bool, const QVImporterProgressBlock&) override
        {
            const Script s = m_owner->script(m_path);
            QVariantMap gif{{QStringLiteral("DelayTime"), s.delays.value(qsizetype(index))}};
            return {{QStringLiteral("PixelWidth"), 1}, {QStringLiteral("{GIF}"), gif}};
        }
        QImage createImageWithMaxSize(quint64 maxSize, quint64 index, const QVImporterProgressBlock& progress) override
        {
            return m_owner->decode(m_path, maxSize, index, progress);
        }
        quint64 imageCount() override { return quint64(m_owner->script(m_path).images.size()); }
        QString utiType() override { return m_owner->script(m_path).type; }
        QString imagePath() const override { return m_path; }

    private:
        ScriptedReaders* m_owner;
        QString m_path;
    };

    Script script(const QString& path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_scripts.value(path);
    }

    QImage decode(const QString& path, quint64 maxSize, quint64 index, const QVImporterProgressBlock& progress)
    {
        std::unique_lock lock(m_mutex);
        const Script s = m_scripts.value(path);
        m_limits.append(maxSize);
        if (s.gated) {
            ++m_waiting;
            while (!m_released && !isStopRequested(progress))
                m_condition.wait_for(lock, std::chrono::milliseconds(5));
            --m_waiting;
        }
        if (s.timesOut) {
            platform::ImageSource::noteTimedOutCall();
            return QImage();
        }
        return s.images.value(qsizetype(index));
    }

    std::shared_ptr<QVImageImporterManager> m_previous;
    QTemporaryDir m_dir;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    QHash<QString, Script> m_scripts;
    QList<quint64> m_limits;
    int m_waiting = 0;
    bool m_released = false;
};

// An RGB32 picture of one colour.
inline QImage picture(QColor color, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A decode request for `item` at `scale` of the file at `path`.
inline std::shared_ptr<QVLoadImageOperation> request(const QVImageFileItem::Ptr& item, double scale,
                                                     const QString& path = QString(), bool fitIn = false,
                                                     QVLoadImageDelegate* receiver = nullptr)
{
    auto operation = std::make_shared<QVLoadImageOperation>();
    operation->setContextObj(item);
    operation->setScale(scale);
    operation->setFilePath(path);
    operation->setImageSize(item ? item->imageSize() : QSizeF());
    operation->setIsFitIn(fitIn);
    if (receiver)
        operation->addDelegate(receiver);
    return operation;
}

} // namespace viewertest
