/*
 * Stores, lists, hands over and deletes crash recovery copies, each a package file and a small
 * text record sharing one id. Writes go by path: the package is saved, then the record text is put
 * in place atomically. Listing goes through a Folder: it gathers ids from file names, reads their
 * records, and falls back on the package when a record cannot be read. Restoring loads the package
 * from disk again; adoption renames it into the caller's slot, writes a fresh record and clears
 * the old slot. No state is kept between calls except the folder's contents.
 */
#include "recovery/recovery.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "base/paths.h"
#include "base/utf8.h"
#include "base/bytes.h"
#include "model/package.h"
#include "platform/files.h"
#include "platform/state_folder.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PACKAGE_EXT = ".hmly";
constexpr std::string_view RECORD_EXT = ".record";
// The reader compares this line exactly, so changing it turns records already on disk into damaged
// ones.
constexpr std::string_view RECORD_HEADER = "hanamori-layout recovery record 1";
constexpr std::string_view RECORD_END = "end";
// A record holds a path and a title; anything longer is not one of ours.
constexpr std::uintmax_t MAX_RECORD = 64 << 10;

constexpr const char* DAMAGED_RECORD = "復元用の記録が壊れています";
constexpr const char* MISSING_RECORD = "復元用の記録が見つかりません";
constexpr const char* MISSING_PACKAGE = "復元用のコピーが見つかりません";

Error damaged(std::string cause) { return make_error(ErrorKind::Damaged, DAMAGED_RECORD, std::move(cause)); }

// A pid of 12 and a start of 345 give "12-345"; the start part tells apart processes that were
// given the same pid.
std::string id_of(const ProcessStamp& owner) {
    return std::to_string(owner.pid) + "-" + std::to_string(owner.start);
}

