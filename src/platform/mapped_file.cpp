/*
 * Turns a file or a byte buffer into one shared read-only view. view_file tries a mapping first
 * and falls back to reading the bytes whole, which view_bytes then wraps. The view owns its
 * storage and releases it with the last shared pointer.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "base/paths.h"
#include "platform/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hm {

// owned_ is declared before data_ and size_, so the bytes have moved in before their address and
// length are taken.
FileView::FileView(ByteVec bytes) : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

FileView::~FileView() {
#ifndef _WIN32
    if (mapping_) ::munmap(mapping_, size_);
#endif
}

SharedFileView view_bytes(ByteVec bytes) { return std::make_shared<const FileView>(std::move(bytes)); }

Result<SharedFileView> view_file(const std::filesystem::path& path, MapPages pages) {
#ifndef _WIN32
    // Regular files only, and a FIFO refused without waiting for a writer.
    Result<int> opened = open_regular_at(AT_FDCWD, path);
    if (!opened) return opened.error();
    const int fd = *opened;
    struct stat st {};
    // mmap refuses a zero length, so an empty file goes to the read below.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    if (pages == MapPages::AtOnce) flags |= MAP_POPULATE;
#endif
    // A mapping outlives its descriptor, so fd is closed next whether or not mmap succeeded.
    void* map = regular ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, flags, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map != MAP_FAILED) {
        // Not make_shared: the constructor is private.
        std::shared_ptr<FileView> view(new FileView());
        view->mapping_ = map;
        view->data_ = static_cast<const std::uint8_t*>(map);
        view->size_ = static_cast<std::size_t>(st.st_size);
        return SharedFileView(std::move(view));
    }
#endif
    (void)pages;
    // Empty or unmappable files, and other systems: read whole.
    auto bytes = read_file(path);
    if (!bytes) return bytes.error();
    return view_bytes(std::move(*bytes));
}

}  // namespace hm
