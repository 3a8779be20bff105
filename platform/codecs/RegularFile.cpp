/*
 * Opens a name only when a regular file stands behind it. The name is opened first, without
 * blocking, and the descriptor is then classified with fstat, so the answer concerns the very
 * thing that was opened rather than whatever the name points to a moment later. Anything else is
 * closed again and reported by its kind.
 */
#include "platform/codecs/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codecs {

namespace {

FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Pipe;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    // Character and block devices, and whatever else the tests above did not name.
    return FileKind::Device;
}

} // namespace

FileKind KindOf(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 ? KindOfMode(st.st_mode) : FileKind::Missing;
}

const char* KindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Folder: return "a folder";
    case FileKind::Pipe: return "a pipe";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Missing:
    case FileKind::Regular: break;
    }
    return "";
}

int OpenRegularFile(const char* path, int flags, FileKind* found, mode_t mode)
{
    FileKind kind = FileKind::Missing;
    int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        // A pipe opened for writing without a reader fails (ENXIO) rather than waits; what is
        // there says more than that errno.
        const int error = errno;
        kind = KindOf(path);
        errno = error;
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Saved because close may change errno.
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
        } else if (kind = KindOfMode(st.st_mode); kind != FileKind::Regular) {
            ::close(fd);
            fd = -1;
            // Zero says that no system error explains the refusal; the kind does.
            errno = kind == FileKind::Folder ? EISDIR : 0;
        } else {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (found)
        *found = kind;
    return fd;
}

} // namespace codecs