// The whole string must be consumed: from_chars alone would take "12x" as 12, so the end pointer
// is compared too. Empty text and overflowing numbers are refused. `out` may have been changed
// even when the result is false.
template <class T>
bool parse_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// "<pid>-<start>" back into a stamp; nothing for any other name.
std::optional<ProcessStamp> stamp_of_id(std::string_view id) {
    const std::size_t dash = id.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    ProcessStamp s;
    // The split is at the first dash, so "1-2-3" fails: "2-3" does not parse to its end.
    if (!parse_number(id.substr(0, dash), s.pid) || !parse_number(id.substr(dash + 1), s.start) || s.pid == 0)
        return std::nullopt;
    return s;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Control bytes are escaped so that a line break in a title cannot start a new record line, and
// '%' so that unescape can tell it from an escape: "50%" becomes "50%25". '=' and bytes from 0x80
// up pass unchanged.
void append_escaped(std::string& out, std::string_view v) {
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and pass
    // for control characters.
    for (unsigned char c : v) {
        if (c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            append_hex(out, c, 2, true);
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::optional<std::string> unescape(std::string_view v) {
    const auto digit = hex_digit_value;
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            out += v[i];
            continue;
        }
        // Both digits must be there. In "a%4", i is 1 and the size 3, so 3 >= 3 refuses it; "%41"
        // gives 2 >= 3, which is false, and decodes to 'A'.
        if (i + 2 >= v.size()) return std::nullopt;
        const int hi = digit(v[i + 1]), lo = digit(v[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Steps over the digits, so decoded text is not decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
    }
    return out;
}

// Paths as the system's own bytes: any name a Linux file system allows
// survives, and on Windows the UTF-16 name as UTF-8.
std::string path_bytes(const fs::path& p) { return path_text(p); }

// Called only in the Windows branch of names(), hence the attribute for other builds.
[[maybe_unused]] std::string name_of(const fs::path& p) { return path_text(p.filename()); }

fs::path path_from_bytes(const std::string& s) { return path_from_utf8(s); }

// The recovery folder, opened once without following a link and checked to
// be this user's; its files are reached through it, never by a path that a
// link could redirect.
class Folder {
public:
    explicit Folder(const fs::path& path) : path_(path) {
#ifndef _WIN32
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // The owner is read from the open descriptor, not the path, so the folder that was checked
        // is the one used afterwards.
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid())) {
            ::close(fd_);
            fd_ = -1;
        }
#else
        std::error_code ec;
        // symlink_status describes the entry itself, so a link to a folder is not usable.
        usable_ = fs::is_directory(fs::symlink_status(path, ec)) && !ec;
#endif
    }
    ~Folder() {
#ifndef _WIN32
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    // The destructor closes the descriptor; a copy of the object would close it a second time.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

#ifndef _WIN32
    bool usable() const { return fd_ >= 0; }
    int fd() const { return fd_; }
#else
    bool usable() const { return usable_; }
#endif
    const fs::path& path() const { return path_; }

    // The list is complete before the caller acts on it, so remove_temps can delete files while
    // looping over it. An unusable folder gives an empty list, just like an empty folder.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (!usable()) return out;
#ifndef _WIN32
        // closedir closes the descriptor given to fdopendir, so it gets a duplicate and fd_ stays
        // open for later calls. When fdopendir fails, the duplicate is still ours to close.
        const int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
        if (!dir) {
            if (dup >= 0) ::close(dup);
            return out;
        }
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(dir);
#else
        std::error_code ec;
        for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(name_of(it->path()));
#endif
        return out;
    }

    // A regular file of this user's by that name (not a link); its time.
    std::optional<std::int64_t> own_file(const std::string& name) const {
        if (!usable()) return std::nullopt;
#ifndef _WIN32
        struct stat st;
        // With AT_SYMLINK_NOFOLLOW a link reports itself, so S_ISREG refuses it whatever it points
        // to.
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            return std::nullopt;
        return static_cast<std::int64_t>(st.st_mtime);
#else
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(path_ / path_from_utf8(name), ec))) return std::nullopt;
        const auto t = fs::last_write_time(path_ / path_from_utf8(name), ec);
        // A file whose time cannot be read still counts as present, with time 0.
        if (ec) return 0;
        // The file clock may count from another epoch, so only the distance from now is carried
        // over: a file written 60 seconds ago becomes the system time minus 60 seconds.
        const auto sys = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                                t - fs::file_time_type::clock::now());
        return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
#endif
    }

    Result<ByteVec> read(const std::string& name, std::uint64_t max_bytes) const {
        const fs::path shown = path_ / path_from_utf8(name);
        if (!usable()) return make_error(ErrorKind::Unreadable, system_error_text(EACCES), path_text(path_));
#ifndef _WIN32
        // own_file gives no reason for a refusal. The second fstatat tells a name that cannot be
        // looked up, reported with its own errno, from one that exists but is a link, not a
        // regular file or another user's, reported as EACCES.
        if (!own_file(name)) {
            struct stat st;
            if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return make_error(error_kind_of(errno, ErrorKind::Unreadable), system_error_text(errno), path_text(shown));
            return make_error(ErrorKind::Unreadable, system_error_text(EACCES), path_text(shown) + ": not our own file");
        }
        // The link rule is repeated at the open, since the name could have been replaced after
        // own_file looked at it.
        Result<int> fd = open_regular_at(fd_, name, O_NOFOLLOW);
        if (!fd) return fd.error();
        // The descriptor stays ours during the read and is closed whether or not the read
        // succeeded.
        Result<ByteVec> bytes = read_open_file(*fd, shown, max_bytes);
        ::close(*fd);
        return bytes;
#else
        return read_file(shown, max_bytes);
#endif
    }

    // Removes this user's own file of that name; one that is not there is no failure.
    Status remove(const std::string& name) const {
        const fs::path shown = path_ / path_from_utf8(name);
        if (!usable()) return {};
#ifndef _WIN32
        // A link or another user's file is left in place, and the caller still gets success.
        if (!own_file(name)) return {};
        // ENOENT means the file went away after the check, which is the result asked for.
        if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
            return make_error(error_kind_of(errno, ErrorKind::Unwritable), system_error_text(errno), path_text(shown));
#else
        std::error_code ec;
        fs::remove(shown, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return make_error(error_kind_of(ec.value(), ErrorKind::Unwritable), system_error_text(ec.value()),
                              path_text(shown) + ": " + ec.message());
#endif
        return {};
    }

private:
    fs::path path_;
#ifndef _WIN32
    // Stays -1 while the folder is unusable; the destructor then has nothing to close.
    int fd_ = -1;
#else
    bool usable_ = false;
#endif
};

// These bare names are looked up through a Folder, while copy_package_path and copy_record_path
// build full paths for writing. The two pairs must agree, or written copies would not be found
// again.
std::string package_name(const std::string& id) { return id + std::string(PACKAGE_EXT); }
std::string record_name(const std::string& id) { return id + std::string(RECORD_EXT); }

