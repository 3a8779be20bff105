#include "platform/graphics/Image.h"

#include "platform/codecs/FilePath.h"
#include "platform/codecs/Registry.h"
#include "platform/codecs/RegularFile.h"
#include "platform/graphics/DC.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gfx {

namespace {

// Writes to the descriptor itself, past QFileDevice, which keeps only the
// words of a failed write: the errno is what tells a full disk from the rest.
class SaveFileSink final : public codecs::ByteSink {
public:
    SaveFileSink(int fd, const std::atomic<bool>* cancel) : fd_(fd), cancel_(cancel) { buffer_.reserve(kBufferSize); }
    bool Write(const void* data, std::size_t n) override
    {
        // A save told to stop ends as a failed write, so the old file stays as it was.
        if (!error_ && cancel_ && cancel_->load())
            error_ = ECANCELED;
        if (error_)
            return false;
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + n <= kBufferSize) {
            buffer_.insert(buffer_.end(), bytes, bytes + n);
            return true;
        }
        return Flush() && WriteOut(bytes, n);
    }
    bool Flush()
    {
        const bool done = error_ == 0 && WriteOut(buffer_.data(), buffer_.size());
        buffer_.clear();
        return done;
    }
    int Error() const { return error_; }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    bool WriteOut(const char* bytes, std::size_t n)
    {
        while (n > 0) {
            // write may take fewer bytes than asked, so the loop goes on from where it stopped,
            // and a call broken off by a signal is repeated. A return of 0 sets no errno and could
            // repeat for ever, so it is reported as EIO.
            const ssize_t done = ::write(fd_, bytes, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                error_ = done < 0 ? errno : EIO;
                return false;
            }
            bytes += done;
            n -= std::size_t(done);
        }
        return true;
    }

