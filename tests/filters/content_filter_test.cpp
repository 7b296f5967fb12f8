// The Content Filter: its settings lines and editor form; which instances each mode makes;
// block mode answering a request of a selected host at once and a page that classifies into
// a selected category once its start is read (with a block-list record for the directory);
// and pages in, pages out of the censor and highlight modes, whole, in small reads and cut
// at every byte, and in pieces that arrive one after the other with words cut between them.
#include "filters/content_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/categories/category_detect_body.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/chains/http_filter_chain.h"
#include "filtering/chains/raw_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/http/http_request.h"
#include "foundation/streams/memory_stream.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/pausing_stream.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

using test::FakeRequestContext;

// Gambling: normal and strong words, one weak, one prefix; its four strong words of the page
// reach its minimum score. News is another category the page words belong to.
const char* const kCategories =
    "category = Gambling\r\nmin_score = 5\r\nwords = casino! poker roulette! jackpot! blackjack! wager~ gambl*\r\n"
    "category = News\r\nwords = headline casino!\r\n";
// Four of the five words marked with ! stand here once each; poker is left out. casino is on the
// News list as well, but the tests below expect the page to classify as Gambling.
const std::string kGamblingPage =
    "<html><head><title>Tables</title></head><body><p>casino roulette jackpot blackjack</p>"
    "</body></html>\n";

// A transaction of an HTML page.
struct HtmlPage : FakeRequestContext {
    explicit HtmlPage(std::string_view url = "http://www.example.com/dir/page.html") : FakeRequestContext(url) {
        response_kind = content_type::text_html;
    }
};

// Nothing is added to the given lines, so a test that needs the filter in scope has to bring its
// own include line.
ContentFilter loaded(const std::string& lines) {
    ContentFilter filter;
    test::load_section_text(filter, lines);
    return filter;
}

// The filter of the mode for the Gambling category, in scope everywhere.
ContentFilter gambling(const std::string& mode, const std::string& more = "") {
    // The extra lines come last, so a repeated setting replaces the one given here: the highlight
    // test passes another name and expects it in its table.
    return loaded("name = Words\r\nenabled = true\r\ninclude = *\r\ncategory = Gambling\r\nmode = " + mode +
                  "\r\n" + more);
}

// The process-wide category database holds the test's categories while a test runs.
class ContentFilterTest : public ::testing::Test {
protected:
    // A load replaces what the database held before, which is why loading an empty text in the
    // destructor leaves no categories to the next test.
    ContentFilterTest() { load_categories(kCategories); }
    ~ContentFilterTest() override { load_categories(""); }
    // Static, so that the captureless lambda in the form test can load categories of its own.
    static void load_categories(const std::string& text) {
        MemoryStream file(text);
        category_database().load(file);
    }

};