Result<RecoveryRecord> read_record_file(const Folder& folder, const std::string& id) {
    const fs::path path = folder.path() / path_from_utf8(record_name(id));
    // Nothing at that name means a missing record. A link or another user's file goes on to
    // folder.read, whose refusal is then worded as a damaged record.
    if (!folder.own_file(record_name(id))) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return make_error(ErrorKind::NotFound, MISSING_RECORD, path_text(path));
    }
    Result<ByteVec> bytes = folder.read(record_name(id), MAX_RECORD);
    if (!bytes) {
        // The record can disappear between the check above and the read, for instance when its
        // process removes it.
        if (bytes.error().kind == ErrorKind::NotFound) return make_error(ErrorKind::NotFound, MISSING_RECORD, path_text(path));
        return reword(bytes.error(), DAMAGED_RECORD);
    }
    return read_record_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// A file that cannot be read gets the general wording here; one that is read but does not load
// keeps the loader's own error.
Result<Document> load_package_in(const Folder& folder, const std::string& id) {
    Result<ByteVec> bytes = folder.read(package_name(id), MAX_PACKAGE_FILE);
    if (!bytes) return reword(bytes.error(), "ファイルを開けませんでした");
    return load_package_bytes(*bytes);
}

// Temporary files of a write: ".<id>.hmly.XXXXXX" and ".<id>.record.XXXXXX".
std::optional<std::string> temp_owner_id(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    for (std::string_view ext : {PACKAGE_EXT, RECORD_EXT}) {
        // For ".12-345.hmly.AbCdEf" the extension is found at 7, the character at 7 + 5 = 12 is
        // the second dot needed, and the id is the 6 characters from 1, "12-345".
        const std::size_t at = name.find(ext);
        if (at == std::string_view::npos || at < 2 || name.size() <= at + ext.size() ||
            name[at + ext.size()] != '.')
            continue;
        std::string id(name.substr(1, at - 1));
        // Only ids that parse are returned, so sweep_leftovers may dereference stamp_of_id without
        // a test.
        if (stamp_of_id(id)) return id;
    }
    return std::nullopt;
}

// Removes the temporary files whose owner's id `remove_for` accepts.
template <class Pred>
void remove_temps(const Folder& folder, Pred remove_for) {
    // Failed removals are ignored: the leftover stays for a later sweep, and list_copies skips it
    // because of its leading dot.
    for (const std::string& name : folder.names())
        if (const std::optional<std::string> id = temp_owner_id(name); id && remove_for(*id)) (void)folder.remove(name);
}

}  // namespace

// ---- Where copies live ------------------------------------------------------

RecoverySlot recovery_slot(const fs::path& folder, const ProcessStamp& owner) { return {folder, id_of(owner)}; }

fs::path copy_package_path(const RecoverySlot& slot) { return slot.folder / (slot.id + std::string(PACKAGE_EXT)); }

fs::path copy_record_path(const RecoverySlot& slot) { return slot.folder / (slot.id + std::string(RECORD_EXT)); }

// ---- The record ---------------------------------------------------------------

RecoveryRecord make_record(const Document& doc, const std::optional<fs::path>& document_path,
                           const ProcessStamp& owner) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return {document_path, doc.title, std::chrono::duration_cast<std::chrono::seconds>(now).count(), owner};
}

std::string write_record_text(const RecoveryRecord& r) {
    std::string out(RECORD_HEADER);
    out += "\npid=" + std::to_string(r.owner.pid);
    out += "\nstart=" + std::to_string(r.owner.start);
    out += "\ntime=" + std::to_string(r.time);
    out += "\ntitle=";
    append_escaped(out, r.title);
    // Without a path the line is left out, not written empty: the reader takes a missing line as
    // no path and refuses an empty one.
    if (r.document_path) {
        out += "\npath=";
        append_escaped(out, path_bytes(*r.document_path));
    }
    out += "\n";
    out += RECORD_END;
    // This line break is required, as the reader refuses a last line without one.
    out += "\n";
    return out;
}

