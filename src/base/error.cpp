/*
 * Gives each error kind a fixed English name for logs, apart from the text a user reads.
 */
#include "base/error.h"

namespace hm {

const char* kind_name(ErrorKind kind) {
    // No default case, so compilers that check enum switches can warn when a new kind has no name.
    switch (kind) {
        case ErrorKind::NotFound: return "not found";
        case ErrorKind::Unreadable: return "unreadable";
        case ErrorKind::Unwritable: return "unwritable";
        case ErrorKind::NoSpace: return "no space";
        case ErrorKind::ReadOnly: return "read-only";
        case ErrorKind::NotRegular: return "not a regular file";
        case ErrorKind::SameFile: return "same file as the input";
        case ErrorKind::Damaged: return "damaged";
        case ErrorKind::Unsupported: return "unsupported";
        case ErrorKind::TooLarge: return "too large";
        case ErrorKind::TimedOut: return "timed out";
        case ErrorKind::Encrypted: return "encrypted";
        case ErrorKind::ToolFailed: return "outside tool failed";
        case ErrorKind::Internal: return "internal";
    }
    // Reached only by a value outside the enumerators, such as a bad number cast to ErrorKind.
    return "internal";
}

}  // namespace hm
