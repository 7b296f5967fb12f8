// The URL model: parsing into parts, the text form, rebuilding after a change,
// resolution against a base and the origin form of request targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/url/url.h"

using namespace kelp;

namespace {

// One parsing row: the input, the flags, and the decoded parts expected from it. The query is held
// in its re-encoded form, which is why %41 is expected as A. The valid member comes last with a
// default, so only rows with a bad port need to spell it out.
struct ParseCase {
    std::string text;
    unsigned flags;
    std::string scheme, user, password, host;
    int port;
    std::string path, params, query, fragment;
    bool valid = true;
};

// The query written back as name=value pairs, to compare in one string.
std::string query_of(const Url& url) { return url.parameters().to_text(); }

}  // namespace

TEST(UrlParse, Table) {
    // Scheme and host are lower-cased, while user and password keep their case. Port 4294967377 is
    // 2^32 + 81, so a parser that let 32-bit arithmetic wrap would accept it as 81. A rejected
    // port reads as 0, yet the other parts are still filled in. Trailing junk after digits is
    // tolerated, so "81x" gives 81.
    const ParseCase cases[] = {
        {"HTTP://User:Pw@Example.COM:8080/a%20b/c;type=a?x=1&y=%41#Top", 0,
         "http", "User", "Pw", "example.com", 8080, "/a b/c", "type=a", "x=1&y=A", "Top"},
        {"http://example.com", 0, "http", "", "", "example.com", 80, "/", "", "", ""},
        {"ftp://example.com", 0, "ftp", "", "", "example.com", 21, "/", "", "", ""},
        {"gopher://example.com", 0, "gopher", "", "", "example.com", 0, "/", "", "", ""},
        {"http://example.com:80/", 0, "http", "", "", "example.com", 80, "/", "", "", ""},
        {"http://u@h/", 0, "http", "u", "", "h", 80, "/", "", "", ""},
        {"http://:pw@h/", 0, "http", "", "pw", "h", 80, "/", "", "", ""},
        {"http://a%3Ab:c%40d@h/", 0, "http", "a:b", "c@d", "h", 80, "/", "", "", ""},
        {"HTTP://%45xample.com/", 0, "http", "", "", "example.com", 80, "/", "", "", ""},
        // Authority first: a bare host with or without a port.
        {"shop.example.com:8080/x", Url::authority_first, "", "", "", "shop.example.com", 8080, "/x", "", "", ""},
        {"shop.example.com", Url::authority_first, "", "", "", "shop.example.com", 0, "/", "", "", ""},
        {"Shop.Example.com:443", Url::authority_first, "", "", "", "shop.example.com", 443, "/", "", "", ""},
        // Without the flag a bare host is a path; a scheme needs ':' before any '/' or '.'.
        {"shop.example.com/x", 0, "", "", "", "", 0, "shop.example.com/x", "", "", ""},
        {"shop.example.com:443", 0, "", "", "", "", 0, "shop.example.com:443", "", "", ""},
        {"localhost:8080", 0, "localhost", "", "", "", 0, "8080", "", "", ""},
        {"mailto:someone@example.com", 0, "mailto", "", "", "", 0, "someone@example.com", "", "", ""},
        {"//cdn.example.com/lib.js", 0, "", "", "", "cdn.example.com", 0, "/lib.js", "", "", ""},
        {"img/x.gif", 0, "", "", "", "", 0, "img/x.gif", "", "", ""},
        {"/a+b%2Bc", 0, "", "", "", "", 0, "/a b+c", "", "", ""},
        {"", 0, "", "", "", "", 0, "", "", "", ""},
        // The fragment is cut first, then the query, then the params.
        {"http://h/p?a=1#f?g", 0, "http", "", "", "h", 80, "/p", "", "a=1", "f?g"},
        {"http://h/p?q=a;b", 0, "http", "", "", "h", 80, "/p", "", "q=a%3Bb", ""},
        {"http://h/p;a=1;b=2", 0, "http", "", "", "h", 80, "/p", "a=1;b=2", "", ""},
        {"http://h?q=1", 0, "http", "", "", "h", 80, "/", "", "q=1", ""},
        {"#top", 0, "", "", "", "", 0, "", "", "", "top"},
        // Ports: an empty port is none; anything else must lie in 1..65535.
        {"http://h:/", 0, "http", "", "", "h", 80, "/", "", "", ""},
        {"http://h:65535/", 0, "http", "", "", "h", 65535, "/", "", "", ""},
        {"http://h:81x/", 0, "http", "", "", "h", 81, "/", "", "", ""},
        {"http://h:0/", 0, "http", "", "", "h", 0, "/", "", "", "", false},
        {"http://h:65536/", 0, "http", "", "", "h", 0, "/", "", "", "", false},
        {"http://h:4294967377/", 0, "http", "", "", "h", 0, "/", "", "", "", false},
        {"http://h:abc/", 0, "http", "", "", "h", 0, "/", "", "", "", false},
        {"http://h:-1/", 0, "http", "", "", "h", 0, "/", "", "", "", false},
        // A name without a dot before ':' is a scheme, even with the flag.
        {"h:99999", Url::authority_first, "h", "", "", "99999", 0, "/", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Url url;
        // The return value and is_valid must agree, so a caller may test either one.
        EXPECT_EQ(url.parse(c.text, c.flags), c.valid);
        EXPECT_EQ(url.is_valid(), c.valid);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.user(), c.user);
        EXPECT_EQ(url.password(), c.password);
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.params(), c.params);
        EXPECT_EQ(query_of(url), c.query);
        EXPECT_EQ(url.fragment(), c.fragment);
        // An unchanged URL is written out exactly as it was received.
        EXPECT_EQ(url.to_text(), c.text);
        // A copy must carry the received text along with the parts; otherwise it would write a
        // rebuilt form.
        EXPECT_EQ(Url(url).to_text(), c.text);
    }
}

