// The Script, Text and Comment Signature Filters, the Tag Filter and the Script Filter on any
// page: no page crashes them or makes them hang, what they hand on does not depend on the
// sizes of the source's reads, nor on whether their chain passes tokens over them or each
// reads from the one before it, and with no signature and no rule the first four hand on
// every byte unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/chains/html_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "filters/comment_signature_filter.h"
#include "filters/script_filter.h"
#include "filters/script_signature_filter.h"
#include "filters/tag_filter.h"
#include "filters/text_signature_filter.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/url/url.h"
#include "fuzz/sliced_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;
using fuzz::SlicedStream;

void fail(const char* what) {
    std::fprintf(stderr, "html_filters_fuzz: %s\n", what);
    std::abort();
}

std::unique_ptr<Filter> loaded(std::unique_ptr<Filter> filter, const std::string& lines) {
    MemoryStream section("name = Fuzz\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n" + lines);
    filter->load_section(section);
    return filter;
}

// The four filters, with signatures and rules or without; with them, a Script Filter that
// eats everything too.
std::vector<std::unique_ptr<Filter>> filters(bool with_rules) {
    const std::string signatures = with_rules ? "string = ad\r\nstring = sponsored\r\nstring = adcode\r\n"
                                                "string = <script\r\nstring = end\r\n"
                                              : "";
    const std::string rules = with_rules ? "tag = font: strip\r\ntag = iframe: delete\r\ntag = b: delete\r\n"
                                           "tag = body: setattr bgcolor 'x\"y'\r\ntag = a: delattr target\r\n"
                                           "tag = div: setattr class ad\r\n"
                                         : "";
    std::vector<std::unique_ptr<Filter>> list;
    list.push_back(loaded(ScriptSignatureFilter::create(), signatures));
    list.push_back(loaded(TextSignatureFilter::create(), signatures));
    list.push_back(loaded(CommentSignatureFilter::create(), signatures));
    list.push_back(loaded(TagFilter::create(), rules));
    if (with_rules)
        list.push_back(
            loaded(ScriptFilter::create(), "eat_scripts = true\r\neat_applets = true\r\neat_objects = true\r\n"));
    return list;
}

// Through a chain of the filters; with a plain stage after the first, which tells no tokens
// that it passes, and so is handed every one.
std::string filtered(const std::vector<std::unique_ptr<Filter>>& list, std::string_view page, std::size_t step,
                     bool plain_stage = false) {
    test::FakeRequestContext context("http://www.example.com/page.html");
    SlicedStream source(page, step);
    HtmlLexer lexer(source);
    HtmlFilterChain chain;
    for (const auto& filter : list) {
        chain.append(filter->create_html_instance(context));
        if (plain_stage && chain.member_count() == 1)
            chain.append(std::make_unique<HtmlFilterInstance>(nullptr, &context));
    }
    chain.set_source(&lexer);
    std::string out;
    HtmlTokenPtr token;
    while (chain.get_token(token))
        if (token) out += token->to_string();
    if (token) fail("false with a token");
    return out;
}

// The filters' instances each reading from the one before it, with no chain.
std::string stacked(const std::vector<std::unique_ptr<Filter>>& list, std::string_view page, std::size_t step) {
    test::FakeRequestContext context("http://www.example.com/page.html");
    SlicedStream source(page, step);
    HtmlLexer lexer(source);
    std::vector<std::unique_ptr<HtmlFilterInstance>> stages;
    TokenSource* last = &lexer;
    for (const auto& filter : list) {
        std::unique_ptr<HtmlFilterInstance> stage = filter->create_html_instance(context);
        stage->set_source(last);
        last = stage.get();
        stages.push_back(std::move(stage));
    }
    std::string out;
    HtmlTokenPtr token;
    while (last->get_token(token))
        if (token) out += token->to_string();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto acting = filters(true);
    static const auto idle = filters(false);
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size == 0 ? 1 : data[0] % 13 + 1;
    const std::string whole = filtered(acting, page, size + 1);
    if (whole != filtered(acting, page, step)) fail("the output depends on the read sizes");
    if (whole != stacked(acting, page, step) || whole != filtered(acting, page, step, true))
        fail("the chain hands on other tokens than its members one after the other");
    if (filtered(idle, page, step) != page) fail("filters without signatures or rules changed the page");
    return 0;
}
