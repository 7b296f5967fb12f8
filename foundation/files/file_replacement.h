// Rewriting a file safely: the new content goes to a fresh file beside the target,
// which replaces the target in one rename once it is complete. A reader sees the old
// file or the new one, never a half-written one, and a failed write leaves the old
// file as it was.
#pragma once

#include <string>
#include <string_view>

#include "foundation/files/file_stream.h"

namespace kelp {

class FileReplacement {
public:
    // Creates the fresh file exclusively in the target's directory (so the rename stays
    // on one file system), with the target's permissions when the target exists.
    explicit FileReplacement(std::string_view target_path);
    // Deletes the fresh file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool is_open() const { return file_.is_open(); }
    // The fresh file, open for writing.
    FileStream& stream() { return file_; }
    const std::string& target_path() const { return target_path_; }
    // The fresh file's path; after a failed creation the last path tried (which this
    // object does not own); empty once committed or abandoned.
    const std::string& part_path() const { return part_path_; }

    // Writes the fresh file to disk, closes it and renames it over the target. False when
    // any step failed: the fresh file is then deleted and the target left untouched.
    bool commit();
    // Closes and deletes the fresh file; the target stays as it was.
    void abandon();

private:
    std::string target_path_;
    std::string part_path_;
    // Whether the file at part_path_ is this object's own.
    bool owned_ = false;
    FileStream file_;
};

}  // namespace kelp
