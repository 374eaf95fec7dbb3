/*
 * Turns a compound file held in memory into separate streams. list_ole_file matches the names
 * librevenge reports against the entries from compound_streams, and the listing keeps the
 * librevenge input open so that read_ole_stream can copy streams out of it. read_ole_file does
 * both steps for the whole file and packs the copies into an OleFile. A MemoryInput given that
 * OleFile answers librevenge's stream calls from the copies, without going back to the compound
 * file's sectors.
 */
#include "pub_import/reader/revenge_input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace hm::pub_detail {

namespace {

const char* const DAMAGED = "Publisherファイルが壊れています";

constexpr std::uint8_t OLE_SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Real documents hold a few dozen streams. librevenge walks the directory
// recursively and reads it again for every stream it hands out, so a
// directory of many thousands would cost deep stacks and long waits.
constexpr std::size_t MAX_ENTRIES = 4096;

}  // namespace

Result<OleListing> list_ole_file(ByteSpan bytes) {
    if (bytes.size() < sizeof OLE_SIGNATURE || std::memcmp(bytes.data(), OLE_SIGNATURE, sizeof OLE_SIGNATURE) != 0)
        return not_publisher(ErrorKind::Unsupported, "複合ファイル形式ではありません");
    // RVNGStringStream takes its length as unsigned. Without this test the cast below would wrap,
    // and a file of 4294967297 bytes would be read as 1 byte.
    if (bytes.size() > std::numeric_limits<unsigned>::max()) return make_error(ErrorKind::TooLarge, DAMAGED, "file too large");
    Result<std::vector<CompoundStream>> dir = compound_streams(bytes);
    if (!dir) return make_error(ErrorKind::Damaged, DAMAGED, dir.error().text);
    if (dir->size() > MAX_ENTRIES) return make_error(ErrorKind::Damaged, DAMAGED, "too many streams");
    OleListing out;
    try {
        out.input = std::make_unique<librevenge::RVNGStringStream>(bytes.data(), static_cast<unsigned>(bytes.size()));
        if (!out.input->isStructured()) return make_error(ErrorKind::Damaged, DAMAGED, "not a readable compound file");
        const unsigned n = out.input->subStreamCount();
        std::vector<std::size_t> found;
        // This count takes in storages as well as streams, so its bound is wider: 8192 names
        // against 4096 entries.
        if (n > 2 * MAX_ENTRIES) return make_error(ErrorKind::Damaged, DAMAGED, "too many streams");
        for (unsigned i = 0; i < n; ++i) {
            const char* raw = out.input->subStreamName(i);
            if (!raw || !*raw) continue;
            const std::string name = raw;
            // Tested before storages are skipped, so a storage of this name sets the flag too.
            if (name == "Contents" || name == "Contents/") out.has_contents = true;
            if (name.back() == '/') continue;  // a storage, or the root
            // The largest of the entries so named bounds what librevenge reads.
            std::size_t entry = dir->size();
            for (std::size_t k = 0; k < dir->size(); ++k)
                if ((*dir)[k].name == name && (entry == dir->size() || (*dir)[k].size > (*dir)[entry].size)) entry = k;
            // When no entry has the name, entry still equals dir->size() and the stream is left
            // out of the listing.
            if (entry < dir->size()) found.push_back(entry);
        }
        // In the directory's order, the order the import has always read
        // them in (librevenge lists a storage's entries by their index).
        std::sort(found.begin(), found.end());
        // Streams sharing a name all resolve to the same entry. unique drops only neighbours, so
        // it relies on the sort: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (std::size_t k : found) out.streams.push_back((*dir)[k]);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, DAMAGED, "out of memory");
    } catch (...) {
        return make_error(ErrorKind::Damaged, DAMAGED, "unreadable compound file");
    }
    return out;
}

// An empty vector means an empty stream; nullopt means too large or unreadable. scan_bytes passes
// over a nullopt, while read_ole_file gives up on the whole file.
std::optional<ByteVec> read_ole_stream(OleListing& ole, const CompoundStream& stream, std::uint64_t limit) {
    if (stream.size > limit) return std::nullopt;
    if (stream.size == 0) return ByteVec{};  // librevenge hands out no empty stream
    try {
        std::unique_ptr<librevenge::RVNGInputStream> in(ole.input->getSubStreamByName(stream.name.c_str()));
        if (!in || in->seek(0, librevenge::RVNG_SEEK_END) != 0) return std::nullopt;
        const long size = in->tell();
        // The limit was checked against the declared size, so a stream that turns out longer is
        // refused; a shorter one is accepted. The seek back is needed because measuring left the
        // position at the end.
        if (size < 0 || static_cast<std::uint64_t>(size) > stream.size || in->seek(0, librevenge::RVNG_SEEK_SET) != 0)
            return std::nullopt;
        unsigned long got = 0;
        const unsigned char* p = in->read(static_cast<unsigned long>(size), got);
        if (got != static_cast<unsigned long>(size) || (size > 0 && !p)) return std::nullopt;
        return ByteVec(p, p + got);
    } catch (...) {
        return std::nullopt;
    }
}

