// The CSV reader on any bytes, then the merge into a card with fields. An
// accepted table has as many values in every row as columns, and the merge
// gives one copy of the pages per row.
#include <cstdint>
#include <cstdlib>

#include "merge/merge.h"
#include "templates/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = hm::read_csv(hm::ByteSpan(data, size));
    if (!table) return 0;
    for (const auto& row : table->rows)
        if (row.size() != table->columns.size()) std::abort();
    static const hm::Document card = hm::make_template(6);
    auto merged = hm::merge_records(card, *table);
    if (!merged) return 0;
    if (merged->doc.pages.size() != table->rows.size() * card.pages.size()) std::abort();
    return 0;
}
