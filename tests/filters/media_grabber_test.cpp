// The Media Grabber: which responses it copies, the names that URLs give (always a plain
// entry of the chosen directory), copies kept from the minimum size on and replacing earlier
// ones, file errors logged while the body still passes byte for byte, and its settings.
#include "filters/media_grabber.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams/memory_stream.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filters_file.h"
#include "support/scratch_directory.h"
#include "support/trickle_stream.h"

namespace kelp {
namespace {

using test::FakeRequestContext;

// Returned by value, so a test owns its filter and can change its settings without touching
// another's.
MediaGrabberFilter loaded(const std::string& section) {
    MediaGrabberFilter filter;
    test::load_section_text(filter, section);
    return filter;
}

std::vector<std::string> entries_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// Builds a repeatable body from byte values 0 to 250. As 7 and 251 have no common factor, the
// pattern repeats only after 251 bytes (i = 36 gives 252 % 251 = 1), so a lost, doubled or shifted
// piece shows up in a comparison. It holds zero bytes, CR and LF too, so a copy that treated the
// body as text would differ.
std::string body_of(std::size_t length) {
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body += static_cast<char>(i * 7 % 251);
    return body;
}

class MediaGrabberTest : public ::testing::Test {
protected:
    // The lines given come after the fixed ones, so another content_type line adds to audio/mpeg
    // instead of replacing it. Loading also creates the copies directory; the fixture itself only
    // works out its path.
    MediaGrabberFilter grabber(const std::string& lines = "") {
        return loaded("name = Grab\r\nenabled = true\r\nlogging = true\r\ninclude = *\r\n"
                      "content_type = audio/mpeg\r\ndirectory = " + copies.string() + "\r\n" + lines);
    }
    // The body read through the filter's instance in reads of a few bytes, as it trickles
    // in; what the client gets. made tells whether there was an instance.
    std::string fetch(const MediaGrabberFilter& filter, const std::string& url, const std::string& body,
                      bool* made = nullptr, std::size_t stop_after = std::string::npos) {
        FakeRequestContext context(url);
        context.response_type = "audio/mpeg";
        test::TrickleStream input(body, 777);
        std::unique_ptr<RawFilterInstance> instance = filter.create_raw_instance(context);
        if (made) *made = instance != nullptr;
        // No instance means that the filter does not want this response, and the client then gets
        // the body as it came.
        if (!instance) return body;
        instance->set_input(&input);
        std::string out;
        char buffer[4096];
        std::size_t got = 0;
        // The limit is looked at before each read, so the result may pass stop_after by up to one
        // buffer less a byte. The default npos is never reached, and the loop then ends at the
        // read that gives 0.
        while (out.size() < stop_after && (got = instance->read(buffer, sizeof buffer)) > 0)
            out.append(buffer, got);
        // On return the instance goes before the stream it reads from, being declared later. Its
        // end is also what gives the copy its final name or deletes it, so a test may look at the
        // directory only once fetch is back.
        return out;
    }

