#pragma once

#include <cassert>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace codecs {

// What went wrong, for callers that act on it; the reason is for people.
enum class StatusCode {
    Ok,
    Truncated,     // the data ends before the image does
    TooLarge,      // beyond what we decode: pixels, bytes, memory or effort
    BadHeader,     // the header, or the tables before the pixels, cannot be right
    BadData,       // the pixel data is damaged
    Unsupported,   // legitimate, but a kind we do not read or write
    NoMemory,
    NotRecognised, // not the format asked for, or no decoder knows it
    NoImage,       // nothing to decode or to save
    ReadFailed,    // the file cannot be opened or read
    WriteFailed,
    DiskFull,      // no room left on the device, or in the user's quota on it
    FileTooLarge,  // beyond the largest file this process may write
    Cancelled,     // stopped because whoever waited for it no longer does
};

// Result of a decode or encode: success, or a code with a reason a user can
// read. The codec's entry point names its format once, so reasons never
// repeat it and Message() puts it in front.
class Status {
public:
    static Status Ok() { return Status(); }
    static Status Fail(StatusCode code, std::string reason)
    {
        assert(code != StatusCode::Ok && "a failure needs a code");
        return Status(code, std::move(reason));
    }

    // A write the system refused: the code from its errno, the reason in the system's words.
    static Status WriteError(int error)
    {
        const StatusCode code = error == ENOSPC || error == EDQUOT ? StatusCode::DiskFull
                                : error == EFBIG                   ? StatusCode::FileTooLarge
                                                                   : StatusCode::WriteFailed;
        Status s(code, std::generic_category().message(error));
        s.systemError_ = error;
        return s;
    }

    bool ok() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    StatusCode code() const { return code_; }
    // Without the format: "pixel data is truncated".
    const std::string& reason() const { return reason_; }
    // The errno of a write the system refused; 0 for every other failure.
    int systemError() const { return systemError_; }
    // "BMP", "PNG", ...; empty when no codec was reached.
    const std::string& format() const { return format_; }
    // What a user reads: "BMP: pixel data is truncated".
    std::string Message() const { return format_.empty() ? reason_ : format_ + ": " + reason_; }

    // A success stays as it is, so an entry point can name the format of
    // whatever its body returns.
    Status InFormat(std::string format) &&
    {
        if (!ok())
            format_ = std::move(format);
        return std::move(*this);
    }

private:
    Status() = default;
    Status(StatusCode code, std::string reason) : code_(code), reason_(std::move(reason)) {}

    StatusCode code_ = StatusCode::Ok;
    std::string reason_;
    std::string format_;
    int systemError_ = 0;
};

} // namespace codecs
