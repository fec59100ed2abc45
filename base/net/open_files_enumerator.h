#ifndef BASE_NET_OPEN_FILES_ENUMERATOR_H
#define BASE_NET_OPEN_FILES_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

// The files that network clients hold open on this computer: the files under a shared folder that
// the Samba server processes (smbd) have open. Empty where no file server runs.
class OpenFilesEnumerator
{
public:
    struct OpenFile
    {
        uint32_t id = 0;
        std::string user_name;
        uint32_t lock_count = 0;
        std::string file_path;
    };

    explicit OpenFilesEnumerator(const std::filesystem::path& root = "/");

    bool isAtEnd() const { return index_ >= files_.size(); }
    void advance() { ++index_; }
    const OpenFile& file() const { return files_[index_]; }

private:
    std::vector<OpenFile> files_;
    size_t index_ = 0;
};

} // namespace base

#endif // BASE_NET_OPEN_FILES_ENUMERATOR_H
