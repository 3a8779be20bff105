#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace codecs {

// Where a decoder reads its bytes from: a file, streamed, so that loading holds
// little beyond the bitmap, or a memory block (fuzzing, tests).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; fewer only at the end of the data or on an error.
    virtual std::size_t Read(void* dst, std::size_t n) = 0;
    // Absolute position; false when it lies beyond the end.
    virtual bool Seek(std::uint64_t offset) = 0;
    virtual std::uint64_t Tell() const = 0;
    virtual std::uint64_t Size() const = 0;

    bool ReadExact(void* dst, std::size_t n) { return Read(dst, n) == n; }
    bool Skip(std::uint64_t n) { return Tell() + n <= Size() && Seek(Tell() + n); }
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::size_t Read(void* dst, std::size_t n) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Tell() const override { return pos_; }
    std::uint64_t Size() const override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class FileSource final : public ByteSource {
public:
    // Null with a reason when the file cannot be opened for reading.
    static std::unique_ptr<FileSource> Open(const std::string& path, std::string* reason);
    ~FileSource() override;
    std::size_t Read(void* dst, std::size_t n) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Tell() const override { return pos_; }
    std::uint64_t Size() const override { return size_; }

private:
    FileSource() = default;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

} // namespace codecs
