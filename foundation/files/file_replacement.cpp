/*
 * Creates a uniquely named part file, lets the caller fill it through stream, and ends in commit
 * or abandon. owned_ decides whether abandon may delete part_path_, so a file that another process
 * made under the same name is left alone. The destructor runs abandon, which has nothing to delete
 * after a commit.
 */
#include "foundation/files/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/files.h"
#include "foundation/files/paths.h"

namespace kelp {

namespace {

// Attempts at a fresh name before giving up, as another process may take one first.
constexpr int kNameAttempts = 16;

}  // namespace

FileReplacement::FileReplacement(std::string_view target_path) : target_path_(target_path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        part_path_ = temp_file_name(directory_of(target_path_));
        if (file_.open(part_path_, file_write | file_exclusive)) break;
        if (file_.last_error() != EEXIST) break;
    }
    owned_ = file_.is_open();
    if (!owned_) return;
    struct stat target;
    if (::stat(native_path(target_path_).c_str(), &target) == 0)
        ::fchmod(file_.handle().fd, target.st_mode & 07777);
}

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::commit() {
    if (!file_.is_open()) return false;
    // Both results are taken before close, which resets the error. The fsync precedes the rename
    // so that the target's name does not lead to content that is not yet on disk.
    bool complete = file_.last_error() == 0 && ::fsync(file_.handle().fd) == 0;
    file_.close();
    complete = complete && file_.last_error() == 0;
    if (complete && rename_file(part_path_, target_path_)) {
        part_path_.clear();
        owned_ = false;
        return true;
    }
    abandon();
    return false;
}

void FileReplacement::abandon() {
    file_.close();
    if (owned_) delete_file(part_path_);
    owned_ = false;
    part_path_.clear();
}

}  // namespace kelp
