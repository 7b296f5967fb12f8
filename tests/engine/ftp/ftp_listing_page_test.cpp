// The rows of the gateway's directory pages: the cells of directories, files and links,
// the parent row, and links that stay paths of the FTP server whatever the names hold.
#include <gtest/gtest.h>

#include <string>

#include "engine/ftp/ftp_listing_page.h"

namespace kelp {
namespace {

// Sets neither path nor time. The rows below still link to /pub/src, so they build the link from
// the directory argument and the name, and without a time they have no date cells.
FtpDirEntry entry(const char* name, FtpDirEntry::Kind kind, std::uint64_t size = 0) {
    FtpDirEntry result;
    result.name = name;
    result.kind = kind;
    result.size = size;
    return result;
}

TEST(FtpListingPage, RowsOfDirectoriesFilesAndLinks) {
    FtpDirEntry dir = entry("src", FtpDirEntry::Directory);
    dir.time.set(2003, 3, 5, 9, 7, 0);
    EXPECT_EQ(listing_entry_row(dir, "pub", "http://10.0.0.1:8080/folder.gif"),
              "<tr><td><a href=\"/pub/src\"><img border=0 alt=\"Folder\" "
              "src=\"http://10.0.0.1:8080/folder.gif\"/></a></td>"
              "<td><a href=\"/pub/src\"><b>src</b> </a></td>"
              "<td align=\"right\">&nbsp;&nbsp;</td>"
              "<td align=\"right\">&nbsp;&nbsp;2003-03-05</td><td align=\"right\">&nbsp;  9:07</td></tr>\r\n");
    // An empty icon address drops the image but keeps the link around it, and the directory "."
    // stays in the link as "/./".
    EXPECT_EQ(listing_entry_row(dir, ".", ""),
              "<tr><td><a href=\"/./src\"></a></td><td><a href=\"/./src\"><b>src</b> </a></td>"
              "<td align=\"right\">&nbsp;&nbsp;</td>"
              "<td align=\"right\">&nbsp;&nbsp;2003-03-05</td><td align=\"right\">&nbsp;  9:07</td></tr>\r\n");

    // Sizes past 32 bits, without a time.
    EXPECT_EQ(listing_entry_row(entry("big.iso", FtpDirEntry::File, 3221225472ULL), "pub", "x"),
              "<tr><td></td><td><a href=\"/pub/big.iso\">big.iso </a></td>"
              "<td align=\"right\">&nbsp;&nbsp;3,221,225,472</td></tr>\r\n");
    // The digits are grouped from the right, so the first group may be short: 1234567 gives
    // 1,234,567.
    EXPECT_EQ(listing_entry_row(entry("n", FtpDirEntry::File, 1234567), "pub", "x"),
              "<tr><td></td><td><a href=\"/pub/n\">n </a></td>"
              "<td align=\"right\">&nbsp;&nbsp;1,234,567</td></tr>\r\n");

    FtpDirEntry link = entry("latest", FtpDirEntry::Link, 7);
    link.link_target = "v<2>";
    // The size 7 given above is not shown for a link. Its target takes a cell of its own, escaped
    // like any other text from the server.
    EXPECT_EQ(listing_entry_row(link, "pub", "x"),
              "<tr><td></td><td><a href=\"/pub/latest\">latest </a></td><td align=\"right\">&nbsp;&nbsp;</td>"
              "<td>&nbsp;&nbsp;@ v&lt;2&gt;</td></tr>\r\n");
}

TEST(FtpListingPage, ParentRowsAndPageFrame) {
    EXPECT_EQ(listing_parent_row("."), "");
    // The parent is the path up to its last slash. For "pub" nothing remains, which leaves the
    // root; for "pub/linux/iso" it is "pub/linux". The link ends in a slash, so the gateway lists
    // it without trying a file first.
    EXPECT_EQ(listing_parent_row("pub"), "<tr><td colspan=2><a href=\"/\">..</a></td></tr>\r\n");
    EXPECT_EQ(listing_parent_row("pub/linux/iso"), "<tr><td colspan=2><a href=\"/pub/linux/\">..</a></td></tr>\r\n");
    // The head opens the div and the table that the tail closes, so the rows have to come between
    // the two. The URL is escaped as text.
    EXPECT_EQ(listing_page_head("ftp://h/<x>"),
              "<html>\r\n<body>\r\n<div style=\"{font-family: Arial; font-weight: bold; font-size: 110%;}\">"
              "ftp://h/&lt;x&gt;</div><hr>\r\n<div style=\"{font-family: Arial;}\">"
              "<table border=0 cellpadding=1>\r\n");
    EXPECT_EQ(listing_page_tail(), "</table>\r\n</div>\r\n<hr>\r\n</body>\r\n</html>\r\n");
}

TEST(FtpListingPage, LinksAreEncodedPathsOfTheSameServer) {
    struct Case {
        const char* path;
        const char* href;
    };
    // Slashes between parts stay as they are, and only a leading one becomes %2F, which keeps an
    // absolute server path distinct from a relative one. "//evil.example/x" thus has its first
    // slash encoded and its second kept. Bytes of UTF-8 are encoded one by one.
    const Case cases[] = {
        {"pub/a b", "/pub/a%20b"},
        {"pub/a+b", "/pub/a%2Bb"},  // the URL reader would take '+' for a blank
        {"pub/q?x#y;z%", "/pub/q%3Fx%23y%3Bz%25"},
        {"/etc/passwd", "/%2Fetc/passwd"},  // never "//etc/...": that names a host
        {"//evil.example/x", "/%2F/evil.example/x"},
        {"pub/\"><script>", "/pub/%22%3E%3Cscript%3E"},
        {"pub/caf\xC3\xA9", "/pub/caf%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(ftp_path_href(c.path), c.href) << c.path;

    // Names are escaped in the text and the links alike.
    const std::string row = listing_entry_row(entry("a&b\"<i>", FtpDirEntry::File, 1), "/etc", "");
    // The two places escape differently: in the link a quote or angle bracket becomes a percent
    // code and the ampersand an entity, while in the text all of them are entities.
    EXPECT_EQ(row, "<tr><td></td><td><a href=\"/%2Fetc/a&amp;b%22%3Ci%3E\">a&amp;b&quot;&lt;i&gt; </a></td>"
                   "<td align=\"right\">&nbsp;&nbsp;1</td></tr>\r\n");
    // The parent of an absolute path stays absolute: "/etc/x" leads to "/etc/", with its first
    // slash encoded as in the links.
    EXPECT_EQ(listing_parent_row("/etc/x"), "<tr><td colspan=2><a href=\"/%2Fetc/\">..</a></td></tr>\r\n");
}

}  // namespace
}  // namespace kelp
