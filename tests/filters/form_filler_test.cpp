// The Form Filler: its settings (keys, lines, form), learning from query parameters and
// url-encoded bodies under the referrer (only fields a page declared, never passwords, a
// body cut by the limit), and pages in, pages out for text and password inputs, radios and
// selects, cut at every byte, with the filter-action records it writes.
#include "filters/form_filler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filtering/chains/raw_filter_chain.h"
#include "foundation/http/http_request.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/html_lexing.h"

namespace kelp {
namespace {

// One URL serves as the page shown, the default referrer of a submission and the default key for
// reading the cache. The three have to agree, since a value is learned under the page that
// declared its field.
constexpr const char* kPageUrl = "http://www.example.com/";

// Each test gets a new fixture and so starts with an empty cache. The usual path is show(), which
// lets the filter declare a page's fields, then a submission with that page as referrer, then
// learned(), which reads the cache directly.
class FormFillerTest : public ::testing::Test {
protected:
    // A timer that never ticks: the cache stays in memory.
    FormFillerTest() : timer([] { return 0u; }, false), cache(&timer) {}

    // The extra lines follow the common ones in the same section, so a test states only the keys
    // it is about. Logging is off unless asked for.
    std::unique_ptr<Filter> form_filler(const std::string& more_lines, bool logging = false) {
        std::unique_ptr<Filter> filter = FormFillerFilter::create();
        test::load_section_text(*filter, "name = Forms\r\nenabled = true\r\ninclude = *\r\nlogging = " +
                                             std::string(logging ? "true" : "false") + "\r\n" + more_lines);
        // The filter has to work on the fixture's cache, otherwise values the tests set would not
        // reach it and learned() would not see what it stored. The cast to a reference throws
        // std::bad_cast if create() made another type.
        dynamic_cast<FormFillerFilter&>(*filter).use_cache(cache);
        return filter;
    }

    // The page shown to the user: its fields are declared.
    std::string show(const Filter& filter, std::string_view page, std::string_view url = kPageUrl,
                     std::string_view user = "") {
        test::FakeRequestContext context(url, user);
        return test::page_through(filter, context, page);
    }

    // A GET submission from the page at referrer.
    void submit_query(const Filter& filter, std::string_view url, std::string_view referrer = kPageUrl,
                      std::string_view user = "") {
        // The context's URL is the address being requested, with the fields in its query. The page
        // that held the form is known only through the referrer set next.
        test::FakeRequestContext context(url, user);
        context.referrer = Url(referrer);
        const auto instance = filter.create_request_instance(context);
        // Null means the filter has no work for this request. That is an acceptable outcome here,
        // and the caller's checks on the cache then show that nothing was learned.
        if (!instance) return;
        HttpRequest request;
        instance->process(request);
    }

    // A POST submission of the body, read in reads of the sizes given; what the chain passes on.
    std::string submit_body(const Filter& filter, std::string_view content_type, std::string_view body,
                            std::vector<std::size_t> read_sizes = {}, std::string_view referrer = kPageUrl) {
        test::FakeRequestContext context("http://www.example.com/post");
        context.referrer = Url(referrer);
        context.request_type = content_type;
        // The input is a local that the chain only points to, so the whole body is pulled through
        // before this method returns.
        test::PatternedReadStream input(body, std::move(read_sizes));
        RawFilterChain chain;
        chain.append(filter.create_raw_request_instance(context));
        chain.set_input(&input);
        return test::body_through(chain);
    }

    // "(none)" stands for a failed lookup. A field set to an empty text also reads as "(none)",
    // which the body test uses to clear a value between its cases.
    std::string learned(std::string_view field, std::string_view url = kPageUrl, std::string_view user = "") {
        std::string value;
        return cache.get(user, Url(url), field, value) ? value : "(none)";
    }

