// Where filters enter their blocks and redirects, and where the request handler looks
// requests up before it builds any chain. The dynamic block list (dynamic_block_list.h)
// installs itself here when the process's objects are built; until then, and in programs
// without it, the default records nothing and finds nothing.
#pragma once

#include <string_view>

#include "filtering/blocks/block_record.h"
#include "foundation/platform/installed_service.h"
#include "foundation/url/url.h"

namespace kelp {

class BlockList {
public:
    virtual ~BlockList() = default;

    // Enters a copy of the record for the user and the URL (its path, or the path's
    // directory when the record is not for the exact path), replacing what was there.
    virtual void add(const Url& url, std::string_view user, const BlockRecord& record) = 0;
    // The record that holds for the user and the URL: false, out untouched, when none.
    virtual bool lookup(const Url& url, std::string_view user, BlockRecord& out) = 0;
    // Drops every record the named filter made; true when any went.
    virtual bool remove_filter(std::string_view filter_name) = 0;
    // Drops every record.
    virtual void clear() = 0;
};

// Records nothing and finds nothing.
class NoBlockList : public BlockList {
public:
    void add(const Url&, std::string_view, const BlockRecord&) override {}
    bool lookup(const Url&, std::string_view, BlockRecord&) override { return false; }
    bool remove_filter(std::string_view) override { return false; }
    void clear() override {}
};

// The process-wide list: the installed one, else a NoBlockList. Called from many threads;
// the list guards itself.
inline BlockList& dynamic_block_list() { return InstalledService<BlockList, NoBlockList>::get(); }

// Installs the list that dynamic_block_list answers; null puts the default back. The caller
// keeps the list alive until it is replaced.
inline void set_dynamic_block_list(BlockList* list) {
    InstalledService<BlockList, NoBlockList>::install(list);
}

}  // namespace kelp