Result<OleFile> read_ole_file(SharedBytes bytes) {
    if (!bytes) return not_publisher(ErrorKind::Unsupported, "複合ファイル形式ではありません");
    Result<OleListing> ole = list_ole_file(*bytes);
    if (!ole) return ole.error();
    // Honest streams together hold less than the file; twice its size and
    // a margin is far beyond any real file.
    std::uint64_t budget = static_cast<std::uint64_t>(bytes->size()) * 2 + (std::uint64_t(1) << 20);
    std::vector<OleStream> streams;
    for (const CompoundStream& s : ole->streams) {
        // Property sets (summary information): only document metadata,
        // which the import does not use, and libmspub's reader of them
        // rejects some real files outright.
        if (s.property_set) continue;
        // The budget is shared by the streams: a 1 MiB file starts with 3 MiB, and a 2 MiB stream
        // leaves 1 MiB for the rest. What is read is at most s.size, so the subtraction below
        // cannot wrap.
        if (s.size > budget) return make_error(ErrorKind::Damaged, DAMAGED, "streams exceed the file");
        std::optional<ByteVec> read = read_ole_stream(*ole, s, budget);
        if (!read) return make_error(ErrorKind::Damaged, DAMAGED, "unreadable stream");
        budget -= read->size();
        streams.push_back({s.name, share_bytes(std::move(*read))});
    }
    return OleFile{std::move(bytes), std::move(streams)};
}

// Null bytes become an empty buffer, because read and seek dereference bytes_ unchecked. Without
// an OleFile the input is a plain stream with no substreams.
MemoryInput::MemoryInput(SharedBytes bytes, std::shared_ptr<const OleFile> ole)
    : bytes_(bytes ? std::move(bytes) : share_bytes({})), ole_(std::move(ole)) {}

bool MemoryInput::isStructured() { return ole_ != nullptr; }

unsigned MemoryInput::subStreamCount() {
    if (!ole_ || ole_->streams.size() > std::numeric_limits<unsigned>::max()) return 0;
    return static_cast<unsigned>(ole_->streams.size());
}

// The pointer refers to the string inside the OleFile, which ole_ keeps alive.
const char* MemoryInput::subStreamName(unsigned id) {
    if (!ole_ || id >= ole_->streams.size()) return nullptr;
    return ole_->streams[id].path.c_str();
}

// Matches the full path exactly; among duplicates the first wins.
const OleStream* MemoryInput::find(const char* name) const {
    if (!ole_ || !name) return nullptr;
    for (const OleStream& s : ole_->streams)
        if (s.path == name) return &s;
    return nullptr;
}

bool MemoryInput::existsSubStream(const char* name) { return find(name) != nullptr; }

// The caller owns the returned input, which has a read position of its own.
librevenge::RVNGInputStream* MemoryInput::getSubStreamByName(const char* name) {
    const OleStream* s = find(name);
    return s ? new MemoryInput(s->bytes) : nullptr;
}

librevenge::RVNGInputStream* MemoryInput::getSubStreamById(unsigned id) {
    if (!ole_ || id >= ole_->streams.size()) return nullptr;
    return new MemoryInput(ole_->streams[id].bytes);
}

// Returns a pointer into the buffer, not a copy, and may give less than asked: with 10 bytes,
// position 7 and want 5, got is 3 and the position becomes 10. At the end it returns null with got
// 0.
const unsigned char* MemoryInput::read(unsigned long want, unsigned long& got) {
    got = 0;
    const std::size_t size = bytes_->size();
    if (want == 0 || pos_ >= size) return nullptr;
    const std::size_t n = std::min<std::size_t>(want, size - pos_);
    const unsigned char* p = bytes_->data() + pos_;
    pos_ += n;
    got = n;
    return p;
}

// A target outside the stream moves to the nearer end and returns -1; the position just past the
// last byte is valid.
int MemoryInput::seek(long offset, librevenge::RVNG_SEEK_TYPE whence) {
    const long long size = static_cast<long long>(bytes_->size());
    long long base = whence == librevenge::RVNG_SEEK_SET   ? 0
                     : whence == librevenge::RVNG_SEEK_CUR ? static_cast<long long>(pos_)
                                                           : size;
    // Clamped before adding, so a hostile offset cannot overflow.
    long long off = offset;
    // The extra 1 keeps a too distant target out of range. With size 10, seeking to 100 from the
    // start becomes 11 and still fails, where a clamp to 10 would report success.
    if (off > size) off = size + 1;
    if (off < -size - 1) off = -size - 1;
    long long target = base + off;
    if (target < 0) {
        pos_ = 0;
        return -1;
    }
    if (target > size) {
        pos_ = static_cast<std::size_t>(size);
        return -1;
    }
    pos_ = static_cast<std::size_t>(target);
    return 0;
}

long MemoryInput::tell() { return static_cast<long>(pos_); }

bool MemoryInput::isEnd() { return pos_ >= bytes_->size(); }

}  // namespace hm::pub_detail
