// Listing the entries of one directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kelp {

struct DirectoryEntry {
    std::string file_name;
    std::string directory;        // the directory it was found in, as given
    bool is_directory = false;    // false also when the entry could not be examined
    std::uint64_t size = 0;       // bytes of a file
    std::time_t modified = 0;     // last write, seconds since 1970

    const std::string& name() const { return file_name; }
    // join_path (directory, name).
    std::string path() const;
};

// Iterates over one directory, "." and ".." included, in the order the file system
// gives. The error is the errno of the last failure, 0 = none.
class DirectoryListing {
public:
    DirectoryListing() = default;
    // Constructs and opens.
    explicit DirectoryListing(std::string_view directory);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // Closes, remembers the directory and starts the listing; true when no error is
    // left (a missing directory answers false).
    bool open(std::string_view directory);
    // False when nothing is pending; else fills the entry, advances and answers true.
    bool next(DirectoryEntry& entry);
    // Nothing is pending afterwards.
    void close();

    int last_error() const { return error_; }
    const std::string& directory() const { return directory_; }

private:
    void advance();

    void* handle_ = nullptr;  // the system's DIR
    int error_ = 0;
    std::string directory_;
    bool pending_ = false;
    DirectoryEntry entry_;
};

}  // namespace kelp
