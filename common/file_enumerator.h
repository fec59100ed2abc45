#ifndef COMMON_FILE_ENUMERATOR_H
#define COMMON_FILE_ENUMERATOR_H

#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include <dirent.h>

namespace common {

// Walks the entries of one directory for a file listing, leaving out "." and "..".
// Used on one thread; the worker checks that the path is a directory before it starts.
class FileEnumerator
{
public:
    // The current entry. A link to a file is described by that file; any other link (to a
    // folder, dangling) as itself, never as a folder.
    struct FindData
    {
        std::string name; // Native bytes, a single name (no '/').
        uint64_t size = 0;
        int64_t last_write_time = 0; // Seconds since 1970-01-01 UTC.
        bool is_directory = false;
    };

    explicit FileEnumerator(const std::filesystem::path& root_path);
    ~FileEnumerator();

    // FILE_ERROR_SUCCESS unless the directory could not be opened or read; a listing that
    // failed part-way is not reported as complete.
    proto::FileError status() const { return status_; }

    bool isAtEnd() const { return dir_ == nullptr; }
    void advance();

    // Valid while !isAtEnd().
    const FindData& findData() const { return find_data_; }

private:
    void readNext();
    void close();

    proto::FileError status_ = proto::FILE_ERROR_SUCCESS;
    FindData find_data_;
    DIR* dir_ = nullptr;

    FileEnumerator(const FileEnumerator&) = delete;
    FileEnumerator& operator=(const FileEnumerator&) = delete;
};

} // namespace common

#endif // COMMON_FILE_ENUMERATOR_H
