// The File Type Filter: downloads are blocked by the kind their URL, Content-Type or first
// bytes show, or by a listed Content-Type; same-site references may be spared; a body that
// is not blocked passes byte for byte, however it arrives.
#include "filters/file_type_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/categories/category_detect_body.h"
#include "filtering/chains/http_filter_chain.h"
#include "filtering/chains/raw_filter_chain.h"
#include "filtering/content/file_type_detection.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/memory_stream.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/pausing_stream.h"
#include "support/recording_block_list.h"
#include "support/trickle_stream.h"

namespace kelp {
namespace {

// A download can be judged twice: on its head, from what the request context says of the type and
// kind, and then on its first bytes as they pass through a raw chain. response_action() runs the
// first step and body_through() the second, with detection placed ahead of the filter so that the
// kind it finds is in the context by the time the filter looks. Several bodies arrive in pieces,
// which shows how long the filter may hold them back. The remaining tests cover requests,
// same-site references and the settings.
FileTypeFilter loaded(const std::string& lines) {
    FileTypeFilter filter;
    test::load_section_text(filter, "name = Downloads\r\nenabled = true\r\ninclude = *\r\n" + lines);
    return filter;
}

// The MZ signature opens DOS and Windows programs. The 200 bytes after it are not text, so the
// body cannot pass for the text/plain that one case claims.
const std::string executable = "MZ" + std::string(200, '\x90') + "This program cannot be run in DOS mode.";

// A body that comes a few bytes at a time, each piece as it is asked for: nothing more is
// ever ready, so a stage that buffers until a pause sees only the first piece.
class TricklingBody : public test::TrickleStream {
public:
    using TrickleStream::TrickleStream;
    // Bytes still come when read() is called; only the promise that more are ready is withheld.
    // That drives a stage that waits for a pause to go on with a single piece.
    bool readable_now() override { return false; }
};

// The body through the raw chain of the response as the relay builds it: detection at its
// start first, then the filter's raw instance.
struct BodyOutcome {
    bool made = false;
    // none means that the body went through; the chain's answer replaces it once the body has been
    // read.
    ChainAction action = ChainAction::none;
    std::string redirect;
    std::string body;
};

// The order of the stages matters: detection must see the bytes before the filter's instance does.
// That instance is made before a byte is read, so at that time it knows no more than the head
// gave.
BodyOutcome body_through(const FileTypeFilter& filter, test::FakeRequestContext& context, Stream& body) {
    RawFilterChain chain;
    chain.set_input(&body);
    chain.append(std::make_unique<CategoryDetectBodyInstance>(context));
    std::unique_ptr<RawFilterInstance> instance = filter.create_raw_instance(context);
    BodyOutcome outcome;
    // Asked before the move below, which leaves the pointer empty.
    outcome.made = instance != nullptr;
    chain.append(std::move(instance));
    outcome.body = test::body_through(chain);
    // The action is settled while the body is being read, so it and the redirect are taken only
    // after the body has been drained.
    outcome.action = chain.action();
    outcome.redirect = chain.redirect_url();
    return outcome;
}

// The response stays empty. The verdict comes from the type, kind and address in the context,
// which the caller must have set before.
ChainAction response_action(const FileTypeFilter& filter, test::FakeRequestContext& context) {
    HttpResponseFilterChain chain;
    chain.append(filter.create_response_instance(context));
    HttpResponse response;
    chain.process(response);
    return chain.action();
}

TEST(FileTypeFilter, BlocksKindsByTheHeadOrByTheFirstBytes) {
    test::RecordingBlockList blocks;
    struct Case {
        const char* what;
        const char* lines;
        const char* url;
        const char* content_type;
        ContentType kind;
        FileKind head_kind;     // what the URL or the Content-Type gave
        std::string body;
        // What the head alone leads to. When it is not none the body is not run, so at_body is not
        // looked at in those rows.
        ChainAction at_head;
        ChainAction at_body;
    } cases[] = {
        {"an executable said to be text", "block_executables = true\r\n", "http://x.org/notes.txt", "text/plain",
         content_type::text_plain, FileKind::Text, executable, ChainAction::none, ChainAction::blocked},
        {"a batch file", "block_executables = true\r\n", "http://x.org/run", "application/octet-stream",
         content_type::any, FileKind::Unknown,
         "@echo off\r\nrem start the program in the right folder\r\ncd \\prog\r\nstart.exe\r\n",
         ChainAction::none, ChainAction::blocked},
        {"an .exe URL whose body is text", "block_executables = true\r\n", "http://x.org/setup.exe", "",
         content_type::any, FileKind::Unknown, std::string(300, 'a'), ChainAction::none, ChainAction::none},
        {"javascript by its type", "block_javascript = true\r\n", "http://x.org/app", "text/javascript",
         content_type::javascript, FileKind::Javascript, "var a = 1;", ChainAction::blocked, ChainAction::none},
        {"an archive by its signature", "block_archives = true\r\n", "http://x.org/get?id=2", "",
         content_type::any, FileKind::Unknown, "PK\x03\x04" + std::string(100, 'z'), ChainAction::none,
         ChainAction::blocked},
        {"a listed Content-Type", "content_type = application/x-msdownload\r\n", "http://x.org/get", 
         "application/x-msdownload", content_type::any, FileKind::Unknown, executable, ChainAction::blocked,
         ChainAction::none},
        {"a redirect to the null object", "block_images = true\r\naction = redirect\r\n", "http://x.org/a.gif",
         "image/gif", content_type::gif, FileKind::Gif, "GIF89a", ChainAction::redirected, ChainAction::none},
    };
    // The .exe row shows that a name does not settle it: the head says nothing certain and 300
    // letters of text are no program, so the body passes. The row said to be text goes the other
    // way, blocked by its bytes in spite of its address and type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileTypeFilter filter = loaded(c.lines);
        test::FakeRequestContext context(c.url);
        context.response_type = c.content_type;
        context.response_kind = c.kind;
        context.mime = c.kind == content_type::any ? "*/*" : std::string(content_type_mime(c.kind));
        // Stands for what the head would have told about the kind; Unknown leaves the decision to
        // the bytes.
        context.set_file_kind(c.head_kind);
        EXPECT_EQ(response_action(filter, context), c.at_head);
        if (c.at_head != ChainAction::none) continue;
        MemoryStream body(c.body);
        const BodyOutcome outcome = body_through(filter, context, body);
        EXPECT_EQ(outcome.action, c.at_body);
        // A blocked body must let nothing out, not even the bytes that were read to judge it. One
        // that passes must be whole, those first bytes included.
        EXPECT_EQ(outcome.body, c.at_body == ChainAction::none ? c.body : "");
    }
}

TEST(FileTypeFilter, ABodyThatTricklesIsJudgedOnItsFirstBytesAndPassesOnUnchanged) {
    test::RecordingBlockList blocks;
    const FileTypeFilter filter = loaded("block_executables = true\r\n");
    {
        // Detection at the start of the body saw only the first piece, too little to tell.
        test::FakeRequestContext context("http://x.org/readme");
        // Eight bytes at a time: the first piece is MZ and six more. The filter's own instance has
        // to go on gathering until the kind can be told.
        TricklingBody body(executable, 8);
        EXPECT_EQ(body_through(filter, context, body).action, ChainAction::blocked);
        // The kind found is put into the context, where it was not known before.
        EXPECT_EQ(context.file_kind(), FileKind::Executable);
    }
    // Beyond its first bytes the body is not held: it goes on as it comes, byte for byte.
    std::string data;
    // The values run through 0 to 250 and repeat after 251 bytes. As that is no multiple of the
    // piece size of 100, a piece lost, doubled or out of place would show in the comparison.
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 % 251);
    test::FakeRequestContext context("http://x.org/data.bin");
    TricklingBody body(data, 100);
    const BodyOutcome outcome = body_through(filter, context, body);
    EXPECT_EQ(outcome.action, ChainAction::none);
    EXPECT_EQ(outcome.body, data);
}

