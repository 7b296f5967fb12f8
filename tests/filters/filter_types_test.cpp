// The 19 filter types: all of them registered before main, each a filter of its own type
// name whose section loads, is edited and saves back with its own keys; at most one Cookie
// Filter per chain.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filtering/core/plain_filter.h"
#include "filtering/manager/filter_manager.h"
#include "filters/filter_classes.h"
#include "foundation/streams/memory_stream.h"
#include "support/filter_type_names.h"
#include "support/filters_file.h"
#include "support/scratch_directory.h"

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

TEST(FilterTypes, EveryTypeNotBuiltYetLoadsAndSavesItsOwnKeysUnchanged) {
    test::ScratchDirectory scratch;
    test::FiltersFile file;
    FilterManager& manager = FilterManager::instance();
    std::size_t plain_types = 0;
    std::string edited;
    for (const char* type : test::kFilterTypeNames) {
        if (!dynamic_cast<const PlainFilter*>(manager.create_filter(type).get())) continue;
        ++plain_types;
        if (edited.empty()) edited = type;
        file.section(type)
            .line("name", type)
            .line("enabled", "true")
            .line("logging", "false")
            .line("time", "")
            .line("users", "")
            .line("exclude_users", "")
            .line("include", "*")
            .line("action", "redirect:http://x.example/why.html")
            .line("words", "one, two ; three");
    }
    const std::string path = scratch.file("filters.cfg");
    if (plain_types == 0) GTEST_SKIP() << "every type is built";
    ASSERT_TRUE(file.write(path));
    ScopedLock hold(manager.lock());
    manager.load(path);
    ASSERT_EQ(manager.filter_count(), plain_types);
    EXPECT_TRUE(manager.kept_sections().empty());
    ASSERT_TRUE(manager.save(path));
    EXPECT_EQ(test::read_file(path), file.text());

    // Edited in the form view: the type's own keys stay as the text area holds them.
    ParameterList form;
    form.set("name", edited);
    form.set("enabled", "true");
    form.set("type_settings", "action = disconnect\r\nwords = four");
    ASSERT_TRUE(manager.apply_form(form));
    const auto* plain = dynamic_cast<const PlainFilter*>(manager.find_filter(edited));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->kept_settings().size(), 2u);
    EXPECT_EQ(plain->kept_settings()[0].second, "disconnect");
    EXPECT_NE(plain->settings_form().find("action = disconnect\r\nwords = four\r\n</textarea>"),
              std::string::npos);
    manager.load(scratch.file("missing.cfg"));
}

}  // namespace
}  // namespace kelp
