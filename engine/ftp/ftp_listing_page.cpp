/*
 * Makes the directory page as separate strings, which a caller joins in the order head, parent
 * row, entry rows, tail, since the tail closes the table that the head opens. Nothing is kept
 * between calls. Paths are percent-encoded first and the resulting href is then HTML-escaped;
 * names, the URL and link targets are only escaped.
 */
#include "engine/ftp/ftp_listing_page.h"

#include "foundation/html/html_escape.h"
#include "foundation/text/numbers.h"
#include "foundation/time/date_text.h"
#include "foundation/url/percent_coding.h"

namespace kelp {

namespace {

bool is_href_safe(unsigned char c) { return c != '+' && is_path_safe(c); }

// The opening of a link to path + "/" + name.
std::string entry_link_open(std::string_view path, std::string_view name) {
    // In the root, where path is ".", the link reads "/./name", and a browser resolves the "."
    // segment away.
    std::string joined(path);
    joined += '/';
    joined += name;
    return "<a href=\"" + html_escape(ftp_path_href(joined)) + "\">";
}

}  // namespace

std::string ftp_path_href(std::string_view path) {
    std::string encoded = percent_encode(path, is_href_safe);
    if (!encoded.empty() && encoded[0] == '/') encoded.replace(0, 1, "%2F");
    return "/" + encoded;
}

std::string listing_page_head(std::string_view url_text) {
    return "<html>\r\n<body>\r\n"
           "<div style=\"{font-family: Arial; font-weight: bold; font-size: 110%;}\">" +
           html_escape(url_text) +
           "</div><hr>\r\n"
           "<div style=\"{font-family: Arial;}\">"
           "<table border=0 cellpadding=1>\r\n";
}

std::string listing_parent_row(std::string_view path) {
    if (path == ".") return {};
    // The parent keeps its trailing slash, the mark of a directory: "pub/linux" leads to "pub/". A
    // path without a slash, such as "pub", has the empty parent, whose href is "/".
    const std::size_t slash = path.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    return "<tr><td colspan=2><a href=\"" + html_escape(ftp_path_href(parent)) + "\">..</a></td></tr>\r\n";
}

std::string listing_entry_row(const FtpDirEntry& entry, std::string_view path, std::string_view icon_url) {
    const bool directory = entry.kind == FtpDirEntry::Directory;
    const std::string link_open = entry_link_open(path, entry.name);
    const std::string name = html_escape(entry.name);
    std::string row = "<tr><td>";
    if (directory) {
        row += link_open;
        if (!icon_url.empty()) row += "<img border=0 alt=\"Folder\" src=\"" + html_escape(icon_url) + "\"/>";
        row += "</a>";
    }
    row += "</td><td>" + link_open + (directory ? "<b>" + name + "</b>" : name) + " </a></td>";
    row += "<td align=\"right\">&nbsp;&nbsp;";
    // Other kinds keep an empty cell, so that the columns stay aligned.
    if (entry.kind == FtpDirEntry::File) row += format_long_grouped(static_cast<long>(entry.size));
    row += "</td>";
    if (!entry.time.is_empty()) {
        const std::string when = format_date_time(entry.time);
        // The text is cut at its first blank past index 0, the date before it and the time after.
        // Six characters from there are the blank and five more: in "05.03.2024 14:05:09" they are
        // " 14:05", without the seconds.
        const std::size_t space = when.find(' ', 1);
        if (space != std::string::npos) {
            row += "<td align=\"right\">&nbsp;&nbsp;" + when.substr(0, space) + "</td>";
            row += "<td align=\"right\">&nbsp;" + when.substr(space, 6) + "</td>";
        }
    }
    if (entry.kind == FtpDirEntry::Link)
        row += "<td>&nbsp;&nbsp;@ " + html_escape(entry.link_target) + "</td>";
    row += "</tr>\r\n";
    return row;
}

std::string listing_page_tail() { return "</table>\r\n</div>\r\n<hr>\r\n</body>\r\n</html>\r\n"; }

}  // namespace kelp
