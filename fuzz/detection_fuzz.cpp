// The three detection stages on any response: the input as a page passes the body stage
// and the HTML stage byte for byte, with a category that the category file or a PICS
// label names and a file kind that a sniff can give; as the wiki script it keeps its
// length and loses at most its first frame-breaking statement (none when it begins like a
// page); as a "PICS-Label" header it gives a category that a severity names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/categories/category_detection.h"
#include "filtering/categories/pics_label_parser.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/chains/raw_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"
#include "tests/support/html_lexing.h"

namespace {

using namespace kelp;

const char* const kFile =
    "category = Gambling\nmin_score = 2\nwords = casino! poker! bet bonus~ gambl*!\ncategory = Sports\n"
    "min_score = 3\nwords = football! goal* team~ match\n";
constexpr std::string_view kHost = "www.example.com";

void fail(const char* what) {
    std::fprintf(stderr, "detection_fuzz: %s\n", what);
    std::abort();
}

bool known_category(const std::string& category) {
    if (category.empty() || category == "Gambling" || category == "Sports") return true;
    for (int severity = 1; severity <= 9; ++severity)
        if (category == pics_category_name(severity)) return true;
    return false;
}

// The page's host, and a label's hosts (under the page's domain; the categories target
// checks which), at most two of them.
void check_cache(CategoryCache& cache) {
    std::string category;
    if (cache.size() > 3) fail("too many hosts rated");
    if (cache.get(kHost, category) && !known_category(category)) fail("a category nobody named");
}

// A body of a response to the URL, all of it come from the server, with the body stage
// first in its raw chain.
struct StagedBody {
    StagedBody(std::string_view url, ContentType content, std::string_view body, CategoryDatabase& database)
        : context(url), input(body) {
        context.response_kind = content;
        raw.set_input(&input);
        raw.append(std::make_unique<CategoryDetectBodyInstance>(context, &database));
        if (raw.changes_body()) fail("the body stage may change a length");
    }

    test::FakeRequestContext context;
    test::PatternedReadStream input;
    RawFilterChain raw;
};

void check_page(CategoryDatabase& database, CategoryCache& cache, std::string_view body) {
    StagedBody page("http://www.example.com/page.html", content_type::text_html, body, database);
    page.raw.start();
    HtmlLexer lexer(page.raw.output());
    HtmlFilterChain html;
    html.append(std::make_unique<CategoryDetectHtmlInstance>(page.context, &cache));
    html.set_source(lexer);
    std::string out;
    HtmlTokenPtr token;
    while (html.get_token(token))
        if (token) out += token->to_string();
    if (out != body) fail("the page changed");
    if (!known_category(page.context.content_category())) fail("a page category nobody named");
    const int kind = static_cast<int>(page.context.file_kind());
    if (kind >= static_cast<int>(FileKind::ExecutableGroup) && kind <= static_cast<int>(FileKind::AudioGroup))
        fail("a group kind from a sniff");
    check_cache(cache);
}

void check_script(CategoryDatabase& database, std::string_view body) {
    StagedBody script("http://wiki.example/skins/wikibits.js", content_type::javascript, body, database);
    script.raw.start();
    std::string out;
    char buffer[1000];
    std::size_t got = 0;
    while ((got = script.raw.output().read(buffer, sizeof buffer)) > 0) out.append(buffer, got);
    if (out.size() != body.size()) fail("the script changed its length");
    std::string expected(body.substr(0, CategoryDetectBodyInstance::kLimit));
    // A script that begins like a page is taken for one.
    if (script.context.file_kind() != FileKind::Html) blank_frame_breaker(expected);
    expected += body.substr(expected.size());
    if (out != expected) fail("the script changed elsewhere");
}

void check_header(CategoryCache& cache, std::string_view value) {
    test::FakeRequestContext context("http://www.example.com/page.html");
    HttpResponse response;
    if (!response.set_header("PICS-Label", value)) return;
    CategoryDetectHeaderInstance stage(context, &cache);
    stage.process(response);
    if (!known_category(context.content_category())) fail("a label category nobody named");
    check_cache(cache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CategoryCache cache;
    CategoryDatabase database(&cache);
    MemoryStream file{std::string(kFile)};
    database.load(file);
    check_page(database, cache, input);
    check_script(database, input);
    check_header(cache, input);
    return 0;
}
