#pragma once

#include <sys/types.h>

namespace codecs {

// What a name stands for, links followed.
enum class FileKind { Missing, Regular, Folder, Pipe, Device, Socket };

// By stat(2): nothing is opened.
FileKind KindOf(const char* path);

// "a folder", "a pipe", "a device", "a socket"; empty for the other kinds.
const char* KindName(FileKind kind);

// Pipes, sockets and devices: names that open(2) would wait on or that are not files at all.
inline bool IsSpecial(FileKind kind)
{
    return kind == FileKind::Pipe || kind == FileKind::Device || kind == FileKind::Socket;
}

// open(2) that never waits: a pipe without a writer holds an open for reading until one comes,
// and some devices hold it too. The name is opened without blocking and kept only when it is a
// regular file, which is then made blocking again. Otherwise -1, with *found the kind of what is
// there (Folder with errno EISDIR, a pipe or device whether or not the open went through), or
// Regular or Missing with errno from open(2).
int OpenRegularFile(const char* path, int flags, FileKind* found, mode_t mode = 0666);

} // namespace codecs