    // The timer must be declared before the cache: members are built in this order and destroyed
    // in reverse, and the cache is given the timer's address.
    TimerService timer;
    FormCache cache;
};

TEST_F(FormFillerTest, ReadsWritesAndShowsItsSettings) {
    // Names are lower-cased, so "Email" and "EMAIL" are one entry and the later line wins. A line
    // without a colon is a name with an empty value.
    const auto filter = form_filler(
        "auto = yes\r\n"
        "field = Email: me@example.com\r\n"
        "field = nocolon\r\n"
        "field = EMAIL:second\r\n");
    // The editor's text area: a value of several lines.
    filter->set("field_list", "pin:1234\r\n  \r\n  Zip :  12345 \r\n");
    const auto& form = dynamic_cast<const FormFillerFilter&>(*filter);
    EXPECT_TRUE(form.auto_learn());
    // The text area added to the entries of the lines instead of replacing them, and its blank
    // line was skipped. In "  Zip :  12345 " the name is trimmed on both sides, while the value
    // loses only its trailing space.
    EXPECT_EQ(form.static_entries(),
              (FormStaticEntries{{"email", "second"}, {"nocolon", ""}, {"pin", "1234"}, {"zip", "  12345"}}));
    const std::string lines = test::written_settings(*filter);
    // Searched as one block, so the order counts too: auto first, then the entries sorted by name.
    // The "yes" that was read is written as "true".
    EXPECT_NE(lines.find("auto = true\r\nfield = email:second\r\nfield = nocolon:\r\nfield = pin:1234\r\n"
                         "field = zip:  12345\r\n"),
              std::string::npos)
        << lines;
    const std::string page = filter->settings_form();
    EXPECT_NE(page.find("name=\"auto\""), std::string::npos) << page;
    EXPECT_NE(page.find("Auto-learn"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"field_list\""), std::string::npos) << page;
    // The text area shows one name:value pair per line, the format that setting "field_list"
    // reads, so saving the form unedited gives the same entries.
    EXPECT_NE(page.find("email:second\r\nnocolon:\r\npin:1234\r\nzip:  12345\r\n"), std::string::npos) << page;
    // A reset filter learns nothing and has no entries; its lines read back the same.
    filter->reset();
    EXPECT_FALSE(form.auto_learn());
    EXPECT_TRUE(form.static_entries().empty());
    const auto again = form_filler("auto = false\r\nfield = a:b\r\n");
    EXPECT_NE(test::written_settings(*again).find("auto = false\r\nfield = a:b\r\n"), std::string::npos);
}

// One field of each kind that matters: text, password, hidden, a pair of radios and a select whose
// options have no end tags.
constexpr const char* kForm =
    "<form action=/search><input name=q><input type=password name=pw><input type=hidden name=token>"
    "<input type=radio name=size value=s><input type=radio name=size value=m>"
    "<select name=color><option value=r>Red<option value=b>Blue</select></form>";

TEST_F(FormFillerTest, LearnsQueriesOfDeclaredFieldsUnderTheReferrer) {
    const auto filter = form_filler("auto = true\r\n");
    // Before the page was shown, nothing is learned.
    submit_query(*filter, "http://www.example.com/search?q=early");
    EXPECT_EQ(learned("q"), "(none)");
    // Showing the page declares q, size and color. The same query form that was ignored a moment
    // ago can now be learned from.
    show(*filter, kForm);
    submit_query(*filter, "http://www.example.com/search?q=shoes&pw=secret&token=t1&size=m&color=b&other=x");
    EXPECT_EQ(learned("q"), "shoes");
    EXPECT_EQ(learned("size"), "m");
    EXPECT_EQ(learned("color"), "b");
    // Passwords, hidden and undeclared fields are not learned.
    EXPECT_EQ(learned("pw"), "(none)");
    EXPECT_EQ(learned("token"), "(none)");
    EXPECT_EQ(learned("other"), "(none)");
    // The next showing of the page has the values.
    EXPECT_EQ(show(*filter, kForm),
              "<form action=/search><input name=q value=\"shoes\"><input type=password name=pw>"
              "<input type=hidden name=token>"
              "<input type=radio name=size value=s><input type=radio name=size value=m checked>"
              "<select name=color><option value=r>Red<option value=b selected>Blue</select></form>");
    // Another user, a submission without a referrer or from another page learn nothing here.
    submit_query(*filter, "http://www.example.com/search?q=boots", kPageUrl, "ann");
    // Values are kept per user and page, so an empty referrer leaves no page to learn under. The
    // text "boots" differs from the stored "shoes" to make a wrong store visible.
    submit_query(*filter, "http://www.example.com/search?q=boots", "");
    submit_query(*filter, "http://www.example.com/search?q=boots", "http://www.example.com/other.html");
    EXPECT_EQ(learned("q"), "shoes");
    EXPECT_EQ(learned("q", kPageUrl, "ann"), "(none)");
    // Without auto nothing is declared or learned.
    const auto manual = form_filler("auto = false\r\nfield = x:1\r\n");
    show(*manual, "<form><input name=fresh></form>", "http://manual.example/");
    submit_query(*manual, "http://manual.example/go?fresh=1", "http://manual.example/");
    // The one page is kPageUrl: neither the manual filter's page nor the other user's submission
    // added an entry.
    EXPECT_EQ(cache.page_count(), 1u);
}

TEST_F(FormFillerTest, LearnsUrlEncodedBodiesAndPassesThemOn) {
    const auto filter = form_filler("auto = true\r\n");
    // The password input is on the page but is not declared, so the pw pair in the bodies below
    // finds no field to go to.
    show(*filter, "<form method=post><input name=q><input name=city><input type=password name=pw></form>");
    struct Case {
        const char* content_type;
        bool learned;
    };
    // The media type is compared without regard to case and without its parameters. Any other
    // type, or none, leaves the cache alone.
    const Case cases[] = {
        {"application/x-www-form-urlencoded; charset=UTF-8", true},
        {"Application/X-WWW-Form-Urlencoded", true},
        {"multipart/form-data; boundary=x", false},
        {"text/plain", false},
        {"", false},
    };
    // Covers the decoding: "+" becomes a space, %21 becomes "!", and %C3%B6 becomes the two UTF-8
    // bytes of one letter.
    const std::string body = "q=red+shoes%21&city=K%C3%B6ln&pw=secret";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        // Emptied before each content type, so that a value learned under an earlier one cannot
        // pass for a result of the next.
        cache.set("", Url(kPageUrl), "q", "");
        // Single bytes and mixed reads of 7 and 3 split names, values and escapes between reads,
        // so the filter has to gather the body before it can take the pairs apart.
        for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{}, {1}, {7, 3}}) {
            // The body must come out byte for byte the same whether or not it was learned from.
            EXPECT_EQ(submit_body(*filter, c.content_type, body, sizes), body);
            EXPECT_EQ(learned("q"), c.learned ? "red shoes!" : "(none)");
        }
    }
    EXPECT_EQ(learned("city"), "K\xC3\xB6ln");
    EXPECT_EQ(learned("pw"), "(none)");
    // Only the first 4096 bytes are looked at; the pair the limit cuts is not learned.
    const std::string cut = "q=first&city=" + std::string(4090, 'c') + "&q=late";
    // "q=first&city=" takes 13 bytes, so 4083 of the 4090 letters fit below the limit. The city
    // pair is cut there and "q=late" lies wholly beyond it, yet the server still gets the full
    // body.
    EXPECT_EQ(submit_body(*filter, "application/x-www-form-urlencoded", cut, {100}), cut);
    EXPECT_EQ(learned("q"), "first");
    // Still the value from the earlier bodies: a cut value is dropped and does not overwrite a
    // whole one.
    EXPECT_EQ(learned("city"), "K\xC3\xB6ln");
}

