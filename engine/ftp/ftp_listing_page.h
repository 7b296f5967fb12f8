// The HTML page of an FTP directory that the gateway sends: a heading with the URL, a
// row leading to the parent directory, one row per entry (folder icon, name, size, date
// and time, link target) and the closing lines.
#pragma once

#include <string>
#include <string_view>

#include "engine/ftp/ftp_dir_entry.h"

namespace kelp {

// The href of an FTP path below the gateway's host: "/" and the path percent-encoded
// ('+' too, which the URL reader would take for a blank). A path that begins with '/'
// has that '/' encoded, so that the href never begins with "//" and names a host.
std::string ftp_path_href(std::string_view path);

// url_text: the URL of the listing as shown, without any login in it.
std::string listing_page_head(std::string_view url_text);
// The row to the parent of path; none for the root (".").
std::string listing_parent_row(std::string_view path);
// The row of an entry of the directory path; icon_url empty leaves the image out.
std::string listing_entry_row(const FtpDirEntry& entry, std::string_view path, std::string_view icon_url);
std::string listing_page_tail();

}  // namespace kelp
