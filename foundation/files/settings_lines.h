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

}  // namespace kelp
