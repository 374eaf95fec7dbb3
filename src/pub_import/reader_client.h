// How the programs talk to hanamori-pub-reader: where it is, and the little
// result file it leaves beside the package it writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "pub_import/pub_import.h"

namespace hm::pub_reader {

inline constexpr const char* DOCUMENT_FILE = "document.hmly";
inline constexpr const char* RESULT_FILE = "result";
inline constexpr const char* INTERNAL_TEXT = "Publisherファイルの読み込み中に内部エラーが発生しました";
inline constexpr const char* TOO_LONG_TEXT = "Publisherファイルの読み込みに時間がかかりすぎたため中止しました";

// Real files are read in well under a second; a parser caught in a loop on a
// damaged one is stopped after this.
inline constexpr std::chrono::milliseconds READER_TIME_LIMIT{60'000};

// Where the reader is looked for, in order: beside the running program, then
// in the program's private library folder. Absolute paths only.
std::vector<std::filesystem::path> reader_locations();

// The result file for a read: "ok" and the message, or "error", the kind's
// number, the text and the cause, one per line (line breaks inside become
// spaces). The document itself goes into the package.
ByteVec result_bytes(const Result<ImportResult>& read);

// Runs the given reader on `pub` ("--direct" or "--editable") and takes its
// document back. A reader that cannot be started, ends abnormally or leaves
// no readable result gives an internal error with what it said in the cause;
// one still running after `time_limit` is killed (TimedOut, TOO_LONG_TEXT).
Result<ImportResult> run_reader(const std::filesystem::path& reader, std::string_view mode,
                                const std::filesystem::path& pub,
                                std::chrono::milliseconds time_limit = READER_TIME_LIMIT);

}  // namespace hm::pub_reader
