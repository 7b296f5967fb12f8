// The 19 filter types: all of them registered before main, each a filter of its own type
// name, the Cookie Filter unique; those not built yet load, are edited and save back with
// their own keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// The types whose behaviour is not built yet: plain filters of their type names.
std::vector<std::string> plain_types() {
    FilterManager& manager = FilterManager::instance();
    ScopedLock hold(manager.lock());
    std::vector<std::string> types;
    for (const char* type : test::kFilterTypeNames)
        if (dynamic_cast<const PlainFilter*>(manager.create_filter(type).get())) types.push_back(type);
    return types;
}

TEST(FilterTypes, EveryPlainTypeLoadsAndSavesItsOwnKeysUnchanged) {
    const std::vector<std::string> types = plain_types();
    if (types.empty()) GTEST_SKIP() << "every type is built";
    test::ScratchDirectory scratch;
    test::FiltersFile file;
    for (const std::string& type : types)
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
    const std::string path = scratch.file("filters.cfg");
    ASSERT_TRUE(file.write(path));
    FilterManager& manager = FilterManager::instance();
    ScopedLock hold(manager.lock());
    manager.load(path);
    ASSERT_EQ(manager.filter_count(), types.size());
    EXPECT_TRUE(manager.kept_sections().empty());
    ASSERT_TRUE(manager.save(path));
    EXPECT_EQ(test::read_file(path), file.text());

    // Edited in the form view: the type's own keys stay as the text area holds them.
    const std::string& edited = types.front();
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