TEST(UrlParse, ParametersKeepTheirOrderAndDecodedValues) {
    const Url url("http://h/s?x=1&y=%41&x=3&z");
    EXPECT_EQ(url.parameter("x"), "3");
    EXPECT_EQ(url.parameter("y"), "A");
    // A name that is present without a value gives the empty string; the fallback is used only
    // when the name is absent, as with "w".
    EXPECT_EQ(url.parameter("z", "none"), "");
    EXPECT_EQ(url.parameter("w", "none"), "none");
    // Four pieces give three entries, because the second x overwrites the value of the first and
    // keeps its place.
    ASSERT_EQ(url.parameters().size(), 3u);
    EXPECT_EQ(url.parameters()[0].name, "x");
    EXPECT_EQ(url.parameters()[2].name, "z");
}

// The first URL fills nearly every part, so anything the second parse failed to reset would show
// up here.
TEST(UrlParse, ParsingAgainReplacesEveryPart) {
    Url url("ftp://u:p@h:2121/p;x?q=1#f");
    url.parse("/other");
    EXPECT_EQ(url.scheme(), "");
    EXPECT_EQ(url.user(), "");
    EXPECT_EQ(url.host(), "");
    EXPECT_EQ(url.port(), 0);
    EXPECT_EQ(url.params(), "");
    EXPECT_TRUE(url.parameters().empty());
    EXPECT_EQ(url.fragment(), "");
    EXPECT_EQ(url.to_text(), "/other");
    url.clear();
    EXPECT_EQ(url.to_text(), "");
    EXPECT_EQ(url.path(), "");
}

TEST(UrlText, ChangedPartRebuildsTheText) {
    Url url("HTTP://User:Pw@Example.COM:8080/a%20b/c;type=a?x=1&y=%41#Top");
    // A real change gives up the received text, and the whole URL is written again from its parts.
    // That is why the scheme turns lower case and %41 becomes A, although only the host was set.
    url.set_host("Other.ORG");
    EXPECT_EQ(url.host(), "other.org");
    EXPECT_EQ(url.to_text(), "http://User:Pw@other.org:8080/a%20b/c;type=a?x=1&y=A#Top");
}