    // It has to stay above copies, whose initializer calls scratch.path(); members are set up in
    // the order they are declared.
    test::ScratchDirectory scratch;
    std::filesystem::path copies = scratch.path() / "copies";
};

TEST(MediaGrabberNames, AlwaysAPlainEntryOfTheDirectory) {
    // The query is cut off first, so the slashes in "x=../../y" do not count. The path is then
    // percent-decoded before its last part is taken: "b%2F..%2F..%2Fetc%2Fpasswd" ends in
    // "passwd", and decoded backslashes separate parts as well. An empty part, "." or ".." gives
    // the host name instead, and a newline or zero byte becomes an underscore.
    struct Case {
        const char* url;
        std::string name;
    } cases[] = {
        {"http://www.example.com/music/song.mp3?id=5&x=../../y", "song.mp3"},
        {"http://www.example.com/music/", "www.example.com"},
        {"http://www.example.com/", "www.example.com"},
        {"http://www.example.com/a/b%2F..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://www.example.com/a/..%5C..%5Cboot.ini", "boot.ini"},
        {"http://www.example.com/a/%2e%2e", "www.example.com"},
        {"http://www.example.com/a/%2E", "www.example.com"},
        {"http://www.example.com/a/new%0Aline%00.mp3", "new_line_.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(grabbed_file_name(Url(c.url)), c.name);
    }
    // A name longer than a directory entry may be keeps its end.
    const std::string long_name = grabbed_file_name(Url("http://h.example/" + std::string(300, 'x') + ".mp3"));
    // The last part has 300 + 4 = 304 characters. The first 49 go, which leaves 251 times x and
    // ".mp3", so the extension survives.
    EXPECT_EQ(long_name.size(), 255u);
    EXPECT_TRUE(long_name.ends_with("xx.mp3"));
}

TEST_F(MediaGrabberTest, CopiesListedTypesInItsScopeOnly) {
    // The base section lists audio/mpeg already. The bare "video" added here stands for each
    // subtype, which is why video/mp4 and video/x-ms-wmv are both copied below.
    const MediaGrabberFilter filter = grabber("content_type = video\r\nexclude = ads.example.com\r\n");
    // The server's Content-Type decides when there is one, in any case and without its parameters:
    // "Audio/MPEG; bitrate=128" matches audio/mpeg although the guess is audio/mpeg3. With an
    // empty Content-Type the guess is used, as for a.wmv, and with neither there is no copy. The
    // last row has a listed type but an excluded host.
    struct Case {
        const char* url;
        const char* content_type;
        ContentType kind;
        const char* mime;  // the proxy's guess; "" for the Content-Type's own
        bool made;
    } cases[] = {
        {"http://www.example.com/a.mp3", "audio/mpeg", content_type::any, "", true},
        // The kind guessed from the URL does not hide the type the server named.
        {"http://www.example.com/b.mp3", "Audio/MPEG; bitrate=128", content_type::mp3, "audio/mpeg3", true},
        {"http://www.example.com/a.mp4", "video/mp4", content_type::any, "", true},
        {"http://www.example.com/a.wmv", "", content_type::wmv, "video/x-ms-wmv", true},
        {"http://www.example.com/a.html", "text/html", content_type::text_html, "", false},
        {"http://www.example.com/a.bin", "", content_type::any, "", false},
        {"http://ads.example.com/a.mp3", "audio/mpeg", content_type::any, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        FakeRequestContext context(c.url);
        context.response_type = c.content_type;
        context.response_kind = c.kind;
        context.mime = c.mime;
        EXPECT_EQ(filter.create_raw_instance(context) != nullptr, c.made);
    }
    FakeRequestContext page("http://www.example.com/a.mp3");
    // The filter works on responses alone, so it gives no request instance even for a URL whose
    // response it would copy.
    EXPECT_EQ(filter.create_request_instance(page), nullptr);
}

TEST_F(MediaGrabberTest, KeepsCopiesFromTheMinimumSizeOnAndTheLaterOfTwo) {
    const MediaGrabberFilter filter = grabber("min_file_size = 10000\r\n");
    // Nothing in the test makes this directory, so loading the settings must have done it.
    ASSERT_TRUE(std::filesystem::is_directory(copies));
    // 9999 and 10000 bytes lie on either side of the limit and show that the minimum itself is
    // kept.
    const std::string small = body_of(9999);
    const std::string large = body_of(10000);
    bool made = false;
    EXPECT_EQ(fetch(filter, "http://www.example.com/music/small.mp3", small, &made), small);
    // Without this check the empty directory below could also mean that the filter had passed the
    // response over.
    EXPECT_TRUE(made);
    EXPECT_TRUE(entries_in(copies).empty()) << "a copy below the minimum is deleted";

    EXPECT_EQ(fetch(filter, "http://www.example.com/music/song.mp3?id=1", large), large);
    EXPECT_EQ(entries_in(copies), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(test::read_file((copies / "song.mp3").string()), large);

    // A second download replaces the first.
    const std::string other = body_of(12345).replace(0, 5, "again");
    // The path differs but its last part does not, so both downloads aim at song.mp3. The new body
    // starts with "again" and is longer, so neither the old content nor one body after the other
    // would pass the comparison.
    EXPECT_EQ(fetch(filter, "http://www.example.com/other/song.mp3", other), other);
    EXPECT_EQ(entries_in(copies), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(test::read_file((copies / "song.mp3").string()), other);

    // A transfer cut short leaves what it had, once that reached the minimum.
    const std::string cut = fetch(filter, "http://www.example.com/cut.mp3", body_of(30000), nullptr, 20000);
    // fetch stops at the first read that brings it to 20000 bytes or more. With a buffer of 4096
    // that is at most 19999 + 4096 = 24095 bytes: above the minimum of 10000 and short of the
    // whole 30000.
    EXPECT_LT(cut.size(), 30000u);
    EXPECT_EQ(test::read_file((copies / "cut.mp3").string()), cut);
    EXPECT_EQ(entries_in(copies).size(), 2u) << "no temporary file is left";
}

TEST_F(MediaGrabberTest, TwoCopiesOfOneNameAtOnceLeaveTheOneThatEndedLast) {
    const MediaGrabberFilter filter = grabber();
    FakeRequestContext context("http://www.example.com/song.mp3");
    context.response_type = "audio/mpeg";
    MemoryStream first_body(body_of(5000));
    MemoryStream second_body("second copy");
    // Both instances come from one context and so want the same name, song.mp3.
    auto first = filter.create_raw_instance(context);
    auto second = filter.create_raw_instance(context);
    first->set_input(&first_body);
    second->set_input(&second_body);
    char buffer[8192];
    // The bodies advance in turns, so both copies are open together. The second has only 11 bytes;
    // its next read gives 0 and ends this loop, and the loop below drains the first.
    while (first->read(buffer, 100) > 0 && second->read(buffer, 100) > 0) {
    }
    while (first->read(buffer, sizeof buffer) > 0) {
    }
    // Both bodies have been read to the end, yet neither copy has its final name: that happens
    // when the instance is destroyed.
    EXPECT_EQ(entries_in(copies).size(), 2u) << "each writes a file of its own";
    // The order of these two resets decides the result. The second copy becomes song.mp3 first,
    // then the first one replaces it; the other way round the file would hold "second copy".
    second.reset();
    first.reset();
    EXPECT_EQ(entries_in(copies), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(test::read_file((copies / "song.mp3").string()), body_of(5000));
}

TEST_F(MediaGrabberTest, FileErrorsAreLoggedAndTheBodyStillPasses) {
    test::CrunchLogFile log;
    const std::string body = body_of(20000);
    EXPECT_EQ(fetch(grabber(), "http://www.example.com/music/song.mp3", body), body);
    const std::string saving = "saving as       = " + (copies / "song.mp3").string() + "\r\n";
    EXPECT_NE(log.text().find(saving), std::string::npos) << log.text();

    // A directory that cannot be made (under a file) shows at the first copy.
    std::filesystem::create_directory(copies);
    { std::ofstream(copies / "plain-file") << "x"; }
    const MediaGrabberFilter broken = loaded("name = Broken\r\nenabled = true\r\nlogging = true\r\n"
                                             "include = *\r\ncontent_type = audio/mpeg\r\ndirectory = " +
                                             (copies / "plain-file" / "sub").string() + "\r\n");
    // The directory lies beneath a regular file, so it cannot be created. The failure costs the
    // copy only, and the client's body is whole.
    EXPECT_EQ(fetch(broken, "http://www.example.com/music/song.mp3", body), body);
    const std::string text = log.text();
    EXPECT_NE(text.find("error           = Error creating " + (copies / "plain-file" / "sub").string() + "/"),
              std::string::npos)
        << text;

    // A target that is a directory cannot be replaced: the copy is given up.
    std::filesystem::create_directory(copies / "taken.mp3");
    EXPECT_EQ(fetch(grabber(), "http://www.example.com/taken.mp3", body), body);
    // The log is read again because text above was taken before this download. Only the start of
    // the moved path is compared, up to the slash after the directory.
    EXPECT_NE(log.text().find("error           = Error moving " + copies.string() + "/"), std::string::npos)
        << log.text();
    EXPECT_TRUE(std::filesystem::is_directory(copies / "taken.mp3"));
    EXPECT_EQ(entries_in(copies).size(), 3u) << "song.mp3, plain-file and taken.mp3, no temporary file";
}

TEST_F(MediaGrabberTest, SettingsAreReadWrittenAndShown) {
    // The size may be written in hexadecimal, 0x10 being 16, and the key's hyphen form adds to the
    // same list as the underscore form.
    MediaGrabberFilter filter = grabber("min_file_size = 0x10\r\ncontent-type = video/mp4\r\n");
    // The editor's text area: one type per line.
    EXPECT_TRUE(filter.set("content_type_list", "image/png\r\nimage/gif"));
    EXPECT_EQ(filter.min_file_size(), 16u);
    EXPECT_TRUE(filter.types().contains("image/gif"));
    const std::string settings = test::written_settings(filter);
    // The types are written in sorted order, whatever order they came in: image/png was set before
    // image/gif but follows it here. The size comes back in decimal.
    EXPECT_NE(settings.find("\r\ndirectory = " + copies.string() + "\r\nmin_file_size = 16\r\n"
                            "content_type = audio/mpeg\r\ncontent_type = image/gif\r\n"
                            "content_type = image/png\r\ncontent_type = video/mp4\r\n"),
              std::string::npos)
        << settings;
    const std::string form = filter.settings_form();
    for (const char* part : {"Content-Type values", "name=\"content_type_list\"", "Save in directory:",
                             "name=\"directory\"", "Minimum file size:", "value=\"16\""})
        EXPECT_NE(form.find(part), std::string::npos) << part;

    std::unique_ptr<Filter> copy = filter.clone();
    EXPECT_EQ(test::written_settings(*copy), settings);
    // The copy is compared before it is reset, since reset empties its directory and type list.
    copy->reset();
    EXPECT_EQ(static_cast<MediaGrabberFilter&>(*copy).directory(), "");
    EXPECT_TRUE(static_cast<MediaGrabberFilter&>(*copy).types().empty());
}

}  // namespace
}  // namespace kelp
