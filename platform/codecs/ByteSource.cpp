/*
 * Implements the two byte sources that decoders read from, one over a memory block and one over a
 * file. Each keeps its own position, which Read advances by the bytes actually delivered, and Seek
 * refuses offsets beyond the size known at construction.
 */
#include "platform/codecs/ByteSource.h"

#include "platform/codecs/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codecs {

std::size_t MemorySource::Read(void* dst, std::size_t n)
{
    // Seek and Read keep pos_ at or below size_, so this subtraction cannot wrap.
    const std::size_t left = size_ - pos_;
    if (n > left)
        n = left;
    if (n)
        std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return n;
}

bool MemorySource::Seek(std::uint64_t offset)
{
    if (offset > size_)
        return false;
    pos_ = std::size_t(offset);
    return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* reason)
{
    FileKind kind = FileKind::Missing;
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_CLOEXEC, &kind);
    if (fd < 0) {
        if (reason) {
            if (IsSpecial(kind))
                *reason = std::string(KindName(kind)) + ", not a regular file";
            else if (kind == FileKind::Folder)
                *reason = "not a regular file";
            else
                *reason = std::strerror(errno);
        }
        return nullptr;
    }
    struct stat st {};
    std::FILE* f = ::fstat(fd, &st) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (reason)
            *reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<FileSource> src(new FileSource);
    src->file_ = f;
    src->size_ = std::uint64_t(st.st_size);
    return src;
}

FileSource::~FileSource()
{
    if (file_)
        std::fclose(file_);
}

std::size_t FileSource::Read(void* dst, std::size_t n)
{
    const std::size_t got = std::fread(dst, 1, n, file_);
    pos_ += got;
    return got;
}

bool FileSource::Seek(std::uint64_t offset)
{
    // The size check is needed because fseeko itself accepts positions past the end.
    if (offset > size_ || fseeko(file_, off_t(offset), SEEK_SET) != 0)
        return false;
    pos_ = offset;
    return true;
}

} // namespace codecs