TEST(UrlText, SettingTheSameValueKeepsTheReceivedText) {
    Url url("HTTP://Example.COM:80/a+b?x=%41");
    // Values are compared in their stored form: "Http" and "EXAMPLE.com" equal the lower-cased
    // parts, and "/a b" equals the decoded path. None of these calls counts as a change, so the
    // original spelling survives.
    url.set_scheme("Http");
    url.set_host("EXAMPLE.com");
    url.set_port(80);
    url.set_path("/a b");
    url.set_fragment("");
    EXPECT_EQ(url.to_text(), "HTTP://Example.COM:80/a+b?x=%41");
    // The rebuilt form differs: the blank that '+' decoded to is escaped.
    EXPECT_EQ(url.text_from_parts(), "http://example.com/a%20b?x=A");
}

TEST(UrlText, DefaultPortsAreNotWritten) {
    const struct {
        std::string text;
        std::string rebuilt;
    } cases[] = {
        {"http://h:80/x", "http://h/y"},
        {"http://h:8080/x", "http://h:8080/y"},
        {"ftp://h:21/x", "ftp://h/y"},
        {"ftp://h:80/x", "ftp://h:80/y"},
        {"https://h:443/x", "https://h:443/y"},  // only http and ftp have a default
    };
    // Setting a new path forces a rebuild, which is when the port is weighed against the scheme.
    // Port 80 is dropped for http but kept for ftp, whose default is 21.
    for (const auto& c : cases) {
        Url url(c.text);
        url.set_path("/y");
        EXPECT_EQ(url.to_text(), c.rebuilt);
    }
}

