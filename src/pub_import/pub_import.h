// Publisher (.pub) import: conversion through LibreOffice into a write-over
// document, with direct extraction of text and pictures as the fallback.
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
// laid out on one A4 page.
Result<ImportResult> extract_publisher(const std::filesystem::path& pub);

}  // namespace hm
