/*
 * Two accessors share one atomic pointer: the release store pairs with the acquire load, so a
 * thread that gets a new list sees it built.
 */
#include "filtering/blocks/block_list.h"

#include <atomic>

namespace kelp {

namespace {

NoBlockList& no_block_list() {
    static NoBlockList list;
    return list;
}

std::atomic<BlockList*> installed_list{nullptr};

}  // namespace

BlockList& dynamic_block_list() {
    BlockList* list = installed_list.load(std::memory_order_acquire);
    return list ? *list : no_block_list();
}

void set_dynamic_block_list(BlockList* list) { installed_list.store(list, std::memory_order_release); }

}  // namespace kelp