    int fd_;
    const std::atomic<bool>* cancel_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// The rename that put the new file in place is on disk only once its folder is.
void SyncFolderOf(const QString& path)
{
    // The canonical path follows links, so the folder synced is the one holding the real file, not
    // the one holding a link to it.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or synced
    // does not fail the save.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What QSaveFile does, for a name it cannot take (bytes that are not UTF-8): a
// temporary file in the target's folder, written, flushed and renamed over the
// target; a link is written through, an existing file's permissions kept.
codecs::Status SaveByBytes(const codecs::Encoder& encoder, const Bitmap& bitmap, bool hasAlpha,
                           const codecs::Metadata& metadata, const QByteArray& path, const std::atomic<bool>* cancel)
{
    QByteArray target = path;
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.constData(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && ::access(target.constData(), W_OK) != 0)
        return codecs::Status::WriteError(errno);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    // Created as a new file would be (0666 less the umask); an existing file's mode is copied after.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = (slash < 0 ? QByteArray() : target.left(slash + 1)) + ".tandrel-save-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return codecs::Status::WriteError(errno);
    SaveFileSink sink(fd, cancel);
    codecs::Status status = encoder.encode(bitmap, hasAlpha, metadata, sink);
    if (status && !sink.Flush())
        status = codecs::Status::WriteError(sink.Error());
    else if (!status && sink.Error())
        status = codecs::Status::WriteError(sink.Error());
    if (status && ((exists && ::fchmod(fd, st.st_mode & 07777) != 0) || ::fsync(fd) != 0))
        status = codecs::Status::WriteError(errno);
    if (::close(fd) != 0 && status)
        status = codecs::Status::WriteError(errno);
    if (status && ::rename(temporary.constData(), target.constData()) != 0)
        status = codecs::Status::WriteError(errno);
    if (!status) {
        ::unlink(temporary.constData());
        return status;
    }
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return status;
}

} // namespace

Image::~Image()
{
    Destroy();
}

codecs::Status Image::Load(const QString& path)
{
    Destroy();
    codecs::DecodedImage decoded;
    codecs::Status status = codecs::DecodeFile(codecs::EncodePath(path).toStdString(), decoded);
    return Adopt(std::move(status), decoded);
}

codecs::Status Image::Adopt(codecs::Status status, codecs::DecodedImage& decoded)
{
    Destroy();
    if (!status)
        return status;
    if (!decoded.bitmap)
        return codecs::Status::Fail(codecs::StatusCode::BadData, "the decoder returned no image");
    bitmap_ = std::move(decoded.bitmap);
    hasAlpha_ = decoded.hasAlpha && bitmap_->BitsPerPixel() == 32;
    metadata_ = std::move(decoded.metadata);
    return status;
}

QString FileExtension(const QString& path)
{
    // The folder is cut off first so that its dots do not count: "/a.b/c" gives an empty result
    // and "/a.b/c.png" gives ".png", dot included.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

const codecs::Encoder* EncoderForExtension(const QString& extension)
{
    // A pattern without a dot also reduces to an empty extension and would match here, so an empty
    // one is turned away first.
    if (extension.isEmpty())
        return nullptr;
    for (const codecs::Encoder& encoder : codecs::Encoders()) {
        const QStringList patterns = QString::fromStdString(encoder.extensions).split(QLatin1Char(';'));
        // Both sides carry the dot: a pattern written "*.jpg" is cut to ".jpg" and so matches
        // ".JPG" from a path.
        for (const QString& pattern : patterns)
            if (FileExtension(pattern.trimmed()).compare(extension, Qt::CaseInsensitive) == 0)
                return &encoder;
    }
    return nullptr;
}

codecs::Status Image::Save(const QString& path, const std::atomic<bool>* cancel) const
{
    if (!bitmap_)
        return codecs::Status::Fail(codecs::StatusCode::NoImage, "there is no image to save");
    const codecs::Encoder* encoder = EncoderForExtension(FileExtension(path));
    if (!encoder)
        return codecs::Status::Fail(codecs::StatusCode::Unsupported,
                                    "no encoder declares the extension of " + path.toStdString());
    // The new file is renamed over the target: over a pipe or a device that would cut off
    // whatever reads it, and for root would put a file where the device node was.
    if (const codecs::FileKind kind = codecs::KindOf(codecs::EncodePath(path).constData()); codecs::IsSpecial(kind))
        return codecs::Status::Fail(codecs::StatusCode::WriteFailed, std::string(codecs::KindName(kind)) + ", not a regular file");
    if (codecs::HasEscapedBytes(path))
        return SaveByBytes(*encoder, *bitmap_, hasAlpha_, metadata_, codecs::EncodePath(path), cancel);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        // Qt's words are the errno's, and nothing since the refused call has changed it.
        const int error = errno;
        return error ? codecs::Status::WriteError(error)
                     : codecs::Status::Fail(codecs::StatusCode::WriteFailed, file.errorString().toStdString());
    }
    SaveFileSink sink(file.handle(), cancel);
    codecs::Status status = encoder->encode(*bitmap_, hasAlpha_, metadata_, sink);
    if (status && !sink.Flush())
        status = codecs::Status::WriteError(sink.Error());
    if (!status) {
        file.cancelWriting();
        return sink.Error() ? codecs::Status::WriteError(sink.Error()) : status;
    }
    if (!file.commit())
        return codecs::Status::Fail(codecs::StatusCode::WriteFailed, file.errorString().toStdString());
    SyncFolderOf(path);
    return status;
}

bool Image::Create(int width, int height, int bitsPerPixel)
{
    // The old bitmap is freed before the new one is made, so the two are not held together, and a
    // refused size leaves the image empty.
    Destroy();
    bitmap_ = Bitmap::Create(width, height, bitsPerPixel);
    return bitmap_ != nullptr;
}

void Image::Destroy()
{
    ForgetDrawn();
    bitmap_.reset();
    hasAlpha_ = false;
    metadata_ = codecs::Metadata();
}

BitmapHandle Image::Detach()
{
    ForgetDrawn();
    hasAlpha_ = false;
    return std::move(bitmap_);
}

void Image::Attach(BitmapHandle bitmap)
{
    // The metadata stays: a resized or restored bitmap is the same photo.
    ForgetDrawn();
    bitmap_ = std::move(bitmap);
    hasAlpha_ = false;
}

void Image::Attach(BitmapHandle bitmap, bool hasAlpha)
{
    Attach(std::move(bitmap));
    hasAlpha_ = hasAlpha && bitmap_ && bitmap_->BitsPerPixel() == 32;
    ForgetDrawn();
}

void Image::GetColorTable(int first, int count, RGBQuad* colors) const
{
    // Entries past the table's end are skipped: with 256 entries, first 250 and count 10, six
    // colours are written and the last four keep what they held. An empty image has 0 entries, so
    // bitmap_ is not touched.
    const int max = GetMaxColorTableEntries();
    for (int i = 0; i < count && first + i < max; ++i)
        colors[i] = bitmap_->ColorTable()[first + i];
}

void Image::SetColorTable(int first, int count, const RGBQuad* colors)
{
    ForgetDrawn();
    const int max = GetMaxColorTableEntries();
    for (int i = 0; i < count && first + i < max; ++i)
        bitmap_->ColorTable()[first + i] = colors[i];
}

} // namespace gfx