struct PageCase {
    const char* what;
    const char* page;
    const char* expected;
};

TEST_F(FormFillerTest, FillsTheFieldsOfFormsCutAtEveryByte) {
    // The pin's value holds a double quote, so filling it in also shows that static values are
    // escaped.
    const auto filter = form_filler("auto = true\r\nfield = Email:me\r\nfield = pin:12\"34\r\n");
    test::FakeRequestContext context(kPageUrl);
    const Url page(kPageUrl);
    // Fields must be declared before they are set, as the cache drops values for undeclared ones.
    // pw and hid are declared by hand, which a page would not do, to prove that the input's type
    // stops the filling even when a value is there.
    for (const char* field : {"q", "color", "size", "pw", "tricky", "hid"}) cache.declare_field("", page, field);
    cache.set("", page, "q", "shoes");
    cache.set("", page, "color", "b");
    cache.set("", page, "size", "m");
    cache.set("", page, "pw", "learned-secret");
    cache.set("", page, "tricky", "a\"b<c&d");
    cache.set("", page, "hid", "h");
    // A given value stays, an empty one is replaced. Forms are counted by depth, so an inner end
    // tag does not close the outer form. Removing "checked" or "selected" leaves the space before
    // it, hence "value=s >". Radios and selects with a change handler stay as they are.
    const PageCase cases[] = {
        {"a text input", "<form><input name=q></form>", "<form><input name=q value=\"shoes\"></form>"},
        {"type TEXT", "<form><input type=TEXT name='q'/></form>", "<form><input type=TEXT name='q' value=\"shoes\"/></form>"},
        {"an empty value", "<form><input name=q value=\"\"></form>", "<form><input name=q value=\"shoes\"></form>"},
        {"a given value", "<form><input name=q value=given></form>", "<form><input name=q value=given></form>"},
        {"escaped", "<form><input name=tricky></form>", "<form><input name=tricky value=\"a&quot;b&lt;c&amp;d\"></form>"},
        {"outside forms", "<input name=q><form></form><input name=q>", "<input name=q><form></form><input name=q>"},
        {"a self-closed form", "<form/><input name=q>", "<form/><input name=q>"},
        {"nested forms", "<form><form></form><input name=q></form>", "<form><form></form><input name=q value=\"shoes\"></form>"},
        {"capitals", "<FORM><input name=q></FORM><form><INPUT name=q></form>", "<FORM><input name=q></FORM><form><INPUT name=q></form>"},
        {"no name", "<form><input><input name></form>", "<form><input><input name></form>"},
        {"static names ignore case", "<form><input name=EMAIL><input name=email></form>",
         "<form><input name=EMAIL value=\"me\"><input name=email value=\"me\"></form>"},
        {"passwords take static entries only", "<form><input type=password name=pw><input type=Password name=PIN></form>",
         "<form><input type=password name=pw><input type=Password name=PIN value=\"12&quot;34\"></form>"},
        {"other types", "<form><input type=hidden name=hid><input type=checkbox name=q><input type=submit name=q></form>",
         "<form><input type=hidden name=hid><input type=checkbox name=q><input type=submit name=q></form>"},
        {"a text area", "<form><textarea name=q></textarea></form>", "<form><textarea name=q></textarea></form>"},
        {"radios", "<form><input type=radio name=size value=s checked><input type=radio name=size value=m></form>",
         "<form><input type=radio name=size value=s ><input type=radio name=size value=m checked></form>"},
        {"a radio already right", "<form><input type=radio name=size value=m checked></form>",
         "<form><input type=radio name=size value=m checked></form>"},
        {"a radio with a handler", "<form><input type=radio name=size value=m onchange=\"go()\"></form>",
         "<form><input type=radio name=size value=m onchange=\"go()\"></form>"},
        {"a select", "<form><select name=color><option value=r selected>R<option value=b>B</select></form>",
         "<form><select name=color><option value=r >R<option value=b selected>B</select></form>"},
        {"a select with a handler", "<form><select name=color onchange=go()><option value=b>B</select></form>",
         "<form><select name=color onchange=go()><option value=b>B</select></form>"},
        {"a select outside forms", "<select name=color><option value=b>B</select>",
         "<select name=color><option value=b>B</select>"},
        {"options after the select", "<form><select name=color></select><option value=b></form>",
         "<form><select name=color></select><option value=b></form>"},
        {"options without values", "<form><select name=color><option selected>r<option>b</select></form>",
         "<form><select name=color><option selected>r<option>b</select></form>"},
        {"unknown fields", "<form><input name=unknown><select name=x><option value=b></select></form>",
         "<form><input name=unknown><select name=x><option value=b></select></form>"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The page is fed in two parts for each possible cut, so a tag split between them must
        // give the same output as a whole one.
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.page, c.expected)) << c.page;
    }
    // Without auto, only static entries fill.
    const auto manual = form_filler("field = Email:me\r\n");
    // The cache still holds "shoes" for q, so the empty input shows that learned values are used
    // only with auto on.
    EXPECT_EQ(show(*manual, "<form><input name=q><input name=email></form>"),
              "<form><input name=q><input name=email value=\"me\"></form>");
    // With neither there is nothing to do: no instance.
    EXPECT_EQ(form_filler("auto = false\r\n")->create_html_instance(context), nullptr);
}

