#ifndef BASE_WIN_DRIVE_ENUMERATOR_H
#define BASE_WIN_DRIVE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// The mounted file systems that hold files of users (disks, removable media and network file
// systems; not the kernel's pseudo file systems), from the mount table, each mount point once.
class DriveEnumerator
{
public:
    class DriveInfo
    {
    public:
        const std::string& path() const { return path_; }
        const std::string& fileSystem() const { return file_system_; }
        // Sizes from statvfs on the mount point; 0 when it fails.
        uint64_t totalSize() const;
        uint64_t freeSize() const;

    private:
        friend class DriveEnumerator;
        std::filesystem::path root_path_;
        std::string path_;
        std::string file_system_;
    };

    explicit DriveEnumerator(const std::filesystem::path& root = "/");
    ~DriveEnumerator();

    bool isAtEnd() const { return index_ >= drives_.size(); }
    void advance() { ++index_; }
    const DriveInfo& driveInfo() const { return drives_[index_]; }

    // Whether a mount of |type| from |source| is a drive a user would look for.
    static bool isDriveFileSystem(const std::string& type, const std::string& source);

private:
    std::vector<DriveInfo> drives_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_DRIVE_ENUMERATOR_H
