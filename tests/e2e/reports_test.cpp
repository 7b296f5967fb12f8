// The traffic reports of the built proxy with curl: the reports form preset from its query,
// a report streamed in chunks from the installed templates over day files in the data
// folder, the plain body for an HTTP/1.0 client, and the 404 page for an unknown kind.
#include <gtest/gtest.h>

#include <string>

#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::run_curl;

// Asks the proxy itself, as a web server, for its report pages and checks the HTML that comes
// back. This text is the day file behind them: two host records, each closed by a blank line,
// which SetUp puts in place before the proxy starts. The second host is script markup, so a page
// that failed to escape names would show it raw, and its user and category give those two reports
// something to list.
constexpr const char* kDay =
    "host = www.example.com\r\nconnects = 2\r\nread = 1234567:,,,,,,,,,1234567\r\nwritten = 300:,,,,,,,,,300\r\n\r\n"
    "host = <script>x</script>.org\r\nuser = fred\r\ncategory = Adult\r\nconnects = 1\r\n"
    "read = 500:500\r\nwritten = 5:5\r\n\r\n";

class ReportPages : public test::ProxyTest {
protected:
    void SetUp() override {
        // The name carries the day as yyyymmdd, so the queries for 2007-02-03 below are the ones
        // that reach this file.
        test::write_file(data.file("traffic20070203"), kDay);
        start_proxy("data_dir = " + data.path().string() + "/\nreport_dir = " KELP_SOURCE_DIR "/templates");
    }
    // The options go before the URL, and the request is addressed to the proxy rather than sent
    // through it.
    CurlResult get(const std::string& path, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = options;
        args.push_back(proxy().url(path));
        return run_curl(args);
    }
    test::ScratchDirectory data;
};

TEST_F(ReportPages, TheFormOpensWithTheSettingsOfItsQuery) {
    const CurlResult plain = get("/reports");
    ASSERT_EQ(plain.status(), 200) << plain.errors;
    EXPECT_NE(plain.body.find("<option value=\"summary-by-domain\" selected>"), std::string::npos);
    EXPECT_NE(plain.body.find("<option value=\"today\" selected>"), std::string::npos);
    EXPECT_NE(plain.body.find("name=\"startdate\" id=\"startdate\" value=\"\""), std::string::npos);
    // The fixed labels keep their markup.
    EXPECT_NE(plain.body.find("<label for=\"id\">Report&nbsp;type:</label>"), std::string::npos);
    EXPECT_NE(plain.body.find("<label for=\"enddate\">End date:</label>"), std::string::npos);
    // The start date is later than the end date, and %22 is an encoded double quote in front of
    // the user name.
    const CurlResult custom =
        get("/reports?id=summary-by-user&daterange=custom&startdate=2007-02-10&enddate=2007-02-01&users=%22fred");
    EXPECT_NE(custom.body.find("<option value=\"summary-by-user\" selected>"), std::string::npos);
    // The two dates are looked for as bare values, whichever field holds them.
    EXPECT_NE(custom.body.find("value=\"2007-02-01\""), std::string::npos);
    EXPECT_NE(custom.body.find("value=\"2007-02-10\""), std::string::npos);
    // Decoded from %22, the quote has to come back as an entity, or it would end the value
    // attribute early.
    EXPECT_NE(custom.body.find("value=\"&quot;fred\""), std::string::npos);
}

TEST_F(ReportPages, AReportIsChunkedFromItsTemplateWithEscapedNames) {
    // No end date is given, and the page still reports the single day 2007-02-03.
    const CurlResult got = get("/report?id=summary-by-host&daterange=custom&startdate=2007-02-03");
    ASSERT_EQ(got.status(), 200) << got.errors;
    EXPECT_EQ(got.header("Transfer-Encoding"), "Chunked");
    EXPECT_EQ(got.header("Expires"), "Fri, 15 Apr 1994 00:00:00 GMT");
    // The total before the colon, 1234567, appears grouped by thousands in the cell right after
    // the host name.
    EXPECT_NE(got.body.find("www.example.com</td><td class=\"n\">1,234,567</td>"), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("&lt;script&gt;x&lt;/script&gt;.org"), std::string::npos);
    EXPECT_EQ(got.body.find("<script>x"), std::string::npos);
    EXPECT_NE(got.body.find("Date: 2007-02-03"), std::string::npos);
    EXPECT_NE(got.body.find("</html>"), std::string::npos);

    // An HTTP/1.0 client reads the same page to the close, without chunks.
    const CurlResult old = get("/report?id=summary-by-host&date=2007-02-03", {"--http1.0"});
    ASSERT_EQ(old.status(), 200) << old.errors;
    EXPECT_EQ(old.header("Transfer-Encoding"), "");
    // Only the text before the "Made" line is compared: the rest of the expected page is taken
    // from the old body itself, so the footers may differ. If that body lacked the line, substr
    // would throw and the test would fail.
    EXPECT_EQ(old.body, got.body.substr(0, got.body.find("<p><small>Made")) +
                            old.body.substr(old.body.find("<p><small>Made")));
}

TEST_F(ReportPages, EveryKindRendersAndOtherIdsAreMissing) {
    for (const char* id : {"summary-by-host", "summary-by-domain", "summary-by-date", "load-analysis",
                           "summary-by-user", "summary-by-category"}) {
        const CurlResult got = get(std::string("/report?date=2007-02-03&id=") + id);
        EXPECT_EQ(got.status(), 200) << id;
        EXPECT_NE(got.body.find("</html>"), std::string::npos) << id;
        // The day file holds no '@', so one found here can only come from the template.
        EXPECT_EQ(got.body.find('@'), std::string::npos) << id << ": a variable left unresolved";
    }
    // Ids match exactly: a missing id, other capitals or a path to a file each get the 404 page.
    for (const char* query : {"", "?id=Summary-By-Host", "?id=../kelp.cfg"})
        EXPECT_EQ(get(std::string("/report") + query).status(), 404) << query;
}

}  // namespace
}  // namespace kelp