TEST_F(FormFillerTest, DeclaresTextInputsRadiosAndSelectsOnly) {
    const auto filter = form_filler("auto = true\r\n");
    // Fields of each kind inside a form, plus a select and an input outside it, all with different
    // names so that each can be checked alone.
    show(*filter,
         "<select name=outside></select><input name=outside-input>"
         "<form><input name=t><input type=text name=t2><input type=radio name=r value=1>"
         "<input type=password name=p><input type=hidden name=h><input type=checkbox name=c value=1>"
         "<select name=s></select></form>");
    for (const char* field : {"outside", "t", "t2", "r", "s", "p", "h", "c", "outside-input"}) {
        SCOPED_TRACE(field);
        // The cache accepts a value only for a declared field, so setting all of them and reading
        // back tells which ones the page declared.
        cache.set("", Url(kPageUrl), field, "v");
    }
    // The select outside the form is among the declared ones, though such a select is not filled;
    // the input outside is not declared.
    for (const char* field : {"outside", "t", "t2", "r", "s"}) EXPECT_EQ(learned(field), "v") << field;
    for (const char* field : {"p", "h", "c", "outside-input"}) EXPECT_EQ(learned(field), "(none)") << field;
}

TEST_F(FormFillerTest, LogsWhatItChangedButNoPassword) {
    test::CrunchLogFile log;
    const auto filter = form_filler("auto = true\r\nfield = pin:s3cret\r\n", true);
    // Declared first, since the value would otherwise be dropped. The pin needs neither step
    // because it comes from a static entry.
    cache.declare_field("", Url(kPageUrl), "q");
    cache.set("", Url(kPageUrl), "q", "shoes");
    EXPECT_EQ(show(*filter, "<form><input name=q><input type=password name=pin><input name=q value=x></form>"),
              "<form><input name=q value=\"shoes\"><input type=password name=pin value=\"s3cret\">"
              "<input name=q value=x></form>");
    const std::string text = log.text();
    EXPECT_NE(text.find("changed         = <input name=q>\r\nto              = <input name=q value=\"shoes\">\r\n"),
              std::string::npos)
        << text;
    // The page receives the real password, while the record shows "***" in its place. The record
    // is still written, so the log tells that the input was changed.
    EXPECT_NE(text.find("changed         = <input type=password name=pin>\r\n"
                        "to              = <input type=password name=pin value=\"***\">\r\n"),
              std::string::npos)
        << text;
    // Searches the whole log, not just the one record, so the password may not turn up in any
    // other line either.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("value=x"), std::string::npos) << "nothing changed, nothing logged";
}

}  // namespace
}  // namespace kelp