TEST(FileTypeFilter, HoldsBackABodyThatComesInPiecesOnlyUntilItsKindIsTold) {
    test::RecordingBlockList blocks;
    const FileTypeFilter filter = loaded("block_executables = true\r\n");
    const std::string data = test::random_bytes(3000, 5);
    // The two lengths are the number of bytes the detection looks at and a fixed 200. In both
    // cases the first piece has to go on without the second.
    for (const std::size_t first : {std::size_t(file_kind_sniff_length), std::size_t(200)}) {
        test::FakeRequestContext context("http://x.org/data.bin");
        test::PausingStream body({data.substr(0, first), data.substr(first)});
        RawFilterChain chain;
        chain.set_input(&body);
        chain.append(std::make_unique<CategoryDetectBodyInstance>(context));
        chain.append(filter.create_raw_instance(context));
        // Only the first piece can be had at this point, so starting the chain must not wait for
        // the rest.
        chain.start();
        // Compared inside EXPECT_TRUE, so a failure does not print thousands of random bytes.
        EXPECT_TRUE(test::body_part_through(chain, first) == data.substr(0, first));
        // Asked before arrive(), as after it a read of the second piece is expected. A wait noted
        // here would mean that bytes which could have gone on were kept.
        EXPECT_FALSE(body.waited()) << "the first " << first << " bytes were held back for more";
        body.arrive();
        // The rest begins exactly where the first part stopped, with nothing repeated from what
        // was held for the detection.
        EXPECT_TRUE(test::body_through(chain) == data.substr(first));
    }
}

