#include "viewer/QVInfoPanelReader.h"

#include "core/QVDatabase.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <mutex>

namespace {

constexpr qsizetype kDefaultSynchronousLimit = 1000;
std::atomic<qsizetype> synchronousLimitValue{kDefaultSynchronousLimit};

platform::Guarded<std::shared_ptr<platform::OperationQueue>>& queueSlot()
{
    static platform::Guarded<std::shared_ptr<platform::OperationQueue>> slot;
    return slot;
}

std::shared_ptr<platform::OperationQueue> readQueue()
{
    std::shared_ptr<platform::OperationQueue> queue;
    queueSlot().update([&queue](std::shared_ptr<platform::OperationQueue>& slot) {
        // Two workers: the general and the metadata panel's reads never
        // wait for each other.
        if (!slot)
            slot = platform::OperationQueue::create(2);
        queue = slot;
    });
    return queue;
}

class ReadOperation : public platform::Operation {
public:
    ReadOperation(QString path, bool writeAheadLogging, QVInfoPanelReader::Work work,
                  std::function<void(QVInfoPanelReader::Finish)> deliver)
        : m_path(std::move(path)), m_writeAheadLogging(writeAheadLogging), m_work(std::move(work)),
          m_deliver(std::move(deliver))
    {
    }

    void main() override
    {
        if (isCancelled())
            return;
        QVDatabase db(m_path);
        db.setWriteAheadLogging(m_writeAheadLogging);
        db.setOneThreadConnection(true);
        if (!db.open())
            return;
        QVInfoPanelReader::Finish finish = m_work(db, [this] { return isCancelled(); });
        db.close();
        if (finish && !isCancelled())
            m_deliver(std::move(finish));
    }

private:
    QString m_path;
    bool m_writeAheadLogging;
    QVInfoPanelReader::Work m_work;
    std::function<void(QVInfoPanelReader::Finish)> m_deliver;
};

} // namespace

QVInfoPanelReader::QVInfoPanelReader(const QObject* context) : m_context(context) {}

QVInfoPanelReader::~QVInfoPanelReader() { cancel(); }

// Open while its read is the latest: a result is posted to the main thread
// only through an open gate, and the reader closes it (before its panel
// goes) when it cancels, so no post is made for a panel that is gone.
struct QVInfoPanelReader::Gate {
    std::mutex mutex;
    bool open = true;
};

void QVInfoPanelReader::start(const QVDatabase& db, Work work)
{
    cancel();
    const quint64 generation = m_generation;
    m_gate = std::make_shared<Gate>();
    auto deliver = [this, generation, context = m_context, gate = m_gate](Finish finish) {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        if (!gate->open)
            return;
        platform::performOnMainThread(
            [this, generation, finish = std::move(finish)] {
                // A newer read or a cancel came since the post: the result
                // is not the panel's any more.
                if (generation != m_generation)
                    return;
                m_operation.reset();
                m_gate.reset();
                finish();
            },
            context);
    };
    m_operation = std::make_shared<ReadOperation>(db.databasePath(), db.writeAheadLogging(), std::move(work),
                                                  std::move(deliver));
    readQueue()->addOperation(m_operation);
}

void QVInfoPanelReader::cancel()
{
    ++m_generation;
    if (m_gate) {
        const std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->open = false;
    }
    m_gate.reset();
    if (m_operation) {
        m_operation->cancel();
        m_operation.reset();
    }
}

qsizetype QVInfoPanelReader::synchronousLimit() { return synchronousLimitValue.load(); }

bool QVInfoPanelReader::readsInBackground(qsizetype photos, const QVDatabase* db)
{
    if (!db || photos <= synchronousLimit())
        return false;
    const QString path = db->databasePath();
    return !path.isEmpty() && path != QLatin1String(":memory:");
}

void QVInfoPanelReader::setSynchronousLimit(qsizetype photos)
{
    synchronousLimitValue.store(photos < 0 ? kDefaultSynchronousLimit : photos);
}

void QVInfoPanelReader::setQueue(std::shared_ptr<platform::OperationQueue> queue) { queueSlot().set(std::move(queue)); }