// Splits the text into lines, collects the unescaped values by key, then takes out the known ones.
// Unknown keys are ignored, but a repeated key is refused even when unknown. Of the known keys
// only `path` may be absent.
Result<RecoveryRecord> read_record_text(std::string_view text) {
    if (text.size() > MAX_RECORD) return damaged("longer than 64 KiB");
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) return damaged("the last line is cut short");
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.empty() || lines.front() != RECORD_HEADER) return damaged("no header line");
    // A record cut off exactly at a line break still consists of whole lines; the missing end line
    // is what reveals the loss.
    if (lines.size() < 2 || lines.back() != RECORD_END) return damaged("no end line");

    // The keys are views into `text`, which outlives this map; the values are strings of their own
    // because unescaping changes them.
    std::map<std::string_view, std::string> values;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Only the first '=' separates, so "title=a=b" yields the title "a=b" although the writer
        // leaves '=' unescaped.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return damaged("line " + std::to_string(i + 1) + " has no '='");
        const std::string_view key = line.substr(0, eq);
        std::optional<std::string> value = unescape(line.substr(eq + 1));
        if (!value) return damaged("bad escape in `" + std::string(key) + "`");
        if (!values.emplace(key, std::move(*value)).second) return damaged("`" + std::string(key) + "` twice");
    }

    RecoveryRecord r;
    const auto number = [&](std::string_view key, auto& out) -> bool {
        auto it = values.find(key);
        return it != values.end() && parse_number(std::string_view(it->second), out);
    };
    if (!number("pid", r.owner.pid) || r.owner.pid == 0) return damaged("no valid `pid`");
    if (!number("start", r.owner.start)) return damaged("no valid `start`");
    if (!number("time", r.time)) return damaged("no valid `time`");
    auto title = values.find("title");
    if (title == values.end()) return damaged("no `title`");
    // Only the title is checked: a path may hold bytes that are not UTF-8.
    if (!is_valid_utf8(title->second)) return damaged("the title is not UTF-8");
    r.title = title->second;
    if (auto path = values.find("path"); path != values.end()) {
        if (path->second.empty()) return damaged("an empty `path`");
        r.document_path = path_from_bytes(path->second);
    }
    return r;
}

// ---- Writing and removing -----------------------------------------------------

Status write_copy(const RecoverySlot& slot, const Document& doc, const RecoveryRecord& record) {
    if (Status made = make_private_folder(slot.folder); !made) return made;
    // The package first: a record never names a copy that is not there yet.
    if (Status saved = save_package(doc, copy_package_path(slot), PackageWrite{FileAccess::OwnerOnly, true}); !saved)
        return saved;
    const std::string text = write_record_text(record);
    // If this write fails, the new package stays without its matching record; should there be no
    // record at all, list_copies builds one from the package.
    return write_file_atomic(copy_record_path(slot), ByteVec(text.begin(), text.end()), FileAccess::OwnerOnly);
}

Status remove_copy(const RecoverySlot& slot) {
    // The package last: a package without its record is still offered (as
    // damaged), a record without its package would only be noise.
    const Folder folder(slot.folder);
    // Both removals are tried even if the first fails, and the record's error is the one reported
    // when both do.
    Status record = folder.remove(record_name(slot.id));
    Status package = folder.remove(package_name(slot.id));
    remove_temps(folder, [&](const std::string& id) { return id == slot.id; });
    return !record ? record : package;
}

// ---- Finding copies -----------------------------------------------------------

