// The Cookie Filter: its settings, the Cookie and Set-Cookie headers in both modes, the
// script rewriter in both modes, scripts in pages (cut anywhere by the reads), script files
// as they come from the origin and the bound on what is held of them, and the one Cookie
// Filter that acts in a transaction.
#include "filters/cookie_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filtering/manager/filter_chain_factory.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/scratch_directory.h"
#include "support/trickle_stream.h"

namespace kelp {
namespace {

// Script tests compare the whole rewritten text, so the inserted wording is fixed in three
// constants carrying the name Cookies, which cookie_filter() gives its filters. Short scripts go
// straight to a CookieScriptRewriter through rewritten(). Script files go through
// script_through(), where a PiecesStream feeds the filter's raw instance and notes how much output
// had come by each pause. Header tests run one instance over a request or response, then look at
// its headers and at the crunch log. The last test works on the shared FilterManager instead,
// loaded from a settings file.
constexpr const char* kDeletedRead = "/* Cookies deleted \"document.cookie\" */ (\"\")";
// An assignment needs something that can be assigned to, so the write goes to another property of
// document and the script still runs. The read above becomes an empty string in parentheses, which
// keeps a following .length or == valid.
constexpr const char* kDeletedWrite = "/* Cookies deleted \"document.cookie\" */ document.kelp_null_cookie";
// This begins with the closing parenthesis of a pair: the rewriter puts the opening one before the
// assigned value, and the expected texts below spell that one out. The replace() then takes the
// expires attribute out when the script runs, since the value is not known earlier.
constexpr const char* kSessionWrap = ").replace(/[Ee]xpires=[^;]*;?/, \"\") /* Cookies inserted replace() */";

// The extra lines follow the action line, and each has to bring its own line end. Logging is on
// because the header tests read the log, and include = * lets the filter act on the example
// addresses unless extra excludes them.
std::unique_ptr<CookieFilter> cookie_filter(const std::string& action = "delete", const std::string& extra = "") {
    auto filter = std::make_unique<CookieFilter>();
    test::load_section_text(*filter, "name = Cookies\r\nenabled = true\r\nlogging = true\r\ninclude = *\r\naction = " +
                                         action + "\r\n" + extra);
    return filter;
}

// The result of rewrite() is dropped on purpose: some cases have nothing to change, and text()
// must then give back the script as it came.
std::string rewritten(CookieMode mode, const std::string& script) {
    CookieScriptRewriter rewriter(mode, "Cookies");
    rewriter.rewrite(script);
    return rewriter.text();
}

TEST(CookieFilter, ActionSettingAndSettingsLines) {
    // Case does not matter and Remove is another word for delete. An unknown word such as keep, or
    // an empty value, falls back to remove, the mode reset() also restores.
    struct Case {
        const char* action;
        CookieMode mode;
    } cases[] = {{"delete", CookieMode::remove}, {"Remove", CookieMode::remove}, {"SESSION", CookieMode::session},
                 {"keep", CookieMode::remove},   {"", CookieMode::remove}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(cookie_filter(c.action)->mode(), c.mode);
    }
    const auto session = cookie_filter("session");
    EXPECT_TRUE(test::written_settings(*session).ends_with("action = session\r\n"));
    EXPECT_EQ(session->clone()->type_name(), "Cookie Filter");
    // The clone is a temporary that lives until the end of the statement, long enough to ask its
    // mode. It must carry the session mode over, not start at the default.
    EXPECT_EQ(static_cast<CookieFilter&>(*session->clone()).mode(), CookieMode::session);
    session->reset();
    EXPECT_EQ(session->mode(), CookieMode::remove);
    // unique() does not depend on the settings: it holds after a reset and for a filter that never
    // loaded any. It goes with the rule that one Cookie Filter acts in a transaction.
    EXPECT_TRUE(session->unique());
    EXPECT_TRUE(CookieFilter().unique());

    const std::string form = cookie_filter("session")->settings_form();
    const std::size_t mode_at = form.find("Cookie block mode:<br>\r\n");
    ASSERT_NE(mode_at, std::string::npos) << form;
    const std::size_t session_at = form.find("Session (cookies deleted when all browser windows are closed)");
    const std::size_t delete_at = form.find(">Delete<");
    EXPECT_LT(mode_at, session_at);
    // A session label that is not found gives npos, the greatest value of its type, so this
    // comparison fails for it as well as for a wrong order.
    EXPECT_LT(session_at, delete_at);
    EXPECT_NE(form.find("value=\"session\" checked"), std::string::npos) << form;
    EXPECT_EQ(form.find("value=\"delete\" checked"), std::string::npos) << form;
}

TEST(CookieFilter, DeleteModeTakesCookieHeadersOutOfRequestsAndLogsEachLine) {
    // One log serves both passes and is read after the loop. The deleted lines in it come from the
    // delete pass, as session mode leaves the request as it was.
    test::CrunchLogFile log;
    for (const char* action : {"delete", "session"}) {
        SCOPED_TRACE(action);
        const auto filter = cookie_filter(action);
        test::FakeRequestContext context("http://www.example.com/");
        HttpRequest request;
        request.add_header("Cookie", "a=1");
        request.add_header("Accept", "*/*");
        // The second Cookie joins the first although Accept came between them: find_header() then
        // gives one field with the values a=1 and b=2 in the order they were added.
        request.add_header("Cookie", "b=2");
        filter->create_request_instance(context)->process(request);
        const HeaderField* cookie = request.find_header("Cookie");
        if (std::string(action) == "delete") {
            EXPECT_EQ(cookie, nullptr);
        } else {
            ASSERT_NE(cookie, nullptr);
            EXPECT_EQ(cookie->values(), (std::vector<std::string>{"a=1", "b=2"}));
        }
        EXPECT_EQ(request.header("Accept"), "*/*");
    }
    const std::string text = log.text();
    const std::size_t first = text.find("deleted header  = Cookie: a=1\r\n");
    const std::size_t second = text.find("deleted header  = Cookie: b=2\r\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    // Both values have an entry of their own, in the order of the header, even though the field is
    // removed as a whole.
    EXPECT_LT(first, second);
}

TEST(CookieFilter, SetCookieHeadersInBothModes) {
    test::CrunchLogFile log;
    // The values cover a cookie without expires, one with a date to come, one already expired, one
    // with a date that cannot be read, one with spaces around the equals sign, and one whose own
    // name is expires.
    const std::vector<std::string> received = {
        "a=1; path=/",
        "b=2; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/",
        "c=3; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
        "d=4; path=/; expires=never",
        "e=5;expires = Fri, 01 Jan 2100 00:00:00 GMT",
        "expires=6; path=/",
    };
    // Only the attribute and its semicolon go, so the spaces on both sides stay: b=2 ends up with
    // two before path. The cookie dated 1970 is kept whole, because that date tells the browser to
    // delete it and without the date it would be set instead. In the last value expires is the
    // cookie's name, being the first pair, and stays.
    const std::vector<std::string> session = {
        "a=1; path=/", "b=2;  path=/", "c=3; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "d=4; path=/; ", "e=5;",
        "expires=6; path=/",
    };
    for (const char* action : {"delete", "session"}) {
        SCOPED_TRACE(action);
        test::FakeRequestContext context;
        HttpResponse response;
        response.add_header("Content-Type", "text/html");
        // The six values gather in one field, which is why three fields are expected below:
        // Content-Type, Set-Cookie and Server.
        for (const std::string& value : received) response.add_header("Set-Cookie", value);
        response.add_header("Server", "origin");
        cookie_filter(action)->create_response_instance(context)->process(response);
        const HeaderField* cookies = response.find_header("Set-Cookie");
        if (std::string(action) == "delete") {
            EXPECT_EQ(cookies, nullptr);
            continue;
        }
        ASSERT_NE(cookies, nullptr);
        EXPECT_EQ(cookies->values(), session);
        // The header keeps its place among the others.
        ASSERT_EQ(response.fields().size(), 3u);
        EXPECT_EQ(response.fields()[1]->name(), "Set-Cookie");
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("deleted header  = Set-Cookie: a=1; path=/\r\n"), std::string::npos) << text;
    // A changed header is logged as a pair of lines, the old value and then the new one. The text
    // looked for stops after b=2, as the exact new value is checked above.
    EXPECT_NE(text.find("changed         = Set-Cookie: b=2; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/\r\n"
                        "to              = Set-Cookie: b=2; "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("to              = Set-Cookie: a=1"), std::string::npos) << "unchanged, not logged";
}

TEST(CookieFilter, DeleteModeScripts) {
    // What follows document.cookie decides its replacement. A single equals sign makes it a write,
    // while == or anything else makes it a read, so in "document.cookie = document.cookie +
    // ';b=2'" the left one gets the write text and the right one the read text. Strings, comments
    // and longer names, window.document.cookie among them, are left alone.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"assignment", "document.cookie = 'a=1';", std::string(kDeletedWrite) + " = 'a=1';"},
        {"read", "var c = document.cookie;", "var c = " + std::string(kDeletedRead) + ";"},
        {"member", "n = document.cookie.length;", "n = " + std::string(kDeletedRead) + ".length;"},
        {"comparison", "if (document.cookie == '') x();", "if (" + std::string(kDeletedRead) + " == '') x();"},
        {"read at the end", "x = document.cookie", "x = " + std::string(kDeletedRead)},
        {"assignment of a read", "document.cookie = document.cookie + ';b=2'",
         std::string(kDeletedWrite) + " = " + kDeletedRead + " + ';b=2'"},
        // Without semicolons: a read on one line does not hide the assignment on the next.
        {"read, then an assignment", "a = document.cookie\ndocument.cookie = a",
         "a = " + std::string(kDeletedRead) + "\n" + kDeletedWrite + " = a"},
        {"in a string or a longer name", "s = 'document.cookie'; mydocument.cookie = 1; window.document.cookie = 2;",
         "s = 'document.cookie'; mydocument.cookie = 1; window.document.cookie = 2;"},
        {"no script of cookies", "alert(1) // document.cookie", "alert(1) // document.cookie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewritten(CookieMode::remove, c.in), c.out);
    }
}

TEST(CookieFilter, SessionModeScripts) {
    // The constant is copied into a std::string so that the literals in the table can be joined to
    // it with +.
    const std::string wrap = kSessionWrap;
    // The wrap has to close where the assigned expression ends: at a semicolon, a comma, a closing
    // brace, the end of the text, or a line end that does not follow an operator. So
    // "document.cookie = a, document.cookie = b;" gets two wraps, one before the comma and one
    // before the semicolon. With no value nothing is inserted, since empty parentheses before
    // .replace would not be valid script.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"one line", "document.cookie = 'id=' + v;", "document.cookie = ('id=' + v" + wrap + ";"},
        {"continued after +", "document.cookie = 'a=' + v +\n  '; expires=' + d\nnext()",
         "document.cookie = ('a=' + v +\n  '; expires=' + d" + wrap + "\nnext()"},
        {"value on the next line", "document.cookie =\n'a=1'\n", "document.cookie =\n('a=1'" + wrap + "\n"},
        {"to the end of the text", "document.cookie = c", "document.cookie = (c" + wrap},
        {"in a block", "if (x) { document.cookie = c }", "if (x) { document.cookie = (c" + wrap + " }"},
        {"two assignments", "document.cookie = a, document.cookie = b;",
         "document.cookie = (a" + wrap + ", document.cookie = (b" + wrap + ";"},
        {"reads stay", "var c = document.cookie; if (document.cookie == c) f();",
         "var c = document.cookie; if (document.cookie == c) f();"},
        {"nothing assigned", "document.cookie = ;", "document.cookie = ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewritten(CookieMode::session, c.in), c.out);
    }
}

TEST(CookieFilter, ACommentMarkerInTheFilterNameDoesNotEndTheInsertedComment) {
    CookieScriptRewriter rewriter(CookieMode::remove, "a */ alert(1) /*");
    ASSERT_TRUE(rewriter.rewrite("x = document.cookie;"));
    EXPECT_EQ(rewriter.text(), "x = /* a * / alert(1) /* deleted \"document.cookie\" */ (\"\");");
}

TEST(CookieFilter, ScriptsInPagesAtEveryCut) {
    const auto remove = cookie_filter("delete");
    const auto session = cookie_filter("session");
    test::FakeRequestContext context;
    // The second script tag closes itself, so the text after it belongs to the page and its
    // document.cookie must stay. The last script has no semicolon, so in session mode its value
    // ends at the line end.
    const std::string page =
        "<html><head><script type=\"text/javascript\">document.cookie = 'a=1'; var c = document.cookie;</script>"
        "<script src=\"x.js\"/></head>\n<body><p>document.cookie = 'text';</p>"
        "<script>\nif (x) document.cookie = 'b=' + c\n</script></body></html>";
    const std::string removed =
        "<html><head><script type=\"text/javascript\">" + std::string(kDeletedWrite) + " = 'a=1'; var c = " +
        kDeletedRead +
        ";</script>"
        "<script src=\"x.js\"/></head>\n<body><p>document.cookie = 'text';</p>"
        "<script>\nif (x) " +
        kDeletedWrite + " = 'b=' + c\n</script></body></html>";
    const std::string sessions =
        "<html><head><script type=\"text/javascript\">document.cookie = ('a=1'" + std::string(kSessionWrap) +
        "; var c = document.cookie;</script>"
        "<script src=\"x.js\"/></head>\n<body><p>document.cookie = 'text';</p>"
        "<script>\nif (x) document.cookie = ('b=' + c" +
        kSessionWrap + "\n</script></body></html>";
    // A cut can fall inside a tag, inside document.cookie or between the name and its equals sign.
    // The result must equal that of the uncut page, so the filter has to keep its state from one
    // read to the next.
    EXPECT_TRUE(test::same_at_every_cut(*remove, context, page, removed));
    EXPECT_TRUE(test::same_at_every_cut(*session, context, page, sessions));
    // A stray end tag does not make the page's text a script.
    const std::string stray = "</script><p>document.cookie = 1</p><script>document.cookie</script>";
    EXPECT_TRUE(test::same_at_every_cut(*remove, context, stray,
                                        "</script><p>document.cookie = 1</p><script>" + std::string(kDeletedRead) +
                                            "</script>"));
}

TEST(CookieFilter, RawInstanceOnlyForScriptFilesOfPagesInScope) {
    const auto filter = cookie_filter("delete", "exclude = www.excluded.test\r\n");
    // A script is known by a .js path or a JavaScript Content-Type, in either case of letters and
    // with parameters allowed; application/json is neither. When there is a referrer its address
    // is held against the scope, otherwise the script's own is, which is why the excluded host's
    // app.js passes in one row and not in the last.
    struct Case {
        const char* url;
        const char* type;
        const char* referrer;
        bool made;
    } cases[] = {
        {"http://www.example.com/app.js", "", "http://www.example.com/", true},
        {"http://www.example.com/APP.JS", "", "", true},
        {"http://www.example.com/app", "application/javascript; charset=utf-8", "http://www.example.com/", true},
        {"http://www.example.com/app", "text/x-javascript", "", true},
        {"http://www.example.com/app.json", "application/json", "http://www.example.com/", false},
        {"http://www.example.com/page.html", "text/html", "http://www.example.com/", false},
        // The script of a page out of scope is judged by the page.
        {"http://www.example.com/app.js", "", "http://www.excluded.test/page.html", false},
        {"http://www.excluded.test/app.js", "", "http://www.example.com/", true},
        {"http://www.excluded.test/app.js", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + c.type + " " + c.referrer);
        test::FakeRequestContext context(c.url);
        context.response_type = c.type;
        context.referrer = Url(c.referrer);
        const auto instance = filter->create_raw_instance(context);
        EXPECT_EQ(instance != nullptr, c.made);
        if (instance) {
            // The instance rewrites scripts to another length, so it must say that it changes the
            // body. The check sits behind the test for null, as several rows expect no instance.
            EXPECT_TRUE(instance->changes_body());
        }
    }
}

// A script that comes in pieces. A read at a piece that has not come yet waits for it: the
// stream notes how much of the script its reader had handed on by then, and the piece comes.
class PiecesStream : public Stream {
public:
    // The second argument is kept by reference, so it must be the very string the reader appends
    // to and must outlive the stream. A copy would stay empty and every wait would be noted as 0.
    PiecesStream(std::vector<std::string> pieces, const std::string& handed_on)
        : pieces_(std::move(pieces)), handed_on_(handed_on) {}

    // One read never crosses from one piece into the next. With the pieces "ab" and "cd" and room
    // for ten bytes, the first read gives "ab", the second notes a wait and gives "cd", and the
    // third gives 0 for the end.
    std::size_t read(void* buffer, std::size_t n) override {
        while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
            // Running out of the last piece is the end and not a wait, so n pieces give at most n
            // - 1 entries.
            if (piece_ + 1 < pieces_.size()) waits.push_back(handed_on_.size());
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == pieces_.size()) return 0;
        const std::size_t count = std::min(n, pieces_[piece_].size() - offset_);
        std::memcpy(buffer, pieces_[piece_].data() + offset_, count);
        offset_ += count;
        return count;
    }
    bool readable_now() override {
        // False just when the current piece is used up and another is still to come, which is
        // where read() would note a wait. At the end it is true, because a read there returns 0 at
        // once.
        return piece_ >= pieces_.size() || offset_ < pieces_[piece_].size() || piece_ + 1 == pieces_.size();
    }

    // How much had been handed on at each wait.
    std::vector<std::size_t> waits;

private:
    std::vector<std::string> pieces_;
    const std::string& handed_on_;
    // The piece being read and the place in it; read() moves to the next piece only when asked
    // again, so that the wait is noted at that moment.
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
};

// A script file through the filter's raw instance, as it comes in the pieces; each wait's
// count of what had been handed on by then goes to waits.
std::string script_through(const Filter& filter, std::vector<std::string> pieces,
                           std::vector<std::size_t>* waits = nullptr) {
    test::FakeRequestContext context("http://www.example.com/app.js");
    // The .js address makes the filter give an instance. The filter passed in must have this
    // address in its scope, as the pointer is used without a test.
    const auto instance = filter.create_raw_instance(context);
    // Declared before the stream that refers to it, and filled by the loop below after each read,
    // so its size during a read is what had been handed on before it.
    std::string out;
    PiecesStream body(std::move(pieces), out);
    instance->set_input(&body);
    char buffer[1000];
    for (std::size_t got; (got = instance->read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    // The whole list is replaced, so a caller may use the same vector for several scripts.
    if (waits) *waits = body.waits;
    return out;
}

TEST(CookieFilter, ScriptFilesAreRewrittenWhateverTheReads) {
    // The script puts the hard places in one text: a value continued over a line end, a string
    // with an escaped quote and a line continuation that holds document.cookie, a read that ends
    // its line just before an assignment, and an assignment whose equals sign is on the next line.
    const std::string script =
        "// sets the cookie\r\nfunction set(v) {\n  document.cookie = 'id=' + v +\n '; path=/';\n}\n"
        "var s = \"a\\\"b\\\n document.cookie = 'c'\";\nvar old = document.cookie\n"
        "document.cookie\n  = 'x'\nif (document.cookie == '') set(1)\n";
    for (const char* action : {"delete", "session"}) {
        SCOPED_TRACE(action);
        const auto filter = cookie_filter(action);
        // The rewriter given the whole script at once sets the expected text. It needs the
        // filter's own name, as the name is part of what is inserted.
        CookieScriptRewriter rewriter(filter->mode(), "Cookies");
        ASSERT_TRUE(rewriter.rewrite(script));
        const std::string expected = rewriter.text();
        EXPECT_EQ(script_through(*filter, {script}), expected);
        test::TrickleStream bytes(script);
        test::FakeRequestContext context("http://www.example.com/app.js");
        const auto instance = filter->create_raw_instance(context);
        instance->set_input(&bytes);
        std::string out;
        char buffer[1000];
        for (std::size_t got; (got = instance->read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
        EXPECT_EQ(out, expected) << "one-byte reads";
        // The cuts run from 1 to one less than the length, so both pieces hold something and there
        // is one wait between them.
        for (std::size_t cut = 1; cut < script.size(); ++cut) {
            std::vector<std::size_t> waits;
            ASSERT_EQ(script_through(*filter, {script.substr(0, cut), script.substr(cut)}, &waits), expected)
                << "cut after " << cut;
            ASSERT_EQ(waits.size(), 1u);
            // What went on before the wait is the rewritten script up to a line end at most.
            const char last = waits[0] == 0 ? '\n' : expected[waits[0] - 1];
            // A lone carriage return counts as a line end too. The first line is 18 characters and
            // then \r\n, so the cut after 19 falls between the two. Nothing handed on at all is
            // also allowed, and last is then set to a line end.
            EXPECT_TRUE(last == '\n' || last == '\r') << "cut after " << cut;
        }
    }
}

TEST(CookieFilter, AScriptFileGoesOnAsItComesAndOnlyItsStartIsHeld) {
    const auto filter = cookie_filter("delete");
    // The lines before a pause go on before the wait; a read left undecided at a pause
    // waits for the next piece.
    std::vector<std::size_t> waits;
    const std::string first = "var a = 1;\nvar c = document.cookie;\n";
    // At the first pause "var b" is an unfinished line and is held. At the second, "x =
    // document.cookie" could still be a read or a write, and the equals sign at the start of the
    // last piece makes it a write.
    EXPECT_EQ(script_through(*filter, {first + "var b", " = 2;\nx = document.cookie", "\n= 'y';\n"}, &waits),
              "var a = 1;\nvar c = " + std::string(kDeletedRead) + ";\nvar b = 2;\nx = " + kDeletedWrite +
                  "\n= 'y';\n");
    // The first two lines are 36 characters. Taking out the 15 of document.cookie and adding the
    // 44 of its replacement gives 65, the count at the first wait; "var b = 2;\n" adds 11, so the
    // second is 76.
    const std::size_t first_out = first.size() - std::string("document.cookie").size() +
                                  std::string(kDeletedRead).size();
    EXPECT_EQ(waits, (std::vector<std::size_t>{first_out, first_out + std::string("var b = 2;\n").size()}));

    // A script longer than the limit is rewritten in its first limit bytes only, and not
    // more than those are held while it comes without a line end.
    const std::string line = "document.cookie = 1;";
    // The spaces fill the limit up to the 20 characters of the line, so the first assignment ends
    // exactly at the limit and the next one starts just past it.
    std::string head(CookieRawInstance::limit - line.size(), ' ');
    head += line;
    const std::string held = std::string(CookieRawInstance::limit - line.size(), ' ') + kDeletedWrite + " = 1;";
    EXPECT_EQ(script_through(*filter, {head + line, line + line}, &waits), held + line + line + line);
    // By the wait the rewritten start and the line after it have both gone on, although no line
    // end has come. Past the limit the script is passed through as it is.
    EXPECT_EQ(waits, (std::vector<std::size_t>{held.size() + line.size()}));
}

TEST(CookieFilter, OnlyTheFirstAdmittedCookieFilterActs) {
    test::ScratchDirectory scratch;
    test::FiltersFile file;
    file.section("Cookie Filter").line("name", "Elsewhere").line("enabled", "true").line("include", "www.other.test");
    file.section("Cookie Filter")
        .line("name", "First")
        .line("enabled", "true")
        .line("include", "*")
        .line("action", "session");
    // Without an action line this filter is in delete mode, so if it acted as well, the read in
    // the page and both headers below would show it.
    file.section("Cookie Filter").line("name", "Second").line("enabled", "true").line("include", "*");
    ASSERT_TRUE(file.write(scratch.file("filters.cfg")));
    FilterManager& manager = FilterManager::instance();
    manager.load(scratch.file("filters.cfg"));
    FilterChainFactory chains(manager);
    test::FakeRequestContext context("http://www.example.com/");
    // The first filter's scope does not apply: the next one acts, and the one after it
    // (which would delete) does not.
    EXPECT_EQ(test::page_through(chains, context, "<script>document.cookie = c; x = document.cookie</script>"),
              "<script>document.cookie = (c).replace(/[Ee]xpires=[^;]*;?/, \"\") /* First inserted replace() */;"
              " x = document.cookie</script>");
    HttpRequest request;
    request.add_header("Cookie", "a=1");
    chains.request_chain(context)->process(request);
    // In session mode a request keeps its Cookie header, and the Set-Cookie below has no expires
    // to lose. Either one missing would mean that the third filter had acted.
    EXPECT_EQ(request.header("Cookie"), "a=1");
    HttpResponse response;
    response.add_header("Set-Cookie", "a=1");
    chains.response_chain(context)->process(response);
    EXPECT_EQ(response.header("Set-Cookie"), "a=1");
    // The manager is shared by the whole process, so the test ends by loading a name it never
    // wrote in place of its own three filters.
    manager.load(scratch.file("none.cfg"));
}

}  // namespace
}  // namespace kelp
