// recover: the recovery copies of unsaved work, for a user whose window will
// not start.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "model/package.h"
#include "platform/files.h"
#include "platform/state_folder.h"
#include "recovery/recovery.h"

namespace hm::cli {

namespace {

namespace fs = std::filesystem;

// Shared by the argument check of cmd_recover, which prints it for both forms.
constexpr const char* USAGE = "recover --list | recover FILE OUT.hmly";

// Returns 0 even when there are no copies or some are damaged, since the problems are part of the
// listing. A copy may lack its record, and then only its path, process state and errors are
// printed.
int list(const fs::path& folder) {
    const std::vector<RecoveryCopy> copies = list_copies(folder, CopyCheck::Packages);
    std::printf("recovery folder: %s\n", path_text(folder).c_str());
    std::printf("copies: %zu\n", copies.size());
    for (const RecoveryCopy& c : copies) {
        std::printf("%s\n", path_text(copy_package_path(c.slot)).c_str());
        if (c.record) {
            const RecoveryRecord& r = *c.record;
            std::printf("  title: %s\n", r.title.c_str());
            std::printf("  file: %s\n", r.document_path ? path_text(*r.document_path).c_str() : "未保存の文書");
            std::printf("  time: %s\n", local_time_text(r.time).c_str());
            std::printf("  pid: %llu\n", static_cast<unsigned long long>(r.owner.pid));
        }
        std::printf("  process: %s\n", c.owner_running ? "running" : "not running");
        if (c.record_error) std::printf("  record: %s\n", c.record_error->text.c_str());
        if (c.error) std::printf("  error: %s\n", c.error->text.c_str());
    }
    return 0;
}

// The copy FILE names: its package or record path, or, without a folder, a
// name in the recovery folder.
RecoveryCopy find_copy(const fs::path& file, const fs::path& folder) {
    // A bare name is looked up in the recovery folder. If that folder could not be found, the name
    // stays relative and the current directory is searched.
    fs::path f = file;
    if (!f.has_parent_path() && !folder.empty()) f = folder / f;
    std::string id = path_text(f.filename());
    // The endings are stripped in this order, so "a.hmly" and "a.record" both give the id "a". A
    // name that is nothing but an ending is kept, as the id must not become empty.
    for (const char* ext : {".hmly", ".record"}) {
        const std::string e = ext;
        if (id.size() > e.size() && id.compare(id.size() - e.size(), e.size(), e) == 0) id.resize(id.size() - e.size());
    }
    const fs::path dir = f.has_parent_path() ? f.parent_path() : fs::path(".");
    for (RecoveryCopy& c : list_copies(dir, CopyCheck::Records))
        if (c.slot.id == id) return std::move(c);
    // With no match the slot is still filled in, so the caller can derive the package path and try
    // to load it directly.
    RecoveryCopy none;
    none.slot = RecoverySlot{dir, id};
    return none;
}

}  // namespace

// A missing recovery folder is an error only for --list, because FILE may carry its own path. A
// FILE that begins with '-' gets the usage line, so a mistyped option is not taken for a name.
int cmd_recover(const Args& args) {
    Result<fs::path> folder = recovery_folder();
    if (args.size() == 1 && args[0] == "--list") {
        if (!folder) return fail("", folder.error().text);
        return list(*folder);
    }
    if (args.size() != 2 || (!args[0].empty() && args[0][0] == '-')) return usage(USAGE);

    const RecoveryCopy copy = find_copy(path_from_utf8(args[0]), folder ? *folder : fs::path());
    const fs::path package = copy_package_path(copy.slot);
    const fs::path out = path_from_utf8(args[1]);
    // Checked before anything is loaded, so that saving cannot overwrite the copy being recovered.
    if (Status same = check_output_not_input(package, out); !same) return fail("保存失敗", same.error().text);
    Result<RestoredCopy> restored = load_copy(copy);
    // The document could be restored although its record has a problem, so this is only a warning.
    if (restored && copy.record_error)
        std::fprintf(stderr, "%s: %s\n", path_text(package).c_str(), copy.record_error->text.c_str());
    if (!restored) {
        // A damaged record still leaves the document to save.
        Result<Document> doc = load_package(package);
        if (!doc) return fail("開くのに失敗しました", doc.error().text);
        if (copy.error) std::fprintf(stderr, "%s: %s\n", path_text(package).c_str(), copy.error->text.c_str());
        // Only the package could be read, so no original path is known and the last message below
        // is left out.
        restored = RestoredCopy{std::move(*doc), std::nullopt, {}};
    }
    Status st = save_package(restored->document, out);
    if (!st) return fail("保存失敗", st.error().text);
    std::printf("保存しました: %s\n", path_text(out).c_str());
    if (restored->document_path) std::printf("元のファイル: %s\n", path_text(*restored->document_path).c_str());
    return 0;
}

}  // namespace hm::cli