std::vector<RecoveryCopy> list_copies(const fs::path& path, CopyCheck check) {
    const Folder folder(path);
    // A package and its record give the same id and so one entry. The sorted set also fixes the
    // order of copies with equal times.
    std::set<std::string> ids;
    for (const std::string& name : folder.names()) {
        if (name.empty() || name[0] == '.') continue;
        for (std::string_view ext : {PACKAGE_EXT, RECORD_EXT}) {
            if (!ends_with(name, ext)) continue;
            std::string id = name.substr(0, name.size() - ext.size());
            // Files of any other name are not ours to list (or remove), nor
            // files of another user or links.
            if (stamp_of_id(id) && folder.own_file(name)) ids.insert(std::move(id));
        }
    }

    const ProcessStamp self = current_process();
    std::vector<RecoveryCopy> out;
    for (const std::string& id : ids) {
        RecoveryCopy c;
        c.slot = RecoverySlot{path, id};
        Result<RecoveryRecord> record = read_record_file(folder, id);
        if (record) c.record = std::move(*record);
        // Tested before the state of the record, because without the package nothing can be
        // restored. A readable record is still kept in the entry.
        const std::optional<std::int64_t> package_time = folder.own_file(package_name(id));
        if (!package_time) {
            c.error = make_error(ErrorKind::NotFound, MISSING_PACKAGE, path_text(copy_package_path(c.slot)));
        } else if (!record) {
            // The work is in the package: when it loads, it is offered with
            // its own title.
            Result<Document> loaded = load_package_in(folder, id);
            if (loaded) {
                // The dereference holds because only ids that parse entered the set.
                c.record = RecoveryRecord{std::nullopt, loaded->title, *package_time, *stamp_of_id(id)};
                c.record_error = record.error();
            } else {
                // Neither file is usable here; the record's error is kept and the loader's is
                // dropped.
                c.error = record.error();
            }
        } else if (check == CopyCheck::Packages) {
            // The document itself is thrown away; only whether it loads counts.
            Result<Document> loaded = load_package_in(folder, id);
            if (!loaded) c.error = loaded.error();
        }
        // The stamp inside a record takes precedence over the one in the file name.
        const ProcessStamp owner = c.record ? c.record->owner : *stamp_of_id(id);
        c.own = owner == self;
        c.owner_running = c.own || process_running(owner);
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
        // Copies with a record come first, then larger times before smaller ones. Two without a
        // record compare as equal, so the stable sort leaves them in id order.
        if (a.record.has_value() != b.record.has_value()) return a.record.has_value();
        return a.record && a.record->time > b.record->time;
    });
    return out;
}

std::vector<RecoveryCopy> copies_to_offer(const fs::path& folder, CopyCheck check) {
    std::vector<RecoveryCopy> all = list_copies(folder, check);
    // This process's own copy is marked as running too, so it drops out here. Damaged copies of
    // ended processes stay in the list.
    std::erase_if(all, [](const RecoveryCopy& c) { return c.owner_running; });
    return all;
}

void sweep_leftovers(const fs::path& folder) {
    // A running process may be in the middle of a write, so its temporary files are kept.
    remove_temps(Folder(folder), [](const std::string& id) { return !process_running(*stamp_of_id(id)); });
}

// ---- Restoring ----------------------------------------------------------------

Result<RestoredCopy> load_copy(const RecoveryCopy& copy) {
    if (!copy.record) {
        if (copy.error) return *copy.error;
        return make_error(ErrorKind::NotFound, MISSING_RECORD, path_text(copy_record_path(copy.slot)));
    }
    // The package is read anew, so one that was deleted or damaged after the listing fails here.
    // With a record present, copy.error is not consulted.
    Result<Document> doc = load_package_in(Folder(copy.slot.folder), copy.slot.id);
    if (!doc) return doc.error();
    return RestoredCopy{std::move(*doc), copy.record->document_path, copy.record->title};
}

Status adopt_copy(const RecoveryCopy& copy, const RecoverySlot& own, const RecoveryRecord& record) {
    if (Status made = make_private_folder(own.folder); !made) return made;
    // When the copy already sits in the target slot, the rename and the final removal are skipped:
    // the removal would delete the very copy being kept.
    if (copy.slot.folder != own.folder || copy.slot.id != own.id) {
        // Only a package of this user's own is taken over.
        if (!Folder(copy.slot.folder).own_file(package_name(copy.slot.id)))
            return make_error(ErrorKind::NotFound, MISSING_PACKAGE, path_text(copy_package_path(copy.slot)));
        std::error_code ec;
        // A rename cannot cross file systems; on failure the function returns before anything in
        // the old slot has changed.
        fs::rename(copy_package_path(copy.slot), copy_package_path(own), ec);
        if (ec)
            return make_error(error_kind_of(ec.value(), ErrorKind::Unwritable), system_error_text(ec.value()),
                              path_text(copy_package_path(copy.slot)) + ": " + ec.message());
    }
    const std::string text = write_record_text(record);
    if (Status st = write_file_atomic(copy_record_path(own), ByteVec(text.begin(), text.end()), FileAccess::OwnerOnly); !st)
        return st;
    // The old package has moved by now, which remove_copy accepts; what it clears is the old
    // record and any temporary files.
    if (copy.slot.folder != own.folder || copy.slot.id != own.id) return remove_copy(copy.slot);
    return {};
}

}  // namespace hm
