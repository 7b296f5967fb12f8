/*
 * Wraps the system's file calls, passing caller paths through native_path first, and reports
 * failure by return value. It also keeps the process's private temporary directory: temp_directory
 * makes it once through make_temp_directory, which records its name and owner and registers
 * remove_private_directory to run at exit.
 */
#include "foundation/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/files/paths.h"

namespace kelp {

namespace {

// Stays empty until mkdtemp succeeds, so the fallback to the shared system directory is never
// cleaned out at exit. The exit handler reads this copy because the static in temp_directory is
// completed after the handler is registered and is therefore destroyed before it runs.
std::string private_directory;
pid_t private_directory_owner = 0;

// Removes the private temporary directory and the files left in it. Only this
// process writes there, so everything inside is its own.
void remove_private_directory() {
    // A forked copy of the process that exits leaves the directory to its parent.
    if (private_directory.empty() || ::getpid() != private_directory_owner) return;
    if (DIR* dir = ::opendir(private_directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
        ::closedir(dir);
    }
    ::rmdir(private_directory.c_str());
}

// A relative TMPDIR is ignored, since its meaning would change with the current directory. One
// trailing slash is dropped, so "/var/tmp/" gives "/var/tmp", while a lone "/" is kept.
std::string system_temp_directory() {
    const char* variable = std::getenv("TMPDIR");
    std::string directory = variable && variable[0] == '/' ? variable : "/tmp";
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

std::string make_temp_directory() {
    const std::string base = system_temp_directory();
    std::string pattern = base + "/kelp-XXXXXX";
    // mkdtemp replaces the X characters inside pattern itself, so pattern holds the real name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return base + "/";
    private_directory = pattern;
    private_directory_owner = ::getpid();
    std::atexit(remove_private_directory);
    return pattern + "/";
}

}  // namespace

// As every backslash is turned, a file whose name really contains one cannot be reached through
// these functions.
std::string native_path(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

bool delete_file(std::string_view path) { return ::unlink(native_path(path).c_str()) == 0; }

void create_private_file(std::string_view path) {
    const int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

bool rename_file(std::string_view from, std::string_view to) {
    return ::rename(native_path(from).c_str(), native_path(to).c_str()) == 0;
}

bool file_exists(std::string_view path) {
    struct stat info;
    // stat follows symbolic links, so a dangling link counts as missing.
    return ::stat(native_path(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

DateTime file_modification_time(std::string_view path) {
    DateTime time;
    struct stat info;
    if (::stat(native_path(path).c_str(), &info) == 0) time.set_from_time(info.st_mtime);
    return time;
}

FileStamp file_stamp(std::string_view path) {
    FileStamp stamp;
    struct stat info;
    if (::stat(native_path(path).c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    // Whole seconds are scaled to nanoseconds and the remainder added: 2 s and 5 ns give
    // 2000000005.
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    return stamp;
}

bool create_directory(std::string_view path) {
    return ::mkdir(native_path(strip_trailing_separator(path)).c_str(), 0777) == 0;
}

bool create_directories(std::string_view path) {
    const std::string native = native_path(strip_trailing_separator(path));
    if (native.empty()) return false;
    struct stat info;
    if (::stat(native.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    // The parents first; "/" and "." end the walk up.
    const std::size_t slash = native.find_last_of('/');
    // For "a/b/c" with only "a" present, the calls go down to "a", then make "a/b" and finally
    // "a/b/c". The result of the inner call can be ignored, because mkdir below fails when the
    // parent is still missing.
    if (slash != std::string::npos && slash > 0) create_directories(native.substr(0, slash));
    if (::mkdir(native.c_str(), 0777) == 0) return true;
    // Another process may have made the directory since the first stat; that counts as success,
    // but a file of that name does not.
    return errno == EEXIST && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool set_current_directory(std::string_view path) {
    return ::chdir(native_path(path).c_str()) == 0;
}

std::string current_directory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

const std::string& temp_directory() {
    // The static is initialized once even when several threads arrive together, and later changes
    // to TMPDIR have no effect.
    static const std::string directory = make_temp_directory();
    return directory;
}

std::string current_process_id_text() {
    return std::to_string(static_cast<unsigned long>(::getpid()));
}

}  // namespace kelp
