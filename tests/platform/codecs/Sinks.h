#pragma once

#include "platform/codecs/Registry.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

namespace test {

// Keeps every byte an encoder writes, and the size of each write.
class MemorySink final : public codecs::ByteSink {
public:
    bool Write(const void* data, std::size_t n) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(n));
        writes.push_back(n);
        return true;
    }
    QByteArray bytes;
    std::vector<std::size_t> writes;
};

// Accepts the first `room` bytes, then refuses like a full disk.
class FullSink final : public codecs::ByteSink {
public:
    explicit FullSink(std::size_t room) : room_(room) {}
    bool Write(const void*, std::size_t n) override
    {
        if (n > room_)
            return false;
        room_ -= n;
        return true;
    }

private:
    std::size_t room_;
};

} // namespace test
