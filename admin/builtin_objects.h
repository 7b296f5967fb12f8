// The objects the proxy serves from memory: the null objects that filters put in place
// of blocked content, and the folder icon of FTP directory listings. Constant bytes,
// read by every worker thread without a lock.
#pragma once

#include <string_view>

namespace kelp {

// A transparent 1x1 GIF89a image, 43 bytes.
std::string_view null_gif();
// An uncompressed Flash movie of version 4 with one empty white frame, 30 bytes.
std::string_view null_swf();
// A 17 x 14 GIF89a picture of a folder with a 256-entry colour table, 986 bytes (the
// image up to its trailer, then one zero byte).
std::string_view folder_gif();

inline constexpr std::string_view kGifType = "image/gif";
inline constexpr std::string_view kFlashType = "application/x-shockwave-flash";

}  // namespace kelp