TEST_F(ContentFilterTest, SettingsLinesAreReadAndWrittenBack) {
    const ContentFilter filter = loaded("name = Words\r\ncategory = Adult\r\ncategories = news\r\n"
                                        "category = adult\r\ncategory =\r\naction = redirect:http://x/why.html\r\n"
                                        "mode = Highlight \r\n");
    // Four lines leave two entries: names are kept in lower case, so Adult and adult are one, the
    // key categories works like category, and an empty value adds nothing.
    EXPECT_EQ(filter.categories(), (std::set<std::string>{"adult", "news"}));
    EXPECT_EQ(filter.mode(), ContentMode::highlight);
    EXPECT_EQ(filter.action(), BlockAction(BlockKind::redirect, "http://x/why.html"));
    const std::string written = test::written_settings(filter);
    // This pins the order of the lines as well as their text. The categories come out sorted, as
    // they are kept in a std::set.
    EXPECT_TRUE(written.ends_with("mode = highlight\r\naction = redirect:http://x/why.html\r\n"
                                  "category = adult\r\ncategory = news\r\n"))
        << written;
    // The target is written as part of the action line, so it has no line of its own.
    EXPECT_EQ(written.find("redirect_to"), std::string::npos);
    // Read back, the lines give the same filter.
    const ContentFilter again = loaded(written);
    EXPECT_EQ(again.categories(), filter.categories());
    EXPECT_EQ(again.mode(), filter.mode());
    EXPECT_EQ(again.action(), filter.action());

    // Each line is read into a fresh filter. A dictionary line is turned into a category by how
    // its value starts: Adult-Words gives adult, HATE speech gives hate, and other gives none. A
    // mode that is unknown or empty falls back to block. The key categoryX counts as category,
    // because the form sends its boxes as category0, category1 and so on.
    struct Case {
        const char* line;
        std::set<std::string> categories;
        ContentMode mode;
    } cases[] = {
        {"dictionary = Adult-Words", {"adult"}, ContentMode::block},
        {"dictionary = HATE speech", {"hate"}, ContentMode::block},
        {"dictionary = other", {}, ContentMode::block},
        {"mode = censor", {}, ContentMode::censor},
        {"mode = strict", {}, ContentMode::block},
        {"mode = ", {}, ContentMode::block},
        {"categoryX = Sports", {"sports"}, ContentMode::block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ContentFilter one = loaded(std::string(c.line) + "\r\n");
        EXPECT_EQ(one.categories(), c.categories);
        EXPECT_EQ(one.mode(), c.mode);
        // Every one of these lines is handled, so it counts in the checksum.
        EXPECT_NE(one.checksum(), 0u);
    }
    // An unknown key is refused with false, unlike the lines above, which are taken even where
    // their value selects nothing.
    EXPECT_FALSE(ContentFilter().set("word", "casino"));
    // The categories alone change the checksum.
    EXPECT_NE(loaded("name = W\r\ncategory = adult\r\n").checksum(),
              loaded("name = W\r\ncategory = news\r\n").checksum());
}

TEST_F(ContentFilterTest, TheFormShowsTheCategoriesTheModeAndTheAction) {
    // An action without a target and a mode other than the default, so the checked radio buttons
    // below can't come from a default filter.
    const ContentFilter filter = gambling("censor", "action = redirect\r\n");
    const std::string form = filter.settings_form();
    const std::size_t categories = form.find("Categories:<br>\r\n<table border=0><tr valign=\"top\"><td>\r\n");
    ASSERT_NE(categories, std::string::npos) << form;
    // The comparison also fails when the enabled box is missing, since find then gives npos, the
    // largest size_t.
    EXPECT_GT(categories, form.find("name=\"enabled\""));
    EXPECT_NE(form.find("<input name=\"category0\" id=\"category0_"), std::string::npos) << form;
    // The box carries the name as the database spells it, Gambling, while the filter keeps
    // gambling; the two have to be matched without regard to case for the box to be ticked.
    EXPECT_NE(form.find("type=\"checkbox\" value=\"Gambling\" checked>"), std::string::npos) << form;
    EXPECT_NE(form.find("type=\"checkbox\" value=\"News\">"), std::string::npos);
    const std::size_t mode = form.find("<br>\r\n<label for=\"mode\">Mode:</label> <br>\r\n");
    ASSERT_NE(mode, std::string::npos) << form;
    EXPECT_GT(mode, categories);
    EXPECT_NE(form.find("type=\"radio\" value=\"censor\" checked>"), std::string::npos) << form;
    EXPECT_NE(form.find(">Highlight</label> <br><br>\r\n"), std::string::npos) << form;
    EXPECT_NE(form.find("type=\"radio\" value=\"redirect\" checked>"), std::string::npos);
    EXPECT_GT(form.find("Block mode"), mode);

    // Ticked boxes come back named by their number, with the category's name as their value.
    FilterManager manager;
    manager.add_type(ContentFilter::kTypeName, ContentFilter::create);
    // Held to the end of the test, so that adding the filter, applying the form and reading
    // through the pointer from find_filter all happen under the manager's lock.
    ScopedLock hold(manager.lock());
    ASSERT_NE(manager.add_filter(ContentFilter::kTypeName, "Words"), nullptr);
    ParameterList fields;
    fields.set("name", "Words");
    // The boxes are numbered from 0 in database order: Gambling is category0 and News category1.
    // The filter goes by the value, not by the number.
    fields.set("category1", "News");
    fields.set("mode", "highlight");
    fields.set("action", "redirect");
    fields.set("redirect_to", "http://x/why.html");
    ASSERT_TRUE(manager.apply_form(fields));
    const auto* edited = dynamic_cast<const ContentFilter*>(manager.find_filter("Words"));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->categories(), std::set<std::string>{"news"}) << "the unticked box is not sent";
    EXPECT_EQ(edited->mode(), ContentMode::highlight);
    EXPECT_EQ(edited->action(), BlockAction(BlockKind::redirect, "http://x/why.html"));

    // Six or more categories stand in columns of a third of them each, fewer in one.
    const auto columns = [](int count) {
        std::string file;
        for (int i = 0; i < count; ++i) file += "category = C" + std::to_string(i) + "\r\n";
        load_categories(file);
        // The boxes come from the process-wide database and not from the filter, so a default
        // filter shows all that were just loaded.
        const std::string table = ContentFilter().category_checkboxes();
        // One column is open from the start, hence a vector with a single 0. Each cell break opens
        // the next column, and each input tag counts for the last one opened.
        std::vector<int> boxes{0};
        for (std::size_t at = 0; at < table.size(); ++at) {
            if (table.compare(at, 6, "<input") == 0) ++boxes.back();
            if (table.compare(at, 9, "</td><td>") == 0) boxes.push_back(0);
        }
        std::string text;
        for (int n : boxes) text += std::to_string(n) + " ";
        return text;
    };
    // A third of seven is 2 in whole numbers, so a new column starts after the second, fourth and
    // sixth box, and the seventh stands alone in a fourth.
    EXPECT_EQ(columns(7), "2 2 2 1 ");
    // A third of six is 2 as well. The break after the sixth box still comes, which leaves a
    // fourth column with nothing in it.
    EXPECT_EQ(columns(6), "2 2 2 0 ");
    EXPECT_EQ(columns(5), "5 ");
}

