// Read-only views of whole files. Font files are large and mostly unread (a
// flyer uses a few hundred of a face's glyphs), so where the system allows it
// the file is mapped and only the pages that are read come into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// Whether a mapping brings the file's cached pages in at once (fewer faults
// for files read through, such as a face being subset), or only as they are
// read (a face of which a few glyphs are ever drawn).
enum class MapPages { AtOnce, AsRead };

class FileView {
public:
    // Bytes owned in memory.
    explicit FileView(ByteVec bytes);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    ByteSpan bytes() const { return {data_, size_}; }

private:
    FileView() = default;
    friend Result<std::shared_ptr<const FileView>> view_file(const std::filesystem::path& path, MapPages pages);

    ByteVec owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // the mapped region, when mapped
};

using SharedFileView = std::shared_ptr<const FileView>;

// The whole file, mapped read-only where the system allows it, else read.
// Regular files only; errors as read_file words them. The file must not be cut short while the
// view lives (a mapped page past the new end cannot be read).
Result<SharedFileView> view_file(const std::filesystem::path& path, MapPages pages = MapPages::AtOnce);

// A view of bytes already in memory.
SharedFileView view_bytes(ByteVec bytes);

}  // namespace hm
