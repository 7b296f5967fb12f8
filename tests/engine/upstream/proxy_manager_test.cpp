// The proxy manager over real files: the proxy mappings file read and written back, the
// proxies of a mapping as they are written, the choice of mapping and the order of its
// proxies, and the editor operations that the mapping pages call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/upstream/proxy_manager.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

struct Choice {
    std::vector<std::string> proxies;
    bool direct = false;
    bool answer = false;
};

class ProxyManagerTest : public ::testing::Test {
protected:
    // Writes the mappings file and loads it.
    void load(const std::string& text) {
        test::write_file(path, text);
        manager.load(path);
    }
    std::string file() const { return test::read_file(path); }

    Choice choose(const std::string& host_port) {
        Choice choice;
        std::vector<HostPort> proxies;
        choice.answer = manager.select(Url("http://" + host_port + "/"), proxies, choice.direct);
        for (const HostPort& proxy : proxies) choice.proxies.push_back(proxy.to_string());
        return choice;
    }

    std::vector<std::string> names() {
        std::vector<std::string> all;
        for (const ProxyMapping& mapping : manager.mappings()) all.push_back(mapping.name());
        return all;
    }

    std::vector<std::string> proxies_of(const ProxyMapping& mapping) {
        std::vector<std::string> all;
        for (std::size_t index : mapping.proxies()) all.push_back(manager.entry_address(index).to_string());
        return all;
    }

    test::LogCapture log;
    test::ScratchDirectory scratch;
    const std::string path = scratch.file("proxies.cfg");
    TimerService timer{TimerService::steady_clock_ms, false};
    ProxyManager manager{&timer};
};

TEST_F(ProxyManagerTest, ReadsRecordsAndWritesThemBackInTheirOwnForm) {
    load("# upstream proxies\n"
         "name = Work\n"
         "include = *.work.example/intranet/\n"
         "include = @News\n"
         "exclude = public.work.example\n"
         "proxy = HTTP://Cache.Work.Example:3128/\n"
         "proxy = backup.work.example\n"
         "direct = yes\n"
         "\n\n"
         "  include = *  \n"
         "proxy = 10.0.0.1:81\n"
         "colour = blue\n"
         "\n"
         "just a line without a setting\n"
         "\n"
         "name = Last\n"
         "direct = false");  // the end of the file ends the last record
    ASSERT_EQ(names(), (std::vector<std::string>{"Work", "Work", "Last"}))
        << "a record without a name takes the one before it";
    const ProxyMapping& work = manager.mappings()[0];
    EXPECT_EQ(work.hosts().include_text(), "@News\r\n*.work.example\r\n") << "only the host part";
    EXPECT_EQ(proxies_of(work), (std::vector<std::string>{"cache.work.example:3128", "backup.work.example:8080"}));
    EXPECT_TRUE(work.direct());
    EXPECT_FALSE(manager.mappings()[1].direct()) << "a record without direct allows none";
    EXPECT_EQ(manager.mappings()[2].hosts().include_text(), "") << "a record without include covers nothing";

    ASSERT_TRUE(manager.save());
    EXPECT_EQ(file(),
              "name = Work\r\n"
              "include = @News\r\n"
              "include = *.work.example\r\n"
              "exclude = public.work.example\r\n"
              "proxy = cache.work.example:3128\r\n"
              "proxy = backup.work.example:8080\r\n"
              "direct = true\r\n"
              "\r\n"
              "name = Work\r\n"
              "include = *\r\n"
              "proxy = 10.0.0.1:81\r\n"
              "direct = false\r\n"
              "\r\n"
              "name = Last\r\n"
              "direct = false\r\n"
              "\r\n");
    const std::string saved = file();
    manager.load(path);
    ASSERT_TRUE(manager.save());
    EXPECT_EQ(file(), saved) << "saving then loading reproduces the mappings";
}

TEST_F(ProxyManagerTest, AMissingFileGivesNoMappingsAndEveryRequestGoesDirect) {
    load("name = Old\ninclude = *\nproxy = old:1\n\n");
    manager.load(scratch.file("absent.cfg"));
    EXPECT_EQ(manager.mapping_count(), 0u);
    EXPECT_TRUE(manager.entries().empty());
    const Choice choice = choose("example.com:80");
    EXPECT_FALSE(choice.answer);
    EXPECT_TRUE(choice.direct);
}

