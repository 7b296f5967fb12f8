/*
 * Reads a directory one entry ahead of its caller. open starts the listing, advance fills entry_
 * and sets pending_, and next hands that entry out before it fetches the following one. A read
 * failure therefore shows in last_error while the last good entry is still being delivered.
 */
#include "foundation/files/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "foundation/files/files.h"
#include "foundation/files/paths.h"

namespace kelp {

std::string DirectoryEntry::path() const { return join_path(directory, file_name); }

DirectoryListing::DirectoryListing(std::string_view directory) { open(directory); }

DirectoryListing::~DirectoryListing() { close(); }

bool DirectoryListing::open(std::string_view directory) {
    close();
    error_ = 0;
    directory_.assign(directory);
    // opendir gives a close-on-exec descriptor.
    DIR* dir = ::opendir(native_path(directory_.empty() ? "." : directory_).c_str());
    if (dir == nullptr) {
        error_ = errno;
        return false;
    }
    handle_ = dir;
    advance();
    // The first entry has been read by now, so a failure there fails the open too, while an empty
    // result without an error does not.
    return error_ == 0;
}

void DirectoryListing::advance() {
    DIR* dir = static_cast<DIR*>(handle_);
    pending_ = false;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero beforehand.
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr) {
        // The end of the listing is no error.
        error_ = errno;
        return;
    }
    entry_ = DirectoryEntry();
    entry_.file_name = found->d_name;
    entry_.directory = directory_;
    struct stat info;
    // What the name leads to; a dangling link is described as the link itself.
    if (::fstatat(::dirfd(dir), found->d_name, &info, 0) == 0 ||
        ::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        entry_.is_directory = S_ISDIR(info.st_mode);
        entry_.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
        entry_.modified = info.st_mtime;
    }
    pending_ = true;
}

bool DirectoryListing::next(DirectoryEntry& entry) {
    if (!pending_) return false;
    // The copy has to come first, because advance overwrites entry_.
    entry = entry_;
    advance();
    return true;
}

void DirectoryListing::close() {
    if (handle_) ::closedir(static_cast<DIR*>(handle_));
    handle_ = nullptr;
    pending_ = false;
}

}  // namespace kelp
