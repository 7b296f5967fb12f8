/*
 * Implements copy-on-write handles over counted ScopeData blocks. Copying or assigning a handle
 * only raises a count; the add and set methods take the scope lock, detach to get a block of their
 * own, and then change it. Queries read the block under the same lock, since a block with a single
 * owner is edited in place. release and detach rely on their caller holding the lock.
 */
#include "filtering/scope/scope.h"

#include "filtering/scope/category_lookup.h"
#include "foundation/text/strings.h"

namespace kelp {

CriticalSection& scope_lock() {
    static CriticalSection lock;
    return lock;
}

Scope::Scope() : data_(new ScopeData) { data_->add_include("*"); }

Scope::Scope(const Scope& other) {
    ScopedLock hold(scope_lock());
    data_ = other.data_;
    ++data_->reference_count;
}

Scope& Scope::operator=(const Scope& other) {
    assign(other);
    return *this;
}

Scope::~Scope() {
    ScopedLock hold(scope_lock());
    release();
}

void Scope::release() {
    if (--data_->reference_count == 0) delete data_;
    data_ = nullptr;
}

// Must come before every change of the contents, or the edit would show in all handles that share
// the block. A count of 1 means the block is already private.
void Scope::detach() {
    if (data_->reference_count < 2) return;
    // The copy starts with a count of 1, for this handle. The old block loses one reference but
    // cannot reach zero here, because the count was at least 2.
    ScopeData* const copy = new ScopeData(*data_);
    --data_->reference_count;
    data_ = copy;
}

void Scope::assign(const Scope& other) {
    ScopedLock hold(scope_lock());
    // Also covers self-assignment. Past this point the blocks differ, so release cannot free the
    // one being taken over.
    if (data_ == other.data_) return;
    ScopeData* const shared = other.data_;
    ++shared->reference_count;
    release();
    data_ = shared;
}

void Scope::clear() {
    // A new block avoids copying shared items only to drop them. It is allocated before the lock
    // is taken, so the process-wide lock is not held meanwhile and a failed allocation leaves the
    // scope as it was.
    ScopeData* const empty = new ScopeData;
    ScopedLock hold(scope_lock());
    release();
    data_ = empty;
}

void Scope::add_include(std::string_view item) {
    ScopedLock hold(scope_lock());
    detach();
    data_->add_include(item);
}

void Scope::add_exclude(std::string_view item) {
    ScopedLock hold(scope_lock());
    detach();
    data_->add_exclude(item);
}

void Scope::set_include_text(std::string_view text) {
    ScopedLock hold(scope_lock());
    detach();
    data_->set_include_text(text);
}

void Scope::set_exclude_text(std::string_view text) {
    ScopedLock hold(scope_lock());
    detach();
    data_->set_exclude_text(text);
}

namespace {

// Adds every piece between ',' and ';' of the list, trimmed, as an item.
template <typename Add>
void add_pieces(std::string_view list, Add add) {
    std::size_t start = 0;
    // The bound is inclusive, so the text after a final separator is still visited as an empty
    // piece and skipped. "a.com; b.com," has 13 characters: start goes 0, 6, 13, then 14 ends the
    // loop, having added "a.com" and "b.com".
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(",;", start);
        if (end == std::string_view::npos) end = list.size();
        const std::string piece = trim(list.substr(start, end - start));
        if (!piece.empty()) add(piece);
        start = end + 1;
    }
}

}  // namespace

void Scope::set_lists(std::string_view include_list, std::string_view exclude_list) {
    const std::string trimmed = trim(include_list);
    // Only a blank list turns into "*". A list such as "," is not blank, yields no pieces and
    // leaves the include side empty.
    const std::string_view include = trimmed.empty() ? std::string_view("*") : std::string_view(trimmed);
    ScopedLock hold(scope_lock());
    detach();
    data_->clear();
    add_pieces(include, [this](std::string_view item) { data_->add_include(item); });
    add_pieces(exclude_list, [this](std::string_view item) { data_->add_exclude(item); });
}

bool Scope::applies(const Url& url) const {
    // The category engine takes its own locks: never inside the scope lock.
    const std::string category = category_lookup().category_of_host(url.host());
    return applies_with_category(url, category);
}

bool Scope::applies_with_category(const Url& url, std::string_view category) const {
    ScopedLock hold(scope_lock());
    return data_->applies(url, category);
}

bool Scope::write_settings(Stream& stream, std::string_view include_key, std::string_view exclude_key) const {
    // Held while the stream is written, so operations on every other scope wait until the lines
    // are out.
    ScopedLock hold(scope_lock());
    return data_->write_settings(stream, include_key, exclude_key);
}

std::string Scope::include_text() const {
    ScopedLock hold(scope_lock());
    return data_->include_text();
}

std::string Scope::exclude_text() const {
    ScopedLock hold(scope_lock());
    return data_->exclude_text();
}

bool Scope::shares_data_with(const Scope& other) const {
    ScopedLock hold(scope_lock());
    return data_ == other.data_;
}

}  // namespace kelp