TEST_F(ProxyManagerTest, ProxiesAreStoredAsHostAndPort) {
    struct Case {
        const char* written;
        const char* stored;  // empty: nothing added
    } const cases[] = {
        {"PROXY.Example.COM", "proxy.example.com:8080"},
        {"  http://Cache:3128/  ", "cache:3128"},
        {"http://cache:3128/some/path", "cache:3128"},
        {"cache/", "cache:8080"},
        {"cache:0", "cache:8080"},
        {"cache:", "cache:8080"},
        {"10.1.2.3:81", "10.1.2.3:81"},
        {"", ""},
        {"http://", ""},
        {":3128", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ProxyMapping mapping(manager, "m");
        mapping.add_proxy(c.written);
        if (*c.stored == '\0') {
            EXPECT_TRUE(mapping.proxies().empty());
        } else {
            EXPECT_EQ(proxies_of(mapping), std::vector<std::string>{c.stored});
        }
    }
}

TEST_F(ProxyManagerTest, ALoginInAProxyAddressIsDroppedWithAWarningThatNamesNoPassword) {
    ProxyMapping mapping(manager, "m");
    mapping.add_proxy("http://Alice:S3cret@Cache.example:3128/");
    EXPECT_EQ(proxies_of(mapping), std::vector<std::string>{"cache.example:3128"});
    bool warned = false;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
        warned = warned || (line.find("WARNING: Upstream proxy cache.example:3128") != std::string::npos);
    }
    EXPECT_TRUE(warned);
}

TEST_F(ProxyManagerTest, TheSameProxyInTwoMappingsSharesOneEntry) {
    load("name = A\ninclude = a.example\nproxy = shared:3128\nproxy = only-a:1\n\n"
         "name = B\ninclude = b.example\nproxy = Shared:3128\n\n");
    ASSERT_EQ(manager.entries().size(), 2u);
    manager.report_result(HostPort("shared", 3128), +1);
    EXPECT_EQ(manager.entries()[0].rank, 21);
    EXPECT_EQ(manager.mappings()[0].proxies()[0], manager.mappings()[1].proxies()[0]);
}

TEST_F(ProxyManagerTest, TheFirstMappingThatCoversTheHostDecides) {
    load("name = Local\ninclude = *.local.example\nexclude = @Blocked\ndirect = false\n\n"
         "name = Everything\ninclude = *\nproxy = far:3128\ndirect = false\n\n");
    // Covered by the first mapping, which lists no proxy: no proxy is offered, even though
    // the second one would offer one.
    Choice choice = choose("www.local.example:80");
    EXPECT_FALSE(choice.answer);
    EXPECT_TRUE(choice.proxies.empty());
    EXPECT_FALSE(choice.direct) << "the flag is the mapping's";
    choice = choose("other.example:8000");
    EXPECT_TRUE(choice.answer);
    EXPECT_EQ(choice.proxies, std::vector<std::string>{"far:3128"});
    EXPECT_FALSE(choice.direct);
}

TEST_F(ProxyManagerTest, ProxiesAreOfferedBestRankFirstWithEqualNeighboursOnce) {
    load("name = All\ninclude = *\nproxy = a:1\nproxy = b:1\nproxy = a:1\nproxy = c:1\ndirect = true\n\n");
    // Equal ranks keep the mapping's order; the two a's are no neighbours.
    EXPECT_EQ(choose("x:80").proxies, (std::vector<std::string>{"a:1", "b:1", "a:1", "c:1"}));
    manager.report_result(HostPort("c", 1), +1);
    manager.report_result(HostPort("b", 1), -1);
    // c 21, a 20, a 20, b 10: the sorted a's are neighbours now.
    const Choice choice = choose("x:80");
    EXPECT_EQ(choice.proxies, (std::vector<std::string>{"c:1", "a:1", "b:1"}));
    EXPECT_TRUE(choice.direct);
}

