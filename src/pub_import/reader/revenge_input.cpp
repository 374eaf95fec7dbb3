#include "pub_import/reader/revenge_input.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <cstring>
#include <limits>

#include "pub_import/reader/gsf_messages.h"

namespace hm::pub_detail {

namespace {

const char* const NOT_COMPOUND = "Publisherファイルではありません（複合ファイル形式ではありません）";
const char* const DAMAGED = "Publisherファイルが壊れています";

constexpr std::uint8_t OLE_SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct Walk {
    std::vector<OleStream> streams;
    std::uint64_t budget = 0;  // bytes the streams may still hold
    bool over_budget = false;
    bool unreadable = false;
};

void walk(GsfInfile* dir, const std::string& prefix, int depth, Walk& w) {
    if (depth > 64) {
        w.unreadable = true;
        return;
    }
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n && !w.over_budget && !w.unreadable; ++i) {
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        if (!child) {
            w.unreadable = true;
            break;
        }
        const char* raw = gsf_input_name(child);
        std::string name = prefix + (raw ? raw : "");
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            walk(GSF_INFILE(child), name + "/", depth + 1, w);
        } else if (raw && raw[0] == '\x05') {
            // Property sets (summary information): only document metadata,
            // which the import does not use, and libmspub's reader of them
            // rejects some real files outright.
        } else {
            const gsf_off_t size = gsf_input_size(child);
            if (size < 0) {
                w.unreadable = true;
            } else if (static_cast<std::uint64_t>(size) > w.budget) {
                w.over_budget = true;
            } else {
                ByteVec bytes(static_cast<std::size_t>(size));
                if (size > 0 && !gsf_input_read(child, bytes.size(), bytes.data())) {
                    w.unreadable = true;
                } else {
                    w.budget -= static_cast<std::uint64_t>(size);
                    w.streams.push_back({std::move(name), share_bytes(std::move(bytes))});
                }
            }
        }
        g_object_unref(child);
    }
}

}  // namespace

Result<OleFile> read_ole_file(SharedBytes bytes) {
    if (!bytes || bytes->size() < sizeof OLE_SIGNATURE ||
        std::memcmp(bytes->data(), OLE_SIGNATURE, sizeof OLE_SIGNATURE) != 0)
        return make_error(ErrorKind::Unsupported, NOT_COMPOUND);
    GsfMessages said;
    GsfInput* input = gsf_input_memory_new(bytes->data(), static_cast<gsf_off_t>(bytes->size()), FALSE);
    if (!input) return make_error(ErrorKind::Internal, DAMAGED);
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!ole) {
        std::string why = err && err->message ? err->message : "";
        g_clear_error(&err);
        return make_error(ErrorKind::Damaged, DAMAGED, with_messages(why, said));
    }
    Walk w;
    // Honest streams together hold less than the file; twice its size and
    // a margin is far beyond any real file.
    w.budget = static_cast<std::uint64_t>(bytes->size()) * 2 + (std::uint64_t(1) << 20);
    walk(ole, "", 0, w);
    g_object_unref(ole);
    if (w.unreadable || w.over_budget)
        return make_error(ErrorKind::Damaged, DAMAGED,
                          with_messages(w.over_budget ? "streams exceed the file" : "unreadable stream", said));
    return OleFile{std::move(bytes), std::move(w.streams)};
}

MemoryInput::MemoryInput(SharedBytes bytes, std::shared_ptr<const OleFile> ole)
    : bytes_(bytes ? std::move(bytes) : share_bytes({})), ole_(std::move(ole)) {}

bool MemoryInput::isStructured() { return ole_ != nullptr; }

unsigned MemoryInput::subStreamCount() {
    if (!ole_ || ole_->streams.size() > std::numeric_limits<unsigned>::max()) return 0;
    return static_cast<unsigned>(ole_->streams.size());
}

const char* MemoryInput::subStreamName(unsigned id) {
    if (!ole_ || id >= ole_->streams.size()) return nullptr;
    return ole_->streams[id].path.c_str();
}

const OleStream* MemoryInput::find(const char* name) const {
    if (!ole_ || !name) return nullptr;
    for (const OleStream& s : ole_->streams)
        if (s.path == name) return &s;
    return nullptr;
}

bool MemoryInput::existsSubStream(const char* name) { return find(name) != nullptr; }

librevenge::RVNGInputStream* MemoryInput::getSubStreamByName(const char* name) {
    const OleStream* s = find(name);
    return s ? new MemoryInput(s->bytes) : nullptr;
}

librevenge::RVNGInputStream* MemoryInput::getSubStreamById(unsigned id) {
    if (!ole_ || id >= ole_->streams.size()) return nullptr;
    return new MemoryInput(ole_->streams[id].bytes);
}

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

int MemoryInput::seek(long offset, librevenge::RVNG_SEEK_TYPE whence) {
    const long long size = static_cast<long long>(bytes_->size());
    long long base = whence == librevenge::RVNG_SEEK_SET   ? 0
                     : whence == librevenge::RVNG_SEEK_CUR ? static_cast<long long>(pos_)
                                                           : size;
    // Clamped before adding, so a hostile offset cannot overflow.
    long long off = offset;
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
