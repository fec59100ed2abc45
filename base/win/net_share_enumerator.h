#ifndef BASE_WIN_NET_SHARE_ENUMERATOR_H
#define BASE_WIN_NET_SHARE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// The shares of the Samba file server's configuration (/etc/samba/smb.conf); none where Samba is
// not configured. Shares switched off with "available = no" are left out.
class NetShareEnumerator
{
public:
    // Share types of the network management interface.
    static constexpr uint32_t kTypeDisk = 0;
    static constexpr uint32_t kTypePrinter = 1;
    static constexpr uint32_t kUnlimited = 0xFFFFFFFF;

    struct Share
    {
        std::string name;
        std::string description;
        uint32_t type = kTypeDisk;
        std::string local_path;
        uint32_t current_uses = 0;
        uint32_t max_uses = kUnlimited;
    };

    explicit NetShareEnumerator(const std::filesystem::path& root = "/");

    bool isAtEnd() const { return index_ >= shares_.size(); }
    void advance() { ++index_; }
    const Share& share() const { return shares_[index_]; }
    const std::vector<Share>& shares() const { return shares_; }

    // The text of a share type: "Disk", "Printer", "Device", "IPC", "Temporary", "Special" or
    // empty for others.
    static std::string typeName(uint32_t type);

    // The shares of a configuration text.
    static std::vector<Share> parse(const std::string& text);

private:
    std::vector<Share> shares_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_NET_SHARE_ENUMERATOR_H
