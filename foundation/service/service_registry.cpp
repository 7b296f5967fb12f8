/*
 * Stores service records as key=value text files in one directory and judges from /proc whether a
 * recorded process still runs. Reads take a shared lock on the directory, while creating, removing
 * and updating hold it exclusively, so that a change starts from the record as it stands at that
 * moment. A record goes out through record_text and comes back through parse_record, so a new key
 * needs both. The registry object holds just the directory path; what processes share lies in the
 * files. A process that died cannot report its end, so current_state checks the stored state
 * against the process.
 */
#include "foundation/service/service_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "foundation/files/file_replacement.h"
#include "foundation/service/service_errors.h"

namespace kelp {

namespace {

// The order follows ServiceState, which starts at 1: RUNNING is 4 and stands at index 3. Both name
// functions count on this.
constexpr const char* kStateNames[] = {"STOPPED",          "START_PENDING", "STOP_PENDING", "RUNNING",
                                       "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
constexpr char kRecordSuffix[] = ".service";
constexpr char kRootDirectory[] = "/var/lib/kelp/services";
constexpr char kUserDirectory[] = "kelp/services";
constexpr mode_t kPrivateDirectory = 0700;
constexpr mode_t kPrivateFile = 0600;

// A name is one path component that a record file can be named after.
bool is_valid_name(std::string_view name) {
    // The view gets its length, 4, because a plain literal would end at the NUL and leave that
    // character unchecked.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

// Every stored text is one line.
bool is_one_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Both bits (1 + 4 = 5) give "STOP SHUTDOWN", 4 alone gives "SHUTDOWN", and no bits give an empty
// value, which parse_controls reads back as 0.
std::string controls_text(unsigned controls) {
    std::string text;
    if (controls & kServiceAcceptStop) text = "STOP";
    if (controls & kServiceAcceptShutdown) text += text.empty() ? "SHUTDOWN" : " SHUTDOWN";
    return text;
}

unsigned parse_controls(std::string_view text) {
    unsigned controls = 0;
    if (text.find("STOP") != std::string_view::npos) controls |= kServiceAcceptStop;
    if (text.find("SHUTDOWN") != std::string_view::npos) controls |= kServiceAcceptShutdown;
    return controls;
}

std::string record_text(const ServiceRecord& record) {
    std::string text;
    auto line = [&text](std::string_view key, const std::string& value) {
        text.append(key).append("=").append(value).append("\n");
    };
    line("display_name", record.display_name);
    // The type and error_control lines are fixed text for people who open the file; parse_record
    // skips both keys. The type that a process reported is stored apart, as status_type.
    line("type", std::to_string(kServiceTypeOwnProcess));
    line("start_type", record.auto_start ? "auto" : "demand");
    line("error_control", "ignore");
    line("command_line", record.command_line);
    // One line per argument, in order, keeps blanks and quotes inside an argument without any
    // escaping.
    for (const std::string& argument : record.command) line("argument", argument);
    line("state", service_state_name(record.status.state));
    line("process_id", std::to_string(record.process_id));
    line("process_start", std::to_string(record.process_start));
    line("status_type", std::to_string(record.status.service_type));
    line("controls_accepted", controls_text(record.status.controls_accepted));
    line("exit_code", std::to_string(record.status.exit_code));
    line("check_point", std::to_string(record.status.check_point));
    line("wait_hint", std::to_string(record.status.wait_hint));
    return text;
}

bool parse_number(const std::string& text, unsigned long long& value) {
    // The digit check comes first because strtoull alone would accept leading blanks and a sign,
    // and would turn "-1" into a huge number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure here.
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool parse_int(const std::string& text, int& value) {
    unsigned long long number = 0;
    if (!parse_number(text, number) || number > 0x7fffffff) return false;
    value = static_cast<int>(number);
    return true;
}

// Lines "key=value", split at the first '=' and kept exactly as written. Unknown keys are
// skipped, so that later versions may add some.
bool parse_record(const std::string& text, ServiceRecord& record) {
    // A record without a valid state line is refused, as is one without a program to run. The
    // other keys may be missing and then keep the defaults of ServiceRecord.
    bool has_state = false;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(position, end - position);
        position = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // "argument=--mode=fast" gives the key "argument" and the value "--mode=fast".
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        unsigned long long number = 0;
        bool ok = true;
        if (key == "display_name") {
            record.display_name = value;
        } else if (key == "start_type") {
            record.auto_start = value == "auto";
        } else if (key == "command_line") {
            record.command_line = value;
        } else if (key == "argument") {
            // Repeated argument lines add up to the command in file order; for the other keys the
            // last line wins.
            record.command.push_back(value);
        } else if (key == "state") {
            ok = has_state = parse_service_state(value, record.status.state);
        } else if (key == "process_id") {
            // The limit 0x7fffffff keeps the number within a signed 32-bit process id, so the cast
            // below cannot make it negative.
            ok = parse_number(value, number) && number <= 0x7fffffff;
            record.process_id = static_cast<pid_t>(number);
        } else if (key == "process_start") {
            ok = parse_number(value, record.process_start);
        } else if (key == "status_type") {
            ok = parse_int(value, record.status.service_type);
        } else if (key == "controls_accepted") {
            record.status.controls_accepted = parse_controls(value);
        } else if (key == "exit_code") {
            ok = parse_int(value, record.status.exit_code);
        } else if (key == "check_point") {
            ok = parse_int(value, record.status.check_point);
        } else if (key == "wait_hint") {
            ok = parse_int(value, record.status.wait_hint);
        }
        if (!ok) return false;
    }
    return has_state && !record.command.empty() && !record.command.front().empty();
}

// Makes the directory and its missing parents, each readable by this user only.
int make_directories(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = path.find_last_of('/');
    // The recursion ends at a directory that exists, at a relative path without a slash, or just
    // below the root, where the slash is at position 0.
    if (slash != std::string::npos && slash > 0) {
        if (int error = make_directories(path.substr(0, slash))) return error;
    }
    // EEXIST counts as success because another process may have made the directory since the stat
    // above.
    if (::mkdir(path.c_str(), kPrivateDirectory) != 0 && errno != EEXIST) return errno;
    return 0;
}

// The registry's lock on the directory: held exclusively from a read to the write that
// follows it, and shared by a plain read, which so waits for a change in progress (a
// process that was just started reads its record only once its start is written).
class RegistryLock {
public:
    // The directory is locked rather than the record, so that the lock also covers a record that
    // does not exist yet or is being removed.
    explicit RegistryLock(const std::string& directory, bool exclusive = true)
        : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            // Without the directory no service can have a record, so a missing directory reads as
            // "not installed". create makes the directory before it locks.
            error_ = errno == ENOENT ? kErrorServiceNotInstalled : errno;
            return;
        }
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            // A signal can interrupt the wait for the lock; the wait then starts again instead of
            // failing the operation.
            if (errno != EINTR) {
                error_ = errno;
                break;
            }
        }
    }
    ~RegistryLock() {
        // Closing the descriptor also releases the lock. Copies are forbidden because two objects
        // would close the same descriptor.
        if (fd_ >= 0) ::close(fd_);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

int write_record(const std::string& path, const ServiceRecord& record) {
    // A line break inside a value would read back as a further key, so such texts are refused
    // before a file is opened.
    if (!is_one_line(record.display_name) || !is_one_line(record.command_line)) return EINVAL;
    for (const std::string& argument : record.command)
        if (!is_one_line(argument)) return EINVAL;
    FileReplacement replacement(path);
    if (!replacement.is_open()) return replacement.stream().last_error() ? replacement.stream().last_error() : EIO;
    ::fchmod(replacement.stream().handle().fd, kPrivateFile);
    if (!replacement.stream().write_string(record_text(record))) return replacement.stream().last_error();
    if (!replacement.commit()) return errno ? errno : EIO;
    return 0;
}

int read_record(const std::string& path, std::string_view name, ServiceRecord& record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return errno == ENOENT || errno == 0 ? kErrorServiceNotInstalled : errno;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parsing fills a separate record, so the caller's record stays untouched when the file is
    // damaged. The name comes from the caller, as the file does not store it.
    ServiceRecord parsed;
    parsed.name = std::string(name);
    if (!parse_record(text, parsed)) return kErrorServiceRecordDamaged;
    record = std::move(parsed);
    return 0;
}

bool is_private(const std::string& path, bool directory) {
    struct stat info;
    // lstat looks at the path itself, so a symbolic link fails the type check below even when its
    // target would pass.
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
    // Only write access for others matters: mode 0644 passes, while 0664 does not.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

const char* service_state_name(ServiceState state) {
    // A value outside 1 to 7 gives an empty text instead of reading past the table.
    const int index = static_cast<int>(state) - 1;
    return index >= 0 && index < 7 ? kStateNames[index] : "";
}

bool parse_service_state(std::string_view text, ServiceState& state) {
    for (int i = 0; i < 7; ++i) {
        if (text == kStateNames[i]) {
            state = static_cast<ServiceState>(i + 1);
            return true;
        }
    }
    return false;
}

ServiceRegistry::ServiceRegistry() : directory_(default_directory()) {}

ServiceRegistry::ServiceRegistry(std::string directory) : directory_(std::move(directory)) {
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

std::string ServiceRegistry::default_directory() {
    const char* chosen = std::getenv(kServiceDirectoryVariable);
    // A variable that is set but empty counts as not set, here and for the two below.
    if (chosen && *chosen) return chosen;
    if (::geteuid() == 0) return kRootDirectory;
    const char* state_home = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over, since the registry would otherwise depend on the
    // working directory of each process.
    if (state_home && *state_home == '/') return std::string(state_home) + "/" + kUserDirectory;
    const char* home = std::getenv("HOME");
    std::string home_directory = home && *home ? home : "";
    if (home_directory.empty()) {
        if (const passwd* entry = ::getpwuid(::geteuid())) home_directory = entry->pw_dir;
    }
    return home_directory + "/.local/state/" + kUserDirectory;
}

std::string ServiceRegistry::record_path(std::string_view name) const {
    return directory_ + "/" + std::string(name) + kRecordSuffix;
}

std::string ServiceRegistry::running_mutex_path(std::string_view name) const {
    return directory_ + "/x-" + std::string(name) + "-running";
}

int ServiceRegistry::read(std::string_view name, ServiceRecord& record) const {
    if (!is_valid_name(name)) return EINVAL;
    RegistryLock lock(directory_, false);
    if (lock.error()) return lock.error();
    return read_record(record_path(name), name, record);
}

int ServiceRegistry::create(const ServiceRecord& record) const {
    if (!is_valid_name(record.name) || record.command.empty() || record.command.front().empty())
        return EINVAL;
    if (int error = make_directories(directory_)) return error;
    RegistryLock lock(directory_);
    if (lock.error()) return lock.error();
    struct stat info;
    // The check runs under the exclusive lock, so of two processes creating the same name the
    // second finds the first one's record and gets 1073.
    if (::lstat(record_path(record.name).c_str(), &info) == 0) return kErrorServiceExists;
    return write_record(record_path(record.name), record);
}

int ServiceRegistry::remove(std::string_view name) const {
    if (!is_valid_name(name)) return EINVAL;
    RegistryLock lock(directory_);
    if (lock.error()) return lock.error();
    if (::unlink(record_path(name).c_str()) == 0) return 0;
    return errno == ENOENT ? kErrorServiceNotInstalled : errno;
}

int ServiceRegistry::update(std::string_view name,
                            const std::function<int(ServiceRecord&)>& change) const {
    if (!is_valid_name(name)) return EINVAL;
    RegistryLock lock(directory_);
    if (lock.error()) return lock.error();
    ServiceRecord record;
    if (int error = read_record(record_path(name), name, record)) return error;
    // The callback runs while the exclusive lock is held. It must not call read, create, remove or
    // update on the same directory: they open it anew, and flock would make them wait for this
    // very call.
    if (int error = change(record)) return error;
    return write_record(record_path(name), record);
}

int ServiceRegistry::check_private(std::string_view name) const {
    if (!is_valid_name(name)) return EINVAL;
    // The directory counts too, because whoever may write to it can replace a record whose own
    // mode is strict.
    return is_private(directory_, true) && is_private(record_path(name), false) ? 0 : EACCES;
}

bool ServiceRegistry::process_is_alive(const ServiceRecord& record) {
    if (record.process_id <= 0) return false;
    const unsigned long long started = process_start_time(record.process_id);
    // An id alone is not enough, as the system reuses ids: if process 4321 was recorded with start
    // 98765 and 4321 now started at 120000, the service is gone. The test against 0 keeps an ended
    // process from matching a recorded start of 0.
    return started != 0 && started == record.process_start;
}

ServiceState ServiceRegistry::current_state(const ServiceRecord& record) {
    // A record left at RUNNING by a process that crashed is answered as STOPPED here; the file
    // itself is not changed.
    if (record.status.state == ServiceState::stopped || !process_is_alive(record))
        return ServiceState::stopped;
    return record.status.state;
}

unsigned long long process_start_time(pid_t process_id) {
    if (process_id <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(process_id) + "/stat");
    if (!in) return 0;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold anything, so fields count from the
    // last ')'. The start time is the 22nd field, the 20th after the state.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    std::size_t position = close + 2;
    const char state = text[position];
    // Z is a process that has ended but was not yet collected by its parent, X and x a dead one;
    // their entry in /proc does not count as running.
    if (state == 'Z' || state == 'X' || state == 'x') return 0;
    // The state is field 3, so passing 19 blanks lands on field 22. A text that ends too early
    // gives 0.
    for (int field = 0; field < 19; ++field) {
        position = text.find(' ', position);
        if (position == std::string::npos) return 0;
        ++position;
    }
    return std::strtoull(text.c_str() + position, nullptr, 10);
}

}  // namespace kelp
