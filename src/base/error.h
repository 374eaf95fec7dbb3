// Errors as values: every fallible operation returns Result<T> or Status.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace hm {

// What went wrong, for callers and tests to decide on; the user never sees it.
enum class ErrorKind {
    NotFound,     // the file or item is not there
    Unreadable,   // there, but it cannot be read (permissions, I/O)
    Unwritable,   // the target cannot be written (permissions, I/O)
    Damaged,      // read, but its content is broken
    Unsupported,  // a valid file of a kind or version we do not handle
    TooLarge,     // beyond a limit, or memory ran out
    TimedOut,     // a time limit ran out (a child process, a worker)
    Encrypted,    // password protected
    ToolFailed,   // an outside program or library failed
    Internal,     // our own fault
    // Newer kinds last: the Publisher reader passes kinds by number.
    NoSpace,      // the disk or the user's quota is full
    ReadOnly,     // a read-only file, or a read-only place
    NotRegular,   // a folder, a pipe or a device where a file was expected
    SameFile,     // an output that would replace the input
};
inline constexpr ErrorKind LAST_ERROR_KIND = ErrorKind::SameFile;

// `text` is what the user reads (Japanese, or a facility's description where
// nothing better exists); `cause` keeps the underlying description for logs
// and tests and is never shown on its own.
struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string text;
    std::string cause;
    bool original_kept = false;  // a failed save left the file it was to replace as it was
};

inline Error make_error(ErrorKind kind, std::string text, std::string cause = {}) {
    return Error{kind, std::move(text), std::move(cause)};
}

// The same failure worded for the caller's step: the inner text and cause
// move into the cause, the kind stays.
inline Error reword(const Error& inner, std::string text) {
    std::string cause = inner.text;
    if (!inner.cause.empty()) cause += cause.empty() ? inner.cause : ": " + inner.cause;
    return Error{inner.kind, std::move(text), std::move(cause), inner.original_kept};
}

// A name for logs ("not found", ...).
const char* kind_name(ErrorKind kind);

// Either a value or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success carries nothing.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace hm