TEST_F(ProxyManagerTest, AProxyAtTheOwnListeningAddressIsSkippedWithAWarning) {
    struct Case {
        const char* listen;
        const char* proxy;
        bool skipped;
    } const cases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080", true},
        {"127.0.0.1:8080", "localhost:8080", true},
        {"127.0.0.1:8080", "127.0.0.1:3128", false},
        {"127.0.0.1:8080", "192.0.2.1:8080", false},
        {"*:8080", "127.0.0.5:8080", true},
        {"*:8080", "192.0.2.7:8080", true},  // one of the machine's addresses below
        {"*:8080", "192.0.2.8:8080", false},
        {"*:8080", "cache.example:8080", false},  // names are not looked up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listen) + " " + c.proxy);
        const HostPort listen(c.listen);
        manager.set_own_address(listen, {IpAddress(0xc0000207u)});
        load(std::string("name = M\ninclude = *\nproxy = ") + c.proxy + "\nproxy = other:3128\n\n");
        const std::vector<std::string> expected =
            c.skipped ? std::vector<std::string>{"other:3128"}
                      : std::vector<std::string>{c.proxy, "other:3128"};
        EXPECT_EQ(choose("x:80").proxies, expected);
        EXPECT_EQ(log.has_line_ending("WARNING: Upstream proxy " + std::string(c.proxy) +
                                      " is this proxy's own listening address; it is skipped (a forwarding loop)"),
                  c.skipped);
        ASSERT_TRUE(manager.save());
        EXPECT_NE(file().find(std::string("proxy = ") + c.proxy), std::string::npos) << "the file keeps it";
    }
}