TEST_F(ContentFilterTest, EachModeMakesItsOwnInstances) {
    HtmlPage page;
    // Spelled in capitals to show that the category of the host is compared without regard to
    // case.
    page.set_content_category("GAMBLING");
    FakeRequestContext image("http://www.example.com/a.gif");
    image.response_kind = content_type::gif;
    // The image's category is a selected one, so when it gets no HTML instance below, the reason
    // is its content type.
    image.set_content_category("Gambling");
    HtmlPage news;
    news.set_content_category("News");

    const ContentFilter block = gambling("block");
    EXPECT_NE(block.create_request_instance(page), nullptr);
    EXPECT_EQ(block.create_request_instance(news), nullptr) << "not a selected category";
    HtmlPage unknown;
    EXPECT_EQ(block.create_request_instance(unknown), nullptr) << "no category yet";
    // The request stage knows just the category of the host. The raw instance is made even for a
    // host of another category, because the detection stage may find a selected one in the body.
    EXPECT_NE(block.create_raw_instance(news), nullptr) << "the body may still classify";
    EXPECT_EQ(block.create_html_instance(page), nullptr);
    EXPECT_EQ(loaded("include = *\r\n").create_raw_instance(page), nullptr) << "no category selected";

    for (const char* mode : {"censor", "highlight"}) {
        SCOPED_TRACE(mode);
        // The page's host is in the selected category, yet these modes don't block it: they leave
        // the request and raw stages alone and work on the tokens of the page.
        const ContentFilter marking = gambling(mode);
        EXPECT_EQ(marking.create_request_instance(page), nullptr);
        EXPECT_EQ(marking.create_raw_instance(page), nullptr);
        EXPECT_NE(marking.create_html_instance(page), nullptr);
        EXPECT_EQ(marking.create_html_instance(image), nullptr);
    }
    // Out of scope nothing is made.
    const ContentFilter elsewhere =
        loaded("enabled = true\r\ninclude = other.example\r\ncategory = gambling\r\n");
    // The page carries the selected category, so the scope alone accounts for the null instances
    // here.
    EXPECT_EQ(elsewhere.create_request_instance(page), nullptr);
    EXPECT_EQ(elsewhere.create_raw_instance(page), nullptr);
    EXPECT_EQ(loaded("include = other.example\r\ncategory = gambling\r\nmode = censor\r\n").create_html_instance(page),
              nullptr);
}

