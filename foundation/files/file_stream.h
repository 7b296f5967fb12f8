// A stream on a file opened by path and mode.
#pragma once

#include <string>
#include <string_view>

#include "foundation/files/handle_stream.h"

namespace kelp {

// File mode flags, combined by OR. With neither file_read nor file_write the file is
// read. The creation rule comes from file_create, file_exclusive and file_truncate
// together: none opens an existing file only; file_create opens or creates;
// file_truncate empties an existing file only (a missing one is an error);
// file_create | file_truncate creates or empties; any combination holding
// file_exclusive creates a new file only.
constexpr unsigned file_read = 1;
constexpr unsigned file_write = 2;
// Every write goes to the end of the file, whatever the position.
constexpr unsigned file_append = 4;
constexpr unsigned file_create = 8;
constexpr unsigned file_exclusive = 16;
constexpr unsigned file_truncate = 32;
// A new file, readable by this user only, that is deleted when it is closed; it is
// always created exclusively and never through a symbolic link. An empty path
// becomes a fresh name in the private temporary directory.
constexpr unsigned file_temporary = 64;

// The modes in use: read an existing file; read and write it; write a log (append,
// open or create); rewrite a file (create or empty).
constexpr unsigned kModeRead = file_read;
constexpr unsigned kModeReadWrite = file_read | file_write;
constexpr unsigned kModeAppend = file_write | file_append | file_create;
constexpr unsigned kModeRewrite = file_write | file_create | file_truncate;

class FileStream : public HandleStream {
public:
    FileStream() = default;
    // Opens at once; a failure stays as the stream's error.
    FileStream(std::string_view path, unsigned mode);
    ~FileStream() override;

    // Closes first and clears the error; true when the file is open. Every descriptor
    // is opened close-on-exec, so child processes never inherit it. Directories are
    // refused (EISDIR).
    bool open(std::string_view path, unsigned mode);
    // Clears the error, closes the descriptor (a failure is kept) and deletes a
    // temporary file; the path becomes empty.
    void close() override;

    bool is_open() const { return handle_.is_valid(); }
    // The path as given (the generated one for an unnamed temporary file); empty
    // while closed.
    const std::string& path() const { return path_; }
    unsigned mode() const { return mode_; }

private:
    bool open_named(const std::string& path, unsigned mode);

    std::string path_;
    unsigned mode_ = 0;
};

}  // namespace kelp
