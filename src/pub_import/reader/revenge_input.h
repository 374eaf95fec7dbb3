// A compound file held in memory and handed to libmspub as its input stream.
// libmspub reads the streams by path ("Quill/QuillSub/CONTENTS"); ours come
// from librevenge's own compound-file reader, which the direct extraction
// uses too, and everything libmspub reads is already in memory and bounded.
// The summary property sets are left out (see read_ole_file).
#pragma once

#include <librevenge-stream/librevenge-stream.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "pub_import/pub_import_detail.h"

namespace hm::pub_detail {

struct OleStream {
    std::string path;  // storages joined with '/'
    SharedBytes bytes;
};

struct OleFile {
    SharedBytes bytes;               // the whole file
    std::vector<OleStream> streams;  // depth-first, in directory order
};

// A compound file opened with librevenge, and its streams depth-first with
// siblings sorted by name (a storage's streams right after it), each with the size its
// directory entry declares: librevenge makes room for that many bytes before
// reading, so no stream is asked for before its size is checked.
struct OleListing {
    std::unique_ptr<librevenge::RVNGStringStream> input;
    std::vector<CompoundStream> streams;
    bool has_contents = false;  // a Contents stream or storage at the top
};

// Fails with Unsupported for bytes that are no compound file and Damaged for
// a compound file whose directory cannot be read or holds more entries than
// any document.
Result<OleListing> list_ole_file(ByteSpan bytes);

// One stream, whole; nullopt when it cannot be read or declares more than
// `limit` bytes.
std::optional<ByteVec> read_ole_stream(OleListing& ole, const CompoundStream& stream, std::uint64_t limit);

// Every stream of a compound file, read whole. Fails for anything that is
// not a compound file, for a damaged one, and when the streams together
// would hold far more bytes than the file (a hostile file can point many
// streams at the same sectors).
Result<OleFile> read_ole_file(SharedBytes bytes);

// One byte string as an input stream; the root of a compound file also
// answers for its streams. Reads past the end and seeks outside it behave as
// in librevenge's own memory stream.
class MemoryInput : public librevenge::RVNGInputStream {
public:
    explicit MemoryInput(SharedBytes bytes, std::shared_ptr<const OleFile> ole = nullptr);

    bool isStructured() override;
    unsigned subStreamCount() override;
    const char* subStreamName(unsigned id) override;
    bool existsSubStream(const char* name) override;
    librevenge::RVNGInputStream* getSubStreamByName(const char* name) override;
    librevenge::RVNGInputStream* getSubStreamById(unsigned id) override;
    const unsigned char* read(unsigned long want, unsigned long& got) override;
    int seek(long offset, librevenge::RVNG_SEEK_TYPE whence) override;
    long tell() override;
    bool isEnd() override;

private:
    const OleStream* find(const char* name) const;

    SharedBytes bytes_;
    std::shared_ptr<const OleFile> ole_;
    std::size_t pos_ = 0;
};

}  // namespace hm::pub_detail