TEST(UrlText, RebuiltTextEscapesEveryDecodedByteThatIsNotSafe) {
    Url url("http://a%0D%0Ab:p%22w@h/p%3Cx%3E;t%0A=1?n=%22%3Cv%3E%27&m=x%00y#f%0D");
    EXPECT_EQ(url.user(), "a\r\nb");
    // The explicit length 3 is needed because the value holds a NUL, where a plain literal would
    // end.
    EXPECT_EQ(url.parameter("m"), std::string("x\0y", 3));
    // Any real change would do here; it makes to_text encode the decoded parts again instead of
    // returning the received text.
    url.set_host("h2");
    const std::string text = url.to_text();
    EXPECT_EQ(text, "http://a%0D%0Ab:p%22w@h2/p%3Cx%3E;t%0A=1?n=%22%3Cv%3E%27&m=x%00y#f%0D");
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second.
        EXPECT_TRUE(c > ' ' && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>')
            << "raw byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
}

TEST(UrlText, RebuiltTextParsesBackToTheSameParts) {
    Url url("http://us%2Ber:p%3Aw%40@h:81/a/b;p%2Bq?v=a%2Bb+c&e=#frag%20x");
    url.set_parameter("w", "1&2");
    const Url again(url.to_text());
    // The fragment arrives with %20 but leaves with a plus sign, since a rebuild writes its blank
    // that way. Parsing reads the plus as a blank again, so the part is the same although the text
    // differs.
    EXPECT_EQ(url.to_text(), "http://us%2Ber:p%3Aw%40@h:81/a/b;p%2Bq?v=a%2Bb+c&e=&w=1%262#frag+x");
    EXPECT_EQ(again.user(), "us+er");
    EXPECT_EQ(again.password(), "p:w@");
    EXPECT_EQ(again.port(), 81);
    EXPECT_EQ(again.params(), "p+q");
    EXPECT_EQ(again.parameters(), url.parameters());
    EXPECT_EQ(again.fragment(), "frag x");
}

TEST(UrlText, ParamsAreWrittenOnlyAfterAPath) {
    Url url("http://h/p;x=1");
    // With the path gone, the params have nothing to follow and ";x=1" is left out of the text.
    url.set_path("");
    EXPECT_EQ(url.to_text(), "http://h");
}

TEST(UrlText, SetParameterKeepsPlaceAndDropEmptyParameters) {
    Url url("http://h/r?a=1&b=&c=3");
    // An existing name is changed where it stands, and a new one such as "d" goes to the end. Only
    // "b", whose value is empty, is removed by the later drop.
    url.set_parameter("a", "9");
    url.set_parameter("d", "x y");
    EXPECT_EQ(url.to_text(), "http://h/r?a=9&b=&c=3&d=x+y");
    url.drop_empty_parameters();
    EXPECT_EQ(url.to_text(), "http://h/r?a=9&c=3&d=x+y");
}

TEST(UrlText, BuiltFromParts) {
    Url url;
    url.set_scheme("HTTP");
    url.set_host("Example.com");
    url.set_port(8080);
    url.set_path("/reports/day");
    url.set_parameter("from", "2007-02-01");
    url.set_fragment("end");
    EXPECT_EQ(url.to_text(), "http://example.com:8080/reports/day?from=2007-02-01#end");
    Url copy;
    // The source has no received text, so the copy's text must come from the copied parts.
    copy.assign(url);
    EXPECT_EQ(copy.to_text(), url.to_text());
}

struct ResolveCase {
    std::string reference;
    std::string resolved;
};

// Taking the array by reference lets the compiler deduce N, so tables of different lengths share
// this loop. The base is const and is reused for all rows.
template <std::size_t N>
void expect_resolved(const Url& base, const ResolveCase (&cases)[N]) {
    for (const auto& c : cases) {
        Url url(c.reference);
        // Resolution changes the reference in place, so a fresh Url is parsed for each row.
        url.resolve(base);
        EXPECT_EQ(url.to_text(), c.resolved) << c.reference;
    }
}

TEST(UrlResolve, AgainstAPage) {
    const Url base("http://h/dir/page.html?base=1#top");
    const ResolveCase cases[] = {
        {"img/x.gif", "http://h/dir/img/x.gif"},
        {"./x", "http://h/dir/x"},
        {"/y", "http://h/y"},
        {"", "http://h/dir/page.html"},  // the base's path, not its query
        {"x?a=1#s", "http://h/dir/x?a=1#s"},
        {"?a=1", "http://h/dir/page.html?a=1"},
        {"#s", "http://h/dir/page.html#s"},
        {"../x", "http://h/dir/../x"},  // no dot segment is removed
        {"sub/./x", "http://h/dir/sub/./x"},
        {"ftp://Other/f", "ftp://Other/f"},  // a scheme of its own: unchanged
        {"mailto:x@y", "mailto:x@y"},
        {"//cdn.example.com/lib.js", "http://cdn.example.com/lib.js"},
        {"//cdn.example.com:8080", "http://cdn.example.com:8080/"},
    };
    expect_resolved(base, cases);
    // The base must come through unchanged, including its own query and fragment, which the
    // resolved URLs do not inherit.
    EXPECT_EQ(base.to_text(), "http://h/dir/page.html?base=1#top");
}

TEST(UrlResolve, StandardExamplesAgainstABaseWithParams) {
    // The examples of the URI standard where this model gives the same answer.
    const Url base("http://a/b/c/d;p?q");
    // The base's ";p" and "?q" do not pass to a reference with its own path: "g" replaces
    // everything after the last slash of "/b/c/d".
    const ResolveCase cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"g#s", "http://a/b/c/g#s"},
        {"g;x", "http://a/b/c/g;x"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
    };
    expect_resolved(base, cases);
}