TEST_F(ContentFilterTest, BlockModeAnswersARequestOfASelectedHostAtOnce) {
    test::RecordingBlockList blocks;
    // A plain redirect goes to the null object that fits the URL: page.html gives null.html and
    // a.gif gives null.gif. A target named in the action is used as it stands.
    struct Case {
        const char* action;
        const char* url;
        ChainAction outcome;
        const char* redirect;
    } cases[] = {
        {"disconnect", "http://casino.example/dir/page.html", ChainAction::blocked, ""},
        {"redirect", "http://casino.example/dir/page.html", ChainAction::redirected, "null.html"},
        {"redirect", "http://casino.example/dir/a.gif", ChainAction::redirected, "null.gif"},
        {"redirect:http://x/why.html", "http://casino.example/", ChainAction::redirected, "http://x/why.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.url);
        FakeRequestContext context(c.url);
        context.set_content_category("Gambling");
        HttpRequest request;
        request.url() = Url(c.url);
        HttpRequestFilterChain chain;
        // The filter is a temporary that ends with this statement, while its instance is run by
        // the next one. An instance therefore may not lean on the filter object that made it.
        chain.append(gambling("block", "action = " + std::string(c.action) + "\r\n").create_request_instance(context));
        chain.process(request);
        EXPECT_EQ(chain.action(), c.outcome);
        EXPECT_EQ(chain.redirect_url(), c.redirect);
    }
    // One record for each case: a redirect is entered in the block list just like a disconnect.
    ASSERT_EQ(blocks.entries().size(), 4u);
    EXPECT_EQ(blocks.entries()[0].record.filter_name, "Words");
    EXPECT_TRUE(blocks.entries()[0].record.exact_path) << "a request block holds for its path";
}

// A body through the raw chain as the relay builds it: the detection stage first, on a
// database of its own, then the filter's raw instance.
class ContentRawTest : public ContentFilterTest {
protected:
    ContentRawTest() : database(&cache) {
        MemoryStream file{std::string(kCategories)};
        // The same text goes into two databases: the base class fills the process-wide one, and
        // this one serves the detection stage.
        database.load(file);
    }
    // The chain keeps a pointer to the input, so the stream has to outlive the chain that is
    // returned.
    std::unique_ptr<RawFilterChain> chain_over(Stream& input, const ContentFilter& filter) {
        auto chain = std::make_unique<RawFilterChain>();
        chain->set_input(&input);
        // The two stages share the context: detection notes the category there and the filter's
        // instance looks it up. With the order reversed, the filter would judge before there is a
        // category.
        chain->append(std::make_unique<CategoryDetectBodyInstance>(context, &database));
        chain->append(filter.create_raw_instance(context));
        return chain;
    }

    // Declared before the database, which takes its address: members are built in this order and
    // destroyed in the reverse one, so the cache is there as long as the database is.
    CategoryCache cache;
    CategoryDatabase database;
    HtmlPage context{"http://pages.example/dir/page.html"};
    test::RecordingBlockList blocks;
};

TEST_F(ContentRawTest, APageThatClassifiesIntoASelectedCategoryIsBlockedForItsDirectory) {
    // The long page goes on for 20000 spaces and a paragraph after the words, so blocking must
    // also hold for a body that is far from over when its words have been seen.
    const std::string long_page = kGamblingPage + std::string(20000, ' ') + "<p>more</p>";
    for (const std::string& page : {kGamblingPage, long_page}) {
        blocks.clear();
        // Detection left its result in the shared context on the pass before. Without this reset
        // the second page would start out as Gambling and prove nothing about its own words.
        context.set_content_category("");
        test::PatternedReadStream input(page, {1000});
        const auto chain = chain_over(input, gambling("block"));
        EXPECT_EQ(test::body_through(*chain), "");
        EXPECT_EQ(chain->action(), ChainAction::blocked);
        ASSERT_EQ(blocks.entries().size(), 1u);
        EXPECT_EQ(blocks.entries()[0].record.filter_name, "Words");
        // Not exact, unlike the block at the request stage: the record for /dir/page.html also
        // covers /dir/other.html, but not /else/page.html.
        EXPECT_FALSE(blocks.entries()[0].record.exact_path);
        BlockRecord found;
        EXPECT_TRUE(blocks.lookup(Url("http://pages.example/dir/other.html"), "", found));
        EXPECT_FALSE(blocks.lookup(Url("http://pages.example/else/page.html"), "", found));
    }

    // Redirected to the page's null object, which the relay sends in place of the page; a
    // page of another category passes byte for byte.
    context.set_content_category("");
    test::PatternedReadStream redirected(kGamblingPage);
    const auto redirecting = chain_over(redirected, gambling("block", "action = redirect\r\n"));
    // The start alone settles the outcome. The redirect is known before a byte is read from the
    // output, while another answer can still be sent.
    redirecting->start();
    EXPECT_EQ(redirecting->action(), ChainAction::redirected);
    EXPECT_EQ(redirecting->redirect_url(), "null.html");

    context.set_content_category("");
    test::PatternedReadStream innocent(kGamblingPage);
    // Without a mode line the filter is in block mode, so its raw instance does stand in the
    // chain. casino is a News word too, but the page counts as Gambling, which isn't selected
    // here.
    const auto passing = chain_over(innocent, loaded("include = *\r\ncategory = news\r\n"));
    EXPECT_EQ(test::body_through(*passing), kGamblingPage);
    EXPECT_EQ(passing->action(), ChainAction::none);
    // A raw instance that finds nothing to block doesn't count as one that alters the body.
    EXPECT_FALSE(passing->changes_body());
}

TEST_F(ContentRawTest, APageThatComesInPiecesIsNotHeldBack) {
    const std::string head = "<html><body><p>Nothing to see yet</p>\n";
    // The second piece stays back until arrive is called; the first has no word of either
    // category.
    test::PausingStream input({head, kGamblingPage});
    const auto chain = chain_over(input, gambling("block"));
    chain->start();
    EXPECT_FALSE(input.waited()) << "the start waits for nothing that has not come";
    char buffer[8192];
    // One read gives the whole first piece and no more, so no part of it is kept back until more
    // of the page comes.
    ASSERT_EQ(chain->output().read(buffer, sizeof buffer), head.size());
    input.arrive();
    std::string rest;
    for (std::size_t got; (got = chain->output().read(buffer, sizeof buffer)) > 0;) rest.append(buffer, got);
    // The four words that block the page in the test before come too late here: they are in the
    // second piece, and the verdict fell on the first.
    EXPECT_EQ(rest, kGamblingPage) << "judged on the start, which the detection stage classified";
    EXPECT_EQ(chain->action(), ChainAction::none);
}

struct PageCase {
    const char* name;
    std::string page;
    std::string expected;
};

// Taken from the class, so the expected pages follow when its markup changes.
const std::string kSpan = std::string(ContentHtmlInstance::kSpanStart);
const std::string kEnd = std::string(ContentHtmlInstance::kSpanEnd);

std::string marked(const std::string& word) { return kSpan + word + kEnd; }

TEST_F(ContentFilterTest, CensorModeOverwritesTheWordsAfterTheBodyHasBegun) {
    // Each letter becomes one star and the rest stays, so a page keeps its length: GAMBLING, found
    // through gambl*, gives eight stars and casinos, a form of casino, gives seven. A hyphen
    // belongs to the word, which is why poker-night stays, while the semicolon of &amp; ends the
    // entity and lets poker begin a new word. Script text after the body tag is censored too.
    const PageCase cases[] = {
        {"body text", "<body><p>Play casino tonight</p>", "<body><p>Play ****** tonight</p>"},
        {"title before the body", "<html><head><title>casino</title></head><body>Casino!</body>",
         "<html><head><title>casino</title></head><body>******!</body>"},
        {"script after the body", "<body><script>var casino = \"poker\";</script>",
         "<body><script>var ****** = \"*****\";</script>"},
        {"textarea and title inside", "<body><textarea>poker</textarea><title>jackpot</title>",
         "<body><textarea>*****</textarea><title>*******</title>"},
        {"no body", "<html><p>casino poker</p></html>", "<html><p>casino poker</p></html>"},
        {"weak words stay", "<body>wager on the casino", "<body>wager on the ******"},
        {"prefix word, word forms, case", "<body>GAMBLING casinos", "<body>******** *******"},
        {"entity and tag names skip", "<body>&casino; &amp;poker <casino", "<body>&casino; &amp;***** <casino"},
        {"words inside words stay", "<body>pokerface xcasino poker-night", "<body>pokerface xcasino poker-night"},
        {"comments and attributes stay", "<body><!-- casino --><a title=\"poker\">jackpot</a>",
         "<body><!-- casino --><a title=\"poker\">*******</a>"},
        {"other categories stay", "<body>headline casino", "<body>headline ******"},
        {"utf-8 around", "<body>\xc3\xa9 casino \xc3\xa9", "<body>\xc3\xa9 ****** \xc3\xa9"},
    };
    const ContentFilter filter = gambling("censor");
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlPage context;
        // The expected page has to come out however the input is divided, so a cut inside casino,
        // or inside &amp;, may not change the result.
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected));
    }
    // A category that the file does not define never matches.
    HtmlPage context;
    const ContentFilter undefined = loaded("include = *\r\ncategory = sports\r\nmode = censor\r\n");
    EXPECT_EQ(test::page_through(undefined, context, "<body>casino"), "<body>casino");
}

