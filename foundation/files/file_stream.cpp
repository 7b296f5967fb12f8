/*
 * Opens files by path and flag set on top of the descriptor handling in HandleStream. open closes
 * whatever was open and leaves the real work to open_named, which records path_ and mode_ only on
 * success. close needs both of them to know whether a file must be deleted, and clears them last.
 */
#include "foundation/files/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/files.h"
#include "foundation/files/paths.h"

namespace kelp {

namespace {

// Exclusive and temporary win over the other creation flags, so file_truncate has no effect beside
// them. As an example, kModeAppend becomes O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC.
int open_flags(unsigned mode) {
    int flags = O_CLOEXEC;
    const bool reading = (mode & file_read) != 0;
    const bool writing = (mode & file_write) != 0;
    flags |= writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (mode & file_append) flags |= O_APPEND;
    if (mode & (file_exclusive | file_temporary)) {
        flags |= O_CREAT | O_EXCL;
    } else {
        if (mode & file_create) flags |= O_CREAT;
        if (mode & file_truncate) flags |= O_TRUNC;
    }
    if (mode & file_temporary) flags |= O_NOFOLLOW;
    return flags;
}

// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 16;

}  // namespace

FileStream::FileStream(std::string_view path, unsigned mode) { open(path, mode); }

// The base destructor leaves the descriptor open, so it has to be closed here.
FileStream::~FileStream() { FileStream::close(); }

bool FileStream::open(std::string_view path, unsigned mode) {
    close();
    if (!path.empty() || !(mode & file_temporary)) return open_named(std::string(path), mode);
    // An unnamed temporary file: another process may take a name between the
    // check and the creation, so a taken name means trying the next one.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (open_named(temp_file_name(), mode) || error_ != EEXIST) break;
    }
    return error_ == 0;
}

bool FileStream::open_named(const std::string& path, unsigned mode) {
    error_ = 0;
    const mode_t permissions = (mode & file_temporary) ? 0600 : 0666;
    const int fd = ::open(native_path(path).c_str(), open_flags(mode), permissions);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct stat info;
    // The system lets a directory be opened for reading, so the refusal needs this check on the
    // descriptor.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error_ = EISDIR;
        return false;
    }
    handle_ = OsHandle(fd);
    path_ = path;
    mode_ = mode;
    return true;
}

void FileStream::close() {
    error_ = 0;
    if (handle_.is_valid()) {
        if ((mode_ & file_temporary) && !path_.empty()) ::unlink(native_path(path_).c_str());
        close_handle();
    }
    path_.clear();
    mode_ = 0;
}

}  // namespace kelp
