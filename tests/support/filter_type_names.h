// The type names of the 19 filter types, in the order of their registration.
#pragma once

namespace kelp::test {

inline const char* const kFilterTypeNames[] = {
    "Animation Filter",      "Blacklist",       "Comment Signature Filter",
    "Content Filter",        "Cookie Filter",   "Content Type Filter",
    "External Filter",       "Form Filler",     "File Type Filter",
    "Image Filter",          "Media Grabber",   "Popup Filter",
    "Request Header Filter", "Script Filter",   "Script Signature Filter",
    "Search Engine Filter",  "Shortcut Filter", "Tag Filter",
    "Text Signature Filter",
};

}  // namespace kelp::test