TEST_F(ContentFilterTest, HighlightModeMarksTheWordsAndCountsThemAtTheEnd) {
    // The name holds characters that mean something in HTML, so the table heading has to show them
    // escaped.
    const ContentFilter filter = gambling("highlight", "name = <Words & more>\r\n");
    const auto table = [](const std::vector<std::pair<std::string, int>>& rows) {
        std::string text =
            "\r\n<br><hr>\r\n<center>\r\n<table summary=\"Word counts\" style=\"{border-style:none;color:black;"
            "background-color:#F8F8F8;font-family:arial;font-style:normal;font-weight:normal;font-size:9pt;}\">"
            "\r\n<tr><th align=\"center\" colspan=2 bgcolor=#F0F0F0>Filter &ldquo;&lt;Words &amp; more&gt;"
            "&rdquo; summary</th></tr>\r\n";
        // The rows name the word as the category lists it, without its ! mark, and not as the page
        // spells it: Poker counts under poker, and gambling and gambler make 2 under gambl*.
        for (const auto& [word, count] : rows)
            text += "<tr><td align=\"left\" width=110><font color=\"black\">" + word +
                    "</font></td><td align=\"right\" width=30><font color=\"black\">" + std::to_string(count) +
                    "</font></td></tr>\r\n";
        return text + "</table>\r\n</center><br><br>\r\n\r\n";
    };
    // Unlike censor mode, this one leaves script text alone and doesn't count it: markup inside a
    // script would break it. The table follows the last token, even after the closing html tag,
    // and is left out when nothing was marked.
    const PageCase cases[] = {
        {"text marked, script not",
         "<html><head><title>casino</title></head><body><p>casino, Poker and casino</p>"
         "<script>casino</script></body></html>",
         "<html><head><title>casino</title></head><body><p>" + marked("casino") + ", " + marked("Poker") +
             " and " + marked("casino") + "</p><script>casino</script></body></html>" +
             table({{"casino", 2}, {"poker", 1}})},
        {"prefix words counted as such", "<body>gambling, gambler", "<body>" + marked("gambling") + ", " +
                                                                         marked("gambler") + table({{"gambl*", 2}})},
        {"weak words neither marked nor counted", "<body>wager casino",
         "<body>wager " + marked("casino") + table({{"casino", 1}})},
        {"no word, no table", "<body>wager on nothing</body>", "<body>wager on nothing</body>"},
        {"no body", "<p>casino</p>", "<p>casino</p>"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlPage context;
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected));
    }
}

