/*
 * Joins three shared things: the current tables behind lock_, the category cache and the
 * process-wide lookup slot. A host query tries the cache before the tables and stores what it
 * finds, while classify goes straight to the tables and only writes to the cache. Loading replaces
 * the tables but leaves the cache as it is, so a host cached earlier keeps its old category until
 * the entry goes.
 */
#include "filtering/categories/category_database.h"

#include "filtering/categories/category_cache.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp {

CategoryDatabase::CategoryDatabase(CategoryCache* cache)
    : tables_(std::make_shared<const CategoryTables>()), cache_(cache) {}

CategoryDatabase::~CategoryDatabase() {
    // Another database may be installed by now; its registration must survive this one's end.
    if (&category_lookup() == this) set_category_lookup(nullptr);
}

CategoryCache& CategoryDatabase::cache() { return cache_ ? *cache_ : category_cache(); }

bool CategoryDatabase::load_file(const std::string& path) {
    FileStream file(path, kModeRead);
    if (!file.is_open()) {
        ScopedLock hold(lock_);
        tables_ = std::make_shared<const CategoryTables>();
        return true;
    }
    BufferedStream in(file);
    load(in);
    return true;
}

void CategoryDatabase::load(Stream& in) {
    auto fresh = std::make_shared<CategoryTables>();
    fresh->load(in);
    ScopedLock hold(lock_);
    tables_ = std::move(fresh);
}

std::shared_ptr<const CategoryTables> CategoryDatabase::tables() {
    ScopedLock hold(lock_);
    return tables_;
}

std::size_t CategoryDatabase::category_count() { return tables()->category_count(); }

std::string CategoryDatabase::category_name(int index) { return tables()->category_name(index); }

std::uint32_t CategoryDatabase::file_checksum() { return tables()->file_checksum(); }

std::string CategoryDatabase::category_of_host(std::string_view host) {
    std::string category;
    if (cache().get(host, category)) return category;
    // One snapshot serves both calls below: with a load in between, an index from the old tables
    // could name a different category in the new ones.
    const std::shared_ptr<const CategoryTables> current = tables();
    category = current->category_name(current->host_category(host));
    // Hosts without a category are not cached, so they are searched for again on the next request.
    if (!category.empty()) cache().put(host, category);
    return category;
}

bool CategoryDatabase::classify(std::string_view host, std::string_view text, ClassifyResult& result,
                                unsigned options) {
    tables()->score_text(text, result, options);
    if (result.best < 0) return false;
    if (!host.empty()) cache().put(host, result.best_category());
    return true;
}

CategoryDatabase& category_database() {
    static CategoryDatabase database;
    // The static runs the installation once, after database is constructed; the comma expression
    // merely gives it a value.
    [[maybe_unused]] static const bool installed = (set_category_lookup(&database), true);
    return database;
}

std::string classify_page_text(std::string_view host, std::string_view text) {
    ClassifyResult result;
    category_database().classify(host, text, result, kClassifySkipMarkup);
    return result.best_category();
}

}  // namespace kelp
