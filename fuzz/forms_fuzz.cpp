// The Form Filler and the form cache on any input: read as a page, no page crashes the
// filler or makes it hang, what it hands on does not depend on the sizes of the source's
// reads, and a filler with nothing to fill in hands on every byte unchanged; read as a
// formcache file, no file crashes the cache, and what it saves reads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_chain.h"
#include "filtering/forms/form_cache.h"
#include "filtering/html/html_lexer.h"
#include "filters/form_filler.h"
#include "foundation/platform/timer_service.h"
#include "foundation/streams/memory_stream.h"
#include "fuzz/sliced_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;
using fuzz::SlicedStream;

constexpr const char* kPageUrl = "http://www.example.com/page.html";

void fail(const char* what) {
    std::fprintf(stderr, "forms_fuzz: %s\n", what);
    std::abort();
}

// A timer that never ticks: the caches save only when told to.
TimerService& idle_timer() {
    static TimerService timer([] { return 0u; }, false);
    return timer;
}

std::unique_ptr<Filter> form_filler(FormCache& cache, const std::string& lines) {
    MemoryStream section("name = Fuzz\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n" + lines);
    std::unique_ptr<Filter> filter = FormFillerFilter::create();
    filter->load_section(section);
    static_cast<FormFillerFilter&>(*filter).use_cache(cache);
    return filter;
}

std::string filled(const Filter& filter, std::string_view page, std::size_t step) {
    test::FakeRequestContext context(kPageUrl);
    SlicedStream source(page, step);
    HtmlLexer lexer(source);
    HtmlFilterChain chain;
    chain.append(filter.create_html_instance(context));
    chain.set_source(&lexer);
    std::string out;
    HtmlTokenPtr token;
    while (chain.get_token(token))
        if (token) out += token->to_string();
    return out;
}

void check_page(std::string_view page, std::size_t step) {
    static FormCache cache(&idle_timer());
    static const auto filler = [] {
        const Url url(kPageUrl);
        for (const char* field : {"q", "color", "size", "a"}) cache.declare_field("", url, field);
        cache.set("", url, "q", "shoes & \"boots\"");
        cache.set("", url, "color", "b");
        cache.set("", url, "size", "m");
        cache.set("", url, "a", "1");
        return form_filler(cache, "auto = true\r\nfield = email:me\r\nfield = pin:12'34\"\r\n");
    }();
    static FormCache empty_cache(&idle_timer());
    static const auto idle = form_filler(empty_cache, "auto = true\r\n");
    const std::string whole = filled(*filler, page, page.size() + 1);
    if (whole != filled(*filler, page, step)) fail("the output depends on the read sizes");
    if (filled(*idle, page, step) != page) fail("a filler with nothing to fill in changed the page");
    if (empty_cache.page_count() > FormCache::kMaxPages || empty_cache.byte_count() > FormCache::kMaxBytes)
        fail("the cache passed its bounds");
    empty_cache.close();
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check_file(std::string_view text) {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-forms-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
        return pattern;
    }();
    const std::string path = folder + "/formcache";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // A clock that stands still, so that both saves write the same times.
    FormCache cache(&idle_timer(), [] { return std::time_t(1900000000); });
    cache.open(path);
    const std::size_t pages = cache.page_count();
    if (pages > FormCache::kMaxPages || cache.byte_count() > FormCache::kMaxBytes) fail("the file passed the bounds");
    // Force a save: a field declared anew changes nothing written, so the change is a set.
    const Url url(kPageUrl);
    cache.declare_field("fuzz", url, "f");
    cache.set("fuzz", url, "f", "v");
    if (!cache.save()) fail("the cache could not be saved");
    const std::string saved = read_all(path);
    cache.open(path);
    cache.set("fuzz", url, "f", "v");
    if (!cache.save() || read_all(path) != saved) fail("what was saved reads back otherwise");
    cache.close();
    std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size == 0 ? 1 : data[0] % 13 + 1;
    check_page(input, step);
    check_file(input);
    return 0;
}
