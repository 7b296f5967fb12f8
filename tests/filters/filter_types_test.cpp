// The 19 filter types: all of them registered before main, each a filter of its own type
// name whose section reads back as it was written; at most one Cookie Filter per chain.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filtering/manager/filter_manager.h"
#include "filters/filter_classes.h"
#include "foundation/streams/memory_stream.h"
#include "support/filter_type_names.h"

namespace kelp {
namespace {

TEST(FilterTypes, AllNineteenAreRegisteredBeforeMain) {
    FilterManager& manager = FilterManager::instance();
    ScopedLock hold(manager.lock());
    std::set<std::string> registered;
    for (std::size_t i = 0; i < manager.type_count(); ++i) registered.insert(manager.type_name_at(i));
    EXPECT_EQ(registered,
              std::set<std::string>(std::begin(test::kFilterTypeNames), std::end(test::kFilterTypeNames)));
    // Registering again replaces each entry by the same one.
    register_filter_classes();
    EXPECT_EQ(manager.type_count(), 19u);
    ASSERT_EQ(filter_classes.size(), 19u);
    for (std::size_t i = 0; i < filter_classes.size(); ++i) {
        EXPECT_EQ(filter_classes[i].type_name, test::kFilterTypeNames[i]) << "the order of registration";
        const std::unique_ptr<Filter> filter = manager.create_filter(test::kFilterTypeNames[i]);
        ASSERT_NE(filter, nullptr) << test::kFilterTypeNames[i];
        EXPECT_EQ(filter->type_name(), test::kFilterTypeNames[i]);
        EXPECT_EQ(filter->clone()->type_name(), test::kFilterTypeNames[i]);
        EXPECT_EQ(filter->unique(), std::string(test::kFilterTypeNames[i]) == "Cookie Filter");
    }
}

TEST(FilterTypes, EveryTypesSectionReadsBackAsItWasWritten) {
    // A new filter of each type, and the same after a reset: what it writes, read into a fresh
    // filter of the type, is written again unchanged.
    FilterManager& manager = FilterManager::instance();
    for (const char* type : test::kFilterTypeNames) {
        for (const bool after_reset : {false, true}) {
            SCOPED_TRACE(std::string(type) + (after_reset ? " after reset" : " as new"));
            std::unique_ptr<Filter> filter = manager.create_filter(type);
            ASSERT_NE(filter, nullptr);
            filter->set("name", "Round trip");
            if (after_reset) filter->reset();
            MemoryStream first;
            ASSERT_TRUE(filter->write_section(first));
            std::unique_ptr<Filter> again = manager.create_filter(type);
            MemoryStream read(first.text());
            again->load_section(read);
            MemoryStream second;
            ASSERT_TRUE(again->write_section(second));
            EXPECT_EQ(second.text(), first.text());
        }
    }
}

}  // namespace
}  // namespace kelp