TEST(UrlResolve, HostPortAndCredentials) {
    Url relative("x");
    relative.resolve(Url("ftp://u:p@h:2121/d/"));
    // The port is taken along with the host and is written because it is not the ftp default of
    // 21.
    EXPECT_EQ(relative.to_text(), "ftp://h:2121/d/x");  // credentials are not taken
    EXPECT_EQ(relative.port(), 2121);
    EXPECT_EQ(relative.user(), "");

    Url network("//cdn.example.com/lib.js");
    network.resolve(Url("http://h:8080/"));
    EXPECT_EQ(network.host(), "cdn.example.com");
    EXPECT_EQ(network.port(), 80);  // the port of its new scheme, not the base's

    Url empty_base_path("x");
    Url base;
    base.set_scheme("http");
    base.set_host("h");
    // The base was built from parts and has a host but no path. The merged path still needs its
    // leading slash, or the name would run into the host.
    empty_base_path.resolve(base);
    EXPECT_EQ(empty_base_path.path(), "/x");

    Url no_slash("x");
    // There is no slash in "someone", so the whole base path is replaced and no slash is added.
    no_slash.resolve(Url("mailto:someone"));
    EXPECT_EQ(no_slash.to_text(), "mailto:x");
}

TEST(UrlResolve, RequestTargetAgainstHostHeader) {
    Url target("/p?q=1");
    // This mirrors a server joining a request path with the host it was addressed by. The flag has
    // no bearing on the scheme here, since the text names one.
    target.resolve(Url("http://Shop.Example.com:8080", Url::authority_first));
    EXPECT_EQ(target.host(), "shop.example.com");
    EXPECT_EQ(target.port(), 8080);
    EXPECT_EQ(target.to_text(), "http://shop.example.com:8080/p?q=1");

    Url bad("/p");
    EXPECT_FALSE(Url("http://h:70000").is_valid());
    // Port 70000 exceeds 65535, so the base is invalid. Resolving against it passes that state on,
    // and a caller can check the result alone.
    bad.resolve(Url("http://h:70000"));
    EXPECT_FALSE(bad.is_valid());
}

TEST(UrlOriginForm, Table) {
    // Rows written without a scheme need authority_first, or their host would be read as part of
    // the path.
    const struct {
        std::string text;
        unsigned flags;
        std::string target;
    } cases[] = {
        {"http://h:81/p?q=1", 0, "/p?q=1"},
        {"http://h", 0, "/"},
        {"http://h?q=1", 0, "/?q=1"},
        {"http://h?u=a/b", 0, "/?u=a/b"},
        {"http://h#f", 0, "/#f"},
        {"http://u:p@h/p;x?q=a+b%20c", 0, "/p;x?q=a+b%20c"},
        {"http://h//double/slash", 0, "//double/slash"},
        {"shop.example.com:8080/x?y", Url::authority_first, "/x?y"},
        {"shop.example.com", Url::authority_first, "/"},
        {"/already?x", 0, "/already?x"},
    };
    for (const auto& c : cases) {
        Url url(c.text, c.flags);
        // Scheme, credentials, host and port are cut away while the remaining text keeps its
        // received spelling, as "a+b%20c" shows. A URL without a path gains "/", even when a query
        // or fragment follows directly. In "?u=a/b" the slash belongs to the query and must not be
        // taken for the start of the path.
        url.to_origin_form();
        EXPECT_EQ(url.to_text(), c.target) << c.text;
        EXPECT_EQ(url.scheme(), "");
        EXPECT_EQ(url.host(), "");
    }
}

TEST(UrlOriginForm, RebuiltUrl) {
    Url url;
    url.set_scheme("http");
    url.set_host("h");
    // No path was set, so the origin form has to supply the slash before the query.
    url.set_parameter("q", "1");
    url.to_origin_form();
    EXPECT_EQ(url.to_text(), "/?q=1");

    Url changed("http://h:8080/a%20b?x=1");
    // Adding a parameter gives up the received text before the conversion, so the result comes
    // from the parts. The decoded blank in the path must be escaped again as %20.
    changed.set_parameter("y", "2");
    changed.to_origin_form();
    EXPECT_EQ(changed.to_text(), "/a%20b?x=1&y=2");
}
