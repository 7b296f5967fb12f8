// The reader of the system's configuration files: one "key = value" setting per line; in
// files of records, an empty line ends each record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/streams/stream.h"

namespace kelp {

using SettingHandler = std::function<void(const std::string& key, const std::string& value)>;
// Called for each empty line, where a record of settings ends.
using RecordEndHandler = std::function<void()>;

// Reads the stream line by line: each line is trimmed; empty lines and lines that begin
// with '#' or ';' are comments; any other line is split at its first '=' into a key
// (trimmed, lower-cased) and a value (trimmed) and handed on, in file order. Lines
// without '=' are skipped. Empty lines call end_of_record when one is given.
void read_settings_lines(Stream& in, const SettingHandler& handle, const RecordEndHandler& end_of_record = {});

// The same over the file at path, read through a 4096-byte buffer. False, with nothing
// handed on, when the file cannot be opened.
bool read_settings_file(std::string_view path, const SettingHandler& handle,
                        const RecordEndHandler& end_of_record = {});

// What read_settings_text found at a path.
enum class SettingsText {
    read,     // the text holds the file
    missing,  // the file cannot be opened: it reads as empty
    refused,  // no settings file: why says what is wrong with it
};

// Reads a whole settings file without ever waiting on it, for a reader that must not
// block or fill memory: a path that is no regular file (a FIFO, a device, a folder),
// a file larger than max_size bytes and a file that holds a NUL byte are refused.
SettingsText read_settings_text(std::string_view path, std::size_t max_size, std::string& text,
                                std::string& why);

}  // namespace kelp
