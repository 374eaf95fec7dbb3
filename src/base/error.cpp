/*
 * Maps each error kind to a string literal, so the returned pointer stays valid for the whole run
 * and needs no freeing.
 */
#include "base/error.h"

namespace hm {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound: return "not found";
        case ErrorKind::Unreadable: return "unreadable";
        case ErrorKind::Unwritable: return "unwritable";
        case ErrorKind::Damaged: return "damaged";
        case ErrorKind::Unsupported: return "unsupported";
        case ErrorKind::TooLarge: return "too large";
        case ErrorKind::TimedOut: return "timed out";
        case ErrorKind::Encrypted: return "encrypted";
        case ErrorKind::ToolFailed: return "outside tool failed";
        case ErrorKind::Internal: return "internal";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new kind is left out.
    return "internal";
}

}  // namespace hm
