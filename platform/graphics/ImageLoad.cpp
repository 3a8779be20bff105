#include "platform/graphics/ImageLoad.h"

#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/FilePath.h"
#include "platform/codecs/Registry.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>

namespace gfx {

namespace {

enum Event { kSized, kProgress, kFinished };

constexpr auto kProgressInterval = std::chrono::milliseconds(33);

std::atomic<int> g_pending{0};

// Decodes wait here rather than on the global pool, whose idle threads the drawing takes.
QThreadPool& DecodePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace

// Shared by the load on the GUI thread and its task on the pool; whichever lets go last frees it.
struct ImageLoad::State final : codecs::DecodeMonitor {
    std::string path;
    std::atomic<bool> cancelled{false};
    std::atomic<double> fraction{0};
    std::atomic<int> rows{0};

    std::mutex mutex;
    ImageLoad* owner = nullptr;  // null once the load is gone; read and written under mutex
    BitmapHandle alias;          // made on the decoding thread, taken by the GUI at `sized`
    QSize size;
    codecs::MemoryReservation reservation;
    codecs::DecodedImage decoded;
    codecs::Status status = codecs::Status::Ok();
    std::chrono::steady_clock::time_point lastProgress;

    codecs::Status Started(const Bitmap& bitmap, bool rowsInOrder) override
    {
        codecs::MemoryReservation held;
        codecs::Status taken = codecs::MemoryReservation::Take(bitmap.ByteSize(), cancelled, held);
        if (!taken)
            return taken;
        BitmapHandle view = rowsInOrder ? bitmap.Alias() : nullptr;
        {
            std::lock_guard lock(mutex);
            reservation = std::move(held);
            alias = std::move(view);
            size = QSize(bitmap.Width(), bitmap.Height());
        }
        Post(kSized);
        return codecs::Status::Ok();
    }

    void Progress(double done, int finishedRows) override
    {
        fraction.store(done, std::memory_order_relaxed);
        // Release: the rows' pixels are written before the count that lets them be read.
        rows.store(finishedRows, std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress < kProgressInterval)
            return;
        lastProgress = now;
        Post(kProgress);
    }

    bool Cancelled() const override { return cancelled.load(std::memory_order_relaxed); }

    // From the decoding thread to the GUI thread's event loop; nothing goes once the load is gone.
    void Post(int event)
    {
        std::lock_guard lock(mutex);
        if (!owner || !QCoreApplication::instance())
            return;
        std::weak_ptr<State> weak = self;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, event] {
                if (const std::shared_ptr<State> state = weak.lock()) {
                    ImageLoad* load = nullptr;
                    {
                        std::lock_guard lock(state->mutex);
                        load = state->owner;
                    }
                    if (load)
                        load->Deliver(event);
                }
            },
            Qt::QueuedConnection);
    }

    std::weak_ptr<State> self;
};

namespace {

class DecodeTask final : public QRunnable {
public:
    explicit DecodeTask(std::shared_ptr<ImageLoad::State> state) : state_(std::move(state)) {}
    void run() override;

private:
    std::shared_ptr<ImageLoad::State> state_;
};

} // namespace

ImageLoad::ImageLoad(Image& image, const QString& path, Events events)
    : image_(image), events_(std::move(events)), state_(std::make_shared<State>())
{
    state_->path = codecs::EncodePath(path).toStdString();
    // The window takes the image's size at once where the header is quick to read.
    int width = 0, height = 0;
    if (codecs::ProbeImageSize(state_->path, width, height))
        state_->size = QSize(width, height);
    state_->owner = this;
    state_->self = state_;
    ++g_pending;
    DecodePool().start(new DecodeTask(state_));
}

ImageLoad::~ImageLoad()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
    }
    if (!finished_) {
        state_->cancelled = true;
        --g_pending;
    }
}

void ImageLoad::Cancel()
{
    state_->cancelled = true;
}

QSize ImageLoad::Size() const
{
    std::lock_guard lock(state_->mutex);
    return state_->size;
}

double ImageLoad::Fraction() const
{
    return finished_ ? 1.0 : state_->fraction.load(std::memory_order_relaxed);
}

const Bitmap* ImageLoad::Partial(int* rows) const
{
    if (rows)
        *rows = partial_ ? std::min(state_->rows.load(std::memory_order_acquire), partial_->Height()) : 0;
    return partial_.get();
}

int ImageLoad::Pending()
{
    return g_pending.load();
}

void ImageLoad::StopAll()
{
    DecodePool().waitForDone();
}

void ImageLoad::Deliver(int event)
{
    if (finished_)
        return;
    switch (event) {
    case kSized: {
        {
            std::lock_guard lock(state_->mutex);
            partial_ = std::move(state_->alias);
        }
        if (events_.sized)
            events_.sized();
        break;
    }
    case kProgress:
        if (events_.progress)
            events_.progress();
        break;
    case kFinished: {
        finished_ = true;
        --g_pending;
        partial_.reset();
        codecs::Status status = codecs::Status::Ok();
        {
            std::lock_guard lock(state_->mutex);
            status = image_.Adopt(state_->status, state_->decoded);
            state_->reservation.Release();
        }
        // The load may go from here; nothing of it is touched after.
        const auto finished = events_.finished;
        if (finished)
            finished(status);
        break;
    }
    }
}

void DecodeTask::run()
{
    ImageLoad::State& s = *state_;
    codecs::DecodedImage decoded;
    codecs::Status status = codecs::Cancelled();
    if (!s.cancelled) {
        const codecs::MonitorScope scope(&s);
        // Nothing may leave a pool thread.
        try {
            status = codecs::DecodeFile(s.path, decoded);
        } catch (const std::bad_alloc&) {
            decoded = codecs::DecodedImage();
            status = codecs::Status::Fail(codecs::StatusCode::NoMemory, "out of memory");
        }
    }
    if (s.cancelled && status)
        status = codecs::Cancelled();
    {
        std::lock_guard lock(s.mutex);
        if (s.owner) {
            s.decoded = std::move(decoded);
            s.status = std::move(status);
        } else {
            s.reservation.Release();
        }
        s.alias.reset();
    }
    s.Post(kFinished);
}

} // namespace gfx
