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

// The file's pages, text boxes, shapes and pictures as editable objects, read
// through libmspub with no outside program. The message counts what was read
// and what was left out. A file libmspub cannot read fails; nothing stands in
// for it. Runs in the reader process.
Result<ImportResult> import_publisher_editable(const std::filesystem::path& pub);

}  // namespace hm
