// The content-category database: the categories of the category file, which scopes,
// filters and the traffic reports ask for the category of a host and which classifies
// page text. Each load builds fresh tables in full and then swaps them in, so a reader
// works on one unchanging snapshot without holding a lock and never sees a half-loaded
// file. Host categories found here and by classification go into the category cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/categories/category_tables.h"
#include "filtering/categories/classify_result.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/platform/critical_section.h"
#include "foundation/streams/stream.h"

namespace kelp {

class CategoryCache;

class CategoryDatabase : public CategoryLookup {
public:
    // Results go into cache, or into the process-wide category cache when null. Starts
    // with the cleared tables (the placeholder category "Unknown").
    explicit CategoryDatabase(CategoryCache* cache = nullptr);
    // Puts the default lookup back when this database is the installed one.
    ~CategoryDatabase() override;
    CategoryDatabase(const CategoryDatabase&) = delete;
    CategoryDatabase& operator=(const CategoryDatabase&) = delete;

    // Loads the file through a 4096-byte buffer; a file that cannot be opened gives the
    // cleared tables. Answers true.
    bool load_file(const std::string& path);
    // Loads from the stream and swaps the new tables in.
    void load(Stream& in);

    // The tables in use; they stay valid and unchanged for as long as they are held.
    std::shared_ptr<const CategoryTables> tables();
    std::size_t category_count();
    // Empty for an index out of range.
    std::string category_name(int index);
    std::uint32_t file_checksum();

    // The host's category: from the cache when it holds the host, else from the domains
    // and templates, a result then going into the cache. Empty when the host has none.
    std::string category_of_host(std::string_view host) override;
    // Scores the text for every category (options: kClassifySkipMarkup,
    // kClassifyRecordHits); true when a category reached its minimum score. A best
    // category found for a non-empty host goes into the cache.
    bool classify(std::string_view host, std::string_view text, ClassifyResult& result, unsigned options);

private:
    CategoryCache& cache();

    CriticalSection lock_;
    // Guarded by lock_, which is held only to take or replace the pointer.
    std::shared_ptr<const CategoryTables> tables_;
    CategoryCache* cache_;
};

// The process-wide database, installed as the category lookup of scopes when first used.
CategoryDatabase& category_database();

// The category of a page's text on the process-wide database (entity and tag names
// skipped), which then becomes the host's in the cache: the best category's name, empty
// when none reached its minimum score.
std::string classify_page_text(std::string_view host, std::string_view text);

}  // namespace kelp
