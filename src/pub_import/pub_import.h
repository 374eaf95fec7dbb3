// Publisher (.pub) import: conversion through LibreOffice into a write-over
// document, with direct extraction of text and pictures as the fallback; or
// the file's own pages and objects as an editable document.
#pragma once

#include <filesystem>
#include <string>

#include "model/document.h"
#include "base/error.h"

namespace hm {

struct ImportResult {
    Document doc;
    std::string message;  // shown after the path in the status bar
};

Result<ImportResult> import_publisher(const std::filesystem::path& pub);

// Text runs and PNG/JPEG pictures straight from the compound-file streams,
// laid out on one A4 page. Runs in the reader process (see reader_client.h).
Result<ImportResult> extract_publisher(const std::filesystem::path& pub);

// The direct extraction alone, as the command line's --direct asks for it:
// its message says LibreOffice was not found only when it is not installed.
Result<ImportResult> extract_publisher_only(const std::filesystem::path& pub);

// A failed import as the status line says it: the error's text and, where
// our own reading failed, the reason from its cause after it
// ("自前パーサーでの.pub解析に失敗しました（JPEG画像です）").
std::string import_failure_text(const Error& e);

// The file's pages, text boxes, shapes and pictures as editable objects, read
// through libmspub with no outside program. The message counts what was read
// and what was left out. A file libmspub cannot read fails; nothing stands in
// for it. Runs in the reader process.
Result<ImportResult> import_publisher_editable(const std::filesystem::path& pub);

}  // namespace hm