// The lexer hands on text as far as it has come when the server pauses, so a word may be cut
// between two texts: it waits for the rest, and what comes before it goes on at once.
TEST_F(ContentFilterTest, AWordCutBetweenPiecesWaitsForItsRestAndNothingElseWaits) {
    for (const char* mode : {"censor", "highlight"}) {
        SCOPED_TRACE(mode);
        const ContentFilter filter = gambling(mode);
        HtmlPage context;
        // One character more than the filter will hold back while it waits for the end of a word.
        const std::string long_word(ContentHtmlInstance::max_held_word + 1, 'x');
        test::PausingStream page({"<body><p>Play ca", "sino and &am", "p;poker now ", long_word, "casino</p>"});
        HtmlLexer lexer(page);
        HtmlFilterChain chain;
        chain.append(filter.create_html_instance(context));
        chain.set_source(lexer);
        std::string out;
        // Every token that has come through, up to where the lexer would wait.
        const auto take = [&](int tokens) {
            // A call may succeed and leave the token null. That uses up one of the calls but adds
            // nothing to the output.
            HtmlTokenPtr token;
            while (tokens-- > 0 && chain.get_token(token))
                if (token) out += token->to_string();
        };
        // Compared as a std::string, since == on two char pointers would compare addresses.
        const bool censor = std::string(mode) == "censor";
        // The body tag, the p tag and the text. Of "Play ca" the first five characters go out, and
        // "ca" is held as it may be the start of a word.
        take(3);
        EXPECT_EQ(out, "<body><p>Play ");
        page.arrive();
        take(1);
        // With "sino" the held word is complete and is treated as casino. The unfinished entity
        // "&am" now stays behind in its turn.
        EXPECT_EQ(out, "<body><p>Play " + (censor ? std::string("****** and ") : marked("casino") + " and "));
        page.arrive();
        take(1);
        // The entity is complete, so poker is seen as a word of its own. The piece ends in a
        // space, which leaves nothing to hold.
        EXPECT_TRUE(out.ends_with(censor ? " and &amp;***** now " : " and &amp;" + marked("poker") + " now ")) << out;
        page.arrive();
        take(1);
        EXPECT_TRUE(out.ends_with(long_word)) << "a word past the budget is not held";
        // Up to here no step has asked the stream for more than had arrived.
        EXPECT_FALSE(page.waited());
        page.arrive();
        // More calls than there are tokens left; the loop ends when the chain reports the end.
        take(100);
        EXPECT_TRUE(out.starts_with("<body><p>Play ")) << out;
        // The last piece begins with casino, but it continues the row of x's and so isn't a word
        // by itself. The filter has to remember that it let go of an unfinished word.
        EXPECT_NE(out.find(long_word + "casino</p>"), std::string::npos) << "the long word goes on unmarked to its end";
    }
}

}  // namespace
}  // namespace kelp
