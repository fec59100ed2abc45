/*
 * Builds, in its constructor, the list of shared files that smbd processes hold open. Disk shares
 * give the folders to look for; then the numeric entries of /proc are narrowed to smbd, and the
 * descriptor links of each are matched against those folders. The user name comes from the owner
 * of the process folder. Iterating afterwards only moves an index over that finished list, so a
 * new object is needed to see changes.
 */
#include "base/net/open_files_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/win/net_share_enumerator.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace base {

namespace {

// User names by uid from the passwd file under |root|.
std::map<uint32_t, std::string> userNames(const std::filesystem::path& root)
{
    std::map<uint32_t, std::string> names;
    std::optional<std::string> text = readFileToString(underRoot(root, "/etc/passwd"), 16 << 20);
    if (!text)
        return names;
    std::istringstream stream(*text);
    std::string line;
    while (std::getline(stream, line))
    {
        std::istringstream fields(line);
        std::string name, password, uid;
        // Only the first three fields are read: "alice:x:1000:1000::/home/alice:/bin/sh" gives the
        // name "alice" and uid 1000. A line with a missing or non-numeric uid is skipped.
        if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
            std::getline(fields, uid, ':') && !uid.empty() &&
            uid.find_first_not_of("0123456789") == std::string::npos)
        {
            // When several accounts share a uid, emplace keeps the one listed first.
            names.emplace(static_cast<uint32_t>(std::strtoul(uid.c_str(), nullptr, 10)), name);
        }
    }
    return names;
}

bool isUnder(const std::string& path, const std::string& folder)
{
    // back() below needs a non-empty string, and a relative folder cannot hold an absolute link
    // target.
    if (folder.empty() || folder.front() != '/')
        return false;
    std::string prefix = folder;
    // The closing slash makes the match stop at a whole path component: "/srv/data" covers
    // "/srv/data/report.odt" but not "/srv/database/other", nor the folder itself.
    if (prefix.back() != '/')
        prefix.push_back('/');
    return startsWith(path, prefix);
}

} // namespace

OpenFilesEnumerator::OpenFilesEnumerator(const std::filesystem::path& root)
{
    std::vector<std::string> folders;
    const win::NetShareEnumerator shares(root);
    for (const win::NetShareEnumerator::Share& share : shares.shares())
    {
        if (share.type == win::NetShareEnumerator::kTypeDisk && !share.local_path.empty())
            folders.push_back(share.local_path);
    }
    if (folders.empty())
        return;

    std::map<uint32_t, std::string> users;
    bool users_read = false;

    const std::filesystem::path proc = underRoot(root, "/proc");
    for (const std::string& pid : listDirectory(proc))
    {
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (readSysfsString(proc / pid / "comm") != "smbd")
            continue;

        // Each client connection is served by its own smbd running as the client's user.
        struct stat info;
        std::string user;
        if (stat((proc / pid).c_str(), &info) == 0)
        {
            // The passwd file is read when the first smbd turns up. The flag, rather than an empty
            // map, marks it as read, so a missing file is not tried again for every process.
            if (!users_read)
            {
                users = userNames(root);
                users_read = true;
            }
            auto found = users.find(info.st_uid);
            user = found != users.end() ? found->second : std::to_string(info.st_uid);
        }

        for (const std::string& fd : listDirectory(proc / pid / "fd"))
        {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(proc / pid / "fd" / fd, error).string();
            // A descriptor can be closed between the listing and this read; the error code turns
            // that into a skipped entry instead of an exception.
            if (error)
                continue;
            bool shared = false;
            for (const std::string& folder : folders)
                shared = shared || isUnder(target, folder);
            if (!shared)
                continue;

            OpenFile file;
            // Numbering starts at 1 and has no gaps, since skipped descriptors never get here. A
            // file open through two descriptors is listed twice, under two ids.
            file.id = static_cast<uint32_t>(files_.size() + 1);
            file.user_name = toValidUtf8(user);
            file.file_path = toValidUtf8(target);
            files_.push_back(std::move(file));
        }
    }
}

} // namespace base