TEST(FileTypeFilter, RequestsAreActedOnByTheTypeTheirUrlNames) {
    test::RecordingBlockList blocks;
    // No redirect address is set, so the target is the null object for the blocked type, null.swf
    // for a .swf address.
    const FileTypeFilter filter = loaded("content_type = application/x-shockwave-flash\r\naction = redirect\r\n");
    for (const auto& [url, action, target] : {std::tuple{"http://x.org/m.swf", ChainAction::redirected, "null.swf"},
                                              std::tuple{"http://x.org/m.gif", ChainAction::none, ""}}) {
        test::FakeRequestContext context(url);
        std::string mime;
        // The type is guessed from the path, as there is no response yet. The call returns the
        // kind and fills in the MIME name, and the name is what the listed Content-Type is
        // compared with.
        context.response_kind = guess_content_type(Url(url).path(), mime);
        context.mime = mime;
        HttpRequestFilterChain chain;
        chain.append(filter.create_request_instance(context));
        // Left empty, since the address in the context decides and not the headers.
        HttpRequest request;
        chain.process(request);
        EXPECT_EQ(chain.action(), action) << url;
        EXPECT_EQ(chain.redirect_url(), target) << url;
    }
}

TEST(FileTypeFilter, SparesReferencesFromTheSameSiteWhenAsked) {
    const FileTypeFilter filter = loaded("block_archives = true\r\nkeep_same_domain = yes\r\n");
    struct Case {
        const char* referrer;
        bool blocked;
    } cases[] = {
        {"http://www.example.com/downloads.html", false},
        {"http://example.com/", false},
        {"http://files.other.org/list.html", true},
        {"", false},
    };
    for (const Case& c : cases) {
        test::FakeRequestContext context("http://dl.example.com/tool.zip");
        context.referrer = Url(c.referrer);
        EXPECT_EQ(filter.applies_to(context), c.blocked) << c.referrer;
        // A spared download gets no instance at all, so its body is not held or looked at.
        EXPECT_EQ(filter.create_raw_instance(context) != nullptr, c.blocked) << c.referrer;
    }
    test::FakeRequestContext context("http://dl.example.com/tool.zip");
    // Without the setting the referrer plays no part, and the same download with none is blocked.
    EXPECT_TRUE(loaded("block_archives = true\r\n").applies_to(context));
}

TEST(FileTypeFilter, WithNothingToBlockItMakesNoInstance) {
    const FileTypeFilter filter = loaded("action = redirect\r\n");
    test::FakeRequestContext context("http://x.org/setup.exe");
    // The kind is already known to be an executable, so only the absence of any blocked kind or
    // listed type can be the reason for no instance. An action on its own blocks nothing.
    context.set_file_kind(FileKind::Executable);
    EXPECT_EQ(filter.create_request_instance(context), nullptr);
    EXPECT_EQ(filter.create_response_instance(context), nullptr);
    EXPECT_EQ(filter.create_raw_instance(context), nullptr);
}

TEST(FileTypeFilter, SettingsLinesAndTheEditorForm) {
    const FileTypeFilter filter =
        loaded("block_javascript = true\r\nblock_video = 1\r\ncontent_type = application/zip\r\n"
               "keep_same_domain = true\r\naction = redirect\r\nredirect_to = http://x/why.html\r\n");
    const std::string written = test::written_settings(filter);
    // Values are written in one form whatever was read: block_video = 1 comes back as true, and
    // block_java, which was not given, as false. The two lines for action and redirect_to become
    // one, redirect: followed by the address.
    for (const char* line : {"\r\nkeep_same_domain = true\r\n", "\r\nblock_javascript = true\r\n",
                             "\r\nblock_video = true\r\n", "\r\nblock_java = false\r\n",
                             "\r\ncontent_type = application/zip\r\naction = redirect:http://x/why.html\r\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in " << written;
    FileTypeFilter again;
    test::load_section_text(again, written);
    // The written form must be readable again, the joined redirect line included. The second
    // filter starts out fresh, so a setting lost on the way would show as a different text.
    EXPECT_EQ(test::written_settings(again), written);

    const std::string form = filter.settings_form();
    // The form's field for the types is called content_type_list, while the setting is
    // content_type. The apostrophe in the label is looked for as an entity, because the form
    // escapes its texts.
    for (const char* part : {"File types to block", "Also block downloads with these Content-Type values",
                             "name=\"content_type_list\"", "Don&apos;t block references from the same domain",
                             "name=\"keep_same_domain\"", "Block mode:"})
        EXPECT_NE(form.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kelp