TEST_F(ProxyManagerTest, UniqueNamesCountOnFromTheBaseName) {
    load("name = Alpha\n\nname = Alpha 2\n\nname = New Proxy Mapping\n\n");
    struct Case {
        const char* text;
        const char* unique;
    } const cases[] = {
        {"Beta", "Beta"},
        {"  Beta 3 ", "Beta"},                  // the base is free
        {"Alpha 3", "Alpha 3"},                 // Alpha and Alpha 2 are taken
        {"Alpha", "Alpha 3"},
        {"Alpha 2b", "Alpha 2b"},               // no number at its end
        {"Alpha 12x3", "Alpha 12x3"},
        {"", "New Proxy Mapping 2"},
        {" 7", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(manager.unique_name(c.text), c.unique) << "'" << c.text << "'";
}

TEST_F(ProxyManagerTest, EditorOperationsChangeTheListAndSaveIt) {
    load("");
    EXPECT_EQ(manager.add_mapping("").name(), "New Proxy Mapping");
    EXPECT_EQ(manager.add_mapping("").name(), "New Proxy Mapping 2");
    const ProxyMapping& fresh = manager.mappings()[0];
    EXPECT_EQ(fresh.hosts().include_text(), "*\r\n");
    EXPECT_TRUE(fresh.direct());
    EXPECT_TRUE(fresh.proxies().empty());
    EXPECT_EQ(file(), "name = New Proxy Mapping\r\ninclude = *\r\ndirect = true\r\n\r\n"
                      "name = New Proxy Mapping 2\r\ninclude = *\r\ndirect = true\r\n\r\n");

    ParameterList form;
    form.parse("name=New+Proxy+Mapping&proxy_list=a%3A1%0D%0Ab%3A2&include_list=x.example");
    ASSERT_TRUE(manager.update_mapping_from_form(form));
    ProxyMapping* copy = manager.copy_mapping("New Proxy Mapping");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "New Proxy Mapping 3");
    EXPECT_EQ(proxies_of(*copy), (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(copy->hosts().include_text(), "x.example\r\n");
    EXPECT_FALSE(copy->direct());
    EXPECT_EQ(manager.copy_mapping("nobody"), &manager.mappings().back()) << "the last one, nothing added";
    EXPECT_EQ(manager.mapping_count(), 3u);

    EXPECT_TRUE(manager.move_mapping("New Proxy Mapping 3", 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"New Proxy Mapping 3", "New Proxy Mapping", "New Proxy Mapping 2"}));
    EXPECT_TRUE(manager.move_mapping("New Proxy Mapping 3", 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"New Proxy Mapping", "New Proxy Mapping 2", "New Proxy Mapping 3"}));
    for (long position : {-1L, 3L}) EXPECT_FALSE(manager.move_mapping("New Proxy Mapping", position));
    EXPECT_FALSE(manager.move_mapping("nobody", 0));
    EXPECT_EQ(file().substr(0, 24), "name = New Proxy Mapping") << "the file follows the moves";

    // A move to the place the mapping has changes nothing, not even the file.
    std::filesystem::remove(path);
    EXPECT_TRUE(manager.move_mapping("New Proxy Mapping 2", 1));
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_TRUE(manager.delete_mapping("New Proxy Mapping 2"));
    EXPECT_FALSE(manager.delete_mapping("New Proxy Mapping 2"));
    EXPECT_EQ(names(), (std::vector<std::string>{"New Proxy Mapping", "New Proxy Mapping 3"}));
    EXPECT_EQ(file().find("New Proxy Mapping 2"), std::string::npos);

    EXPECT_TRUE(manager.delete_mapping("New Proxy Mapping"));
    EXPECT_TRUE(manager.delete_mapping("New Proxy Mapping 3"));
    EXPECT_EQ(manager.copy_mapping("New Proxy Mapping"), nullptr);
    EXPECT_FALSE(manager.move_mapping("New Proxy Mapping", 0));
    EXPECT_EQ(file(), "");
}

TEST_F(ProxyManagerTest, AnUpdateFormReplacesTheSettingsOfTheNamedMapping) {
    load("name = Work\ninclude = *\nproxy = old:1\ndirect = true\n\nname = Home\ninclude = *\n\n");
    // The form view: the unticked check box sends nothing, the token and the button are no keys.
    ParameterList form;
    form.parse("name=Work&mapping_no=0&raw_view=0&token=abc&new_name=Office&include_list=a.example%0D%0A"
               "%0D%0A+b.example/path+&exclude_list=%40Ads&proxy_list=New%3A2%0D%0A&cmd=Apply");
    ASSERT_TRUE(manager.update_mapping_from_form(form));
    EXPECT_EQ(form.get("name"), "Office") << "the page finds the mapping again by it";
    ProxyMapping* office = manager.find_mapping("Office");
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->hosts().include_text(), "a.example\r\nb.example\r\n");
    EXPECT_EQ(office->hosts().exclude_text(), "@Ads\r\n");
    EXPECT_EQ(proxies_of(*office), std::vector<std::string>{"new:2"});
    EXPECT_FALSE(office->direct());
    EXPECT_EQ(manager.entries().size(), 2u) << "the old entry stays until the next load";
    EXPECT_NE(file().find("name = Office\r\n"), std::string::npos);

    // The raw view: its "name" line renames, made unique against the others.
    form = ParameterList();
    form.parse("name=Office&raw_view=1&raw_text=name+%3D+Home%0D%0Ainclude+%3D+c.example%0D%0Adirect+%3D+on"
               "%0D%0Abroken+line%0D%0A&cmd=Apply");
    ASSERT_TRUE(manager.update_mapping_from_form(form));
    EXPECT_EQ(form.get("name"), "Home 2");
    ProxyMapping* renamed = manager.find_mapping("Home 2");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->hosts().include_text(), "c.example\r\n");
    EXPECT_TRUE(renamed->direct());
    EXPECT_TRUE(renamed->proxies().empty());

    // A name or value with a line break in it never reaches the file as a line of its own.
    form = ParameterList();
    form.parse("name=Home+2&new_name=Evil%0D%0Aproxy+%3D+evil%3A1&include=x%0Aproxy+%3D+evil%3A2&direct=1");
    ASSERT_TRUE(manager.update_mapping_from_form(form));
    EXPECT_EQ(form.get("name"), "Home 2");
    EXPECT_EQ(file().find("evil"), std::string::npos) << file();
    EXPECT_TRUE(manager.find_mapping("Home 2")->direct());

    form = ParameterList();
    form.parse("name=Nobody&direct=1");
    const std::string before = file();
    EXPECT_FALSE(manager.update_mapping_from_form(form));
    EXPECT_EQ(file(), before);
}

TEST_F(ProxyManagerTest, AFailedSaveIsLoggedAndLeavesNoFileBehind) {
    const std::string unwritable = scratch.file("missing/proxies.cfg");
    manager.load(unwritable);
    manager.add_mapping("");
    EXPECT_FALSE(manager.save());
    EXPECT_TRUE(log.has_line_ending("ERROR: Cannot write the proxy mappings file " + unwritable));
    EXPECT_FALSE(std::filesystem::exists(scratch.file("missing")));
}

}  // namespace
}  // namespace kelp
