#pragma once

#include "platform/codecs/Status.h"
#include "platform/graphics/Image.h"
#include "platform/pixels/Bitmap.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace gfx {

// One file decoding into an Image on a pool of threads, so that the thread which asked (the GUI
// thread) never waits for it. Its events come on that thread, through its event loop: `sized`
// once the header is read and the bitmap made, `progress` some thirty times a second while rows
// arrive, `finished` last, when the image holds what was decoded (or stays empty, the status
// saying why). Loads start in the order they are made. Destroying a load that is still running
// stops its decode, which frees its memory on its own thread soon after; no event comes then.
class ImageLoad {
public:
    struct Events {
        std::function<void()> sized;
        std::function<void()> progress;
        // The load may be destroyed from here.
        std::function<void(const codecs::Status&)> finished;
    };

    ImageLoad(Image& image, const QString& path, Events events);
    ~ImageLoad();
    ImageLoad(const ImageLoad&) = delete;
    ImageLoad& operator=(const ImageLoad&) = delete;

    // Stops the decode; `finished` comes with a Cancelled status, the image empty.
    void Cancel();
    bool Finished() const { return finished_; }
    // The size the header gave; empty before.
    QSize Size() const;
    // How much of the decode is done, 0 to 1.
    double Fraction() const;
    // The bitmap being filled (null before the header) and the rows from its top that hold
    // their final pixels; only those may be read.
    const Bitmap* Partial(int* rows) const;

    // Loads made and not yet finished, on every thread.
    static int Pending();
    // Waits for the pool's threads to let go of every decode, each stopped when its load went;
    // at exit, so that nothing decodes while the process ends.
    static void StopAll();

    // What the load and its task on the pool share.
    struct State;

private:
    void Deliver(int event);

    Image& image_;
    Events events_;
    std::shared_ptr<State> state_;
    BitmapHandle partial_;  // the GUI side's alias of the bitmap being filled
    bool finished_ = false;
};

} // namespace gfx
