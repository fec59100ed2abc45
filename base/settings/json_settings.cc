/*
 * Turns a flat set of "/"-separated keys into a nested JSON file and back. Loading runs from
 * readFile through optional decryption and a parse to parseObject, which flattens the tree. Saving
 * runs from createDirectories and a trial read of the existing file through buildJson and optional
 * encryption to writeAtomically. The constructor loads and the destructor saves if something
 * changed. The trial read is what stops an object that failed to load from overwriting the file it
 * could not read.
 */
#include "base/settings/json_settings.h"

#include "base/crypto/os_crypt.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

constexpr uintmax_t kMaxFileSize = 10362880;
constexpr size_t kParserChunkSize = 64 * 1024;
constexpr size_t kWriterInitialCapacity = 256;
// Real files nest three levels; a damaged one must not exhaust the stack.
constexpr size_t kMaxDepth = 256;

using Segments = std::vector<std::string_view>;
using Allocator = rapidjson::MemoryPoolAllocator<>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Allocator>;

// Cuts |key| at every "/", trims ASCII white space off every piece and drops empty pieces.
Segments splitKey(std::string_view key)
{
    // The pieces are views into the characters behind |key|, so that string must outlive the
    // result.
    Segments segments;
    size_t start = 0;
    // A key ending in "/" gives one last empty piece at start == size, dropped like the others.
    // "a//c " is cut into "a", "" and "c ", and returns { "a", "c" }.
    while (start <= key.size())
    {
        size_t end = key.find('/', start);
        if (end == std::string_view::npos)
            end = key.size();

        std::string_view piece = trimWhitespaceASCII(key.substr(start, end - start));
        if (!piece.empty())
            segments.push_back(piece);

        start = end + 1;
    }
    return segments;
}

std::string joinSegments(const Segments& segments, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
    {
        if (i != 0)
            result.push_back('/');
        result.append(segments[i]);
    }
    return result;
}

// False when the objects nest deeper than kMaxDepth.
bool parseObject(const Value& object, std::vector<std::string>* names, Settings::Map* map)
{
    // |names| holds the enclosing names, so its size is the depth. The root enters with 0 and an
    // object under 255 names is still read; one under 256 makes the whole read fail.
    if (names->size() >= kMaxDepth)
        return false;

    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    {
        std::string name(it->name.GetString(), it->name.GetStringLength());
        const Value& value = it->value;

        // Builds the full path for a leaf. It must not be called in the object case, where |name|
        // has been moved into |names|.
        auto key = [&]()
        {
            std::string result;
            for (const auto& parent : *names)
            {
                result += parent;
                result.push_back('/');
            }
            result += name;
            return result;
        };

        switch (value.GetType())
        {
            case rapidjson::kObjectType:
                // Push and pop must stay paired, or the siblings that follow would get this
                // object's name in their paths.
                names->push_back(std::move(name));
                if (!parseObject(value, names, map))
                    return false;
                names->pop_back();
                break;

            case rapidjson::kStringType:
                // emplace keeps the first entry for a key, so {"a": "1", "a": "2"} yields "1".
                map->emplace(key(), std::string(value.GetString(), value.GetStringLength()));
                break;

            case rapidjson::kNumberType:
                // Only integers are ever written; other numbers have no text form here.
                if (value.IsInt64())
                    map->emplace(key(), std::to_string(value.GetInt64()));
                else
                    LOG(WARNING) << "Unexpected type: " << static_cast<int>(value.GetType());
                break;

            default:
                LOG(WARNING) << "Unexpected type: " << static_cast<int>(value.GetType());
                break;
        }
    }
    return true;
}

// Builds the whole document in memory; false when the map cannot form one.
bool buildJson(const Settings::Map& map, rapidjson::StringBuffer* buffer)
{
    // Views and pointers into the caller's map, which must stay unchanged until the writer is
    // done.
    struct Entry
    {
        Segments segments;
        const std::string* key;
        const std::string* value;
    };

    // Two passes are needed: "a" sorts before "a/b", so when its turn comes only the complete set
    // of groups can tell that "a" must be left out.
    std::vector<Entry> entries;
    std::set<std::string> groups;

    for (const auto& [key, value] : map)
    {
        Segments segments = splitKey(key);
        if (segments.empty())
        {
            LOG(WARNING) << "Setting with an empty key is not written";
            continue;
        }

        // Every proper prefix is a group: "a/b/c" adds "a" and "a/b".
        for (size_t count = 1; count < segments.size(); ++count)
            groups.insert(joinSegments(segments, count));

        entries.push_back(Entry{ std::move(segments), &key, &value });
    }

    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(*buffer);
    writer.StartObject();

    // Names of the objects currently open below the root. The map's byte order puts keys with the
    // same group prefix next to each other, so an object can stay open between entries. After
    // "a/b/d" this is { "a", "b" }; the entry "a/e" shares one name, closes "b" and writes "e"
    // into "a"; "f/g" then closes "a" and opens "f".
    Segments open;
    for (const auto& entry : entries)
    {
        const Segments& segments = entry.segments;

        // A value whose key also names a group cannot be nested (it can only come from a
        // hand-edited file); the group wins.
        if (groups.contains(joinSegments(segments, segments.size())))
        {
            LOG(WARNING) << "Setting '" << *entry.key
                         << "' collides with a group and is not written";
            continue;
        }

        const size_t last = segments.size() - 1;
        size_t common = 0;
        while (common < open.size() && common < last && open[common] == segments[common])
            ++common;

        while (open.size() > common)
        {
            writer.EndObject();
            open.pop_back();
        }

        for (size_t i = common; i < last; ++i)
        {
            writer.Key(segments[i].data(), static_cast<rapidjson::SizeType>(segments[i].size()));
            writer.StartObject();
            open.push_back(segments[i]);
        }

        writer.Key(segments[last].data(), static_cast<rapidjson::SizeType>(segments[last].size()));
        writer.String(entry.value->data(), static_cast<rapidjson::SizeType>(entry.value->size()));
    }

    while (!open.empty())
    {
        writer.EndObject();
        open.pop_back();
    }

    writer.EndObject();
    return writer.IsComplete();
}

// Creates the missing folders of |folder| owner-only; existing ones are left as they are.
bool createDirectories(const std::filesystem::path& folder, std::error_code* error)
{
    error->clear();
    if (folder.empty() || std::filesystem::is_directory(folder, *error))
        return true;

    // Parents come first, as mkdir makes one level only. The recursion ends at an existing folder
    // or, for a relative path, at the empty one.
    if (!createDirectories(folder.parent_path(), error))
        return false;

    // EEXIST counts as success: another process may have made the folder since the check above.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        *error = std::error_code(errno, std::generic_category());
        return false;
    }

    error->clear();
    return true;
}

// write may accept only part of the data, so the loop advances by what was taken. On false, errno
// holds the reason.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t ret = write(fd, data, size);
        if (ret < 0 && errno == EINTR)
            continue;
        if (ret <= 0)
        {
            // A return of 0 sets no errno, and the caller would otherwise report a leftover one.
            if (ret == 0)
                errno = EIO;
            return false;
        }
        data += ret;
        size -= static_cast<size_t>(ret);
    }
    return true;
}

// Temporary file beside |file|, fsync, rename over it: readers and watchers see either the old
// content or the new one, never a cut file, and a failure leaves the old file whole.
bool writeAtomically(const std::filesystem::path& file, std::string_view content)
{
    // The name must be in the same folder, as rename cannot cross file systems. mkostemp replaces
    // the X characters in place, so |temp| then holds the real name.
    std::string temp = file.string() + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd == -1)
        return false;

    // The steps short-circuit, so errno belongs to the first that failed. fsync must come before
    // the rename, or a crash could leave the new name on content that never reached the disk.
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, content.data(), content.size()) &&
              fsync(fd) == 0;

    // close and unlink may overwrite errno, and writeFile logs it through PLOG. An error from
    // close counts only if none came before it.
    int saved_errno = errno;
    if (close(fd) != 0 && ok)
    {
        ok = false;
        saved_errno = errno;
    }

    if (ok && rename(temp.c_str(), file.c_str()) != 0)
    {
        ok = false;
        saved_errno = errno;
    }

    if (!ok)
    {
        unlink(temp.c_str());
        errno = saved_errno;
        return false;
    }

    // Make the rename itself durable.
    int dir_fd = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd != -1)
    {
        fsync(dir_fd);
        close(dir_fd);
    }
    return true;
}

bool userConfigDir(std::filesystem::path* path)
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is treated as unset, and the path falls back to ".config" in the
    // user's home.
    if (config_home && config_home[0] == '/')
    {
        *path = config_home;
        return true;
    }

    std::filesystem::path home;
    if (!BasePaths::userHome(&home))
        return false;

    *path = home / ".config";
    return true;
}

} // namespace

// The map is filled directly instead of through set(), so a fresh load does not count as a change.
// With an empty path nothing is loaded, and the destructor writes nothing.
JsonSettings::JsonSettings(Scope scope, Encrypted encrypted, std::string_view folder_name,
                           std::string_view file_name)
    : encrypted_(encrypted),
      path_(filePath(scope, folder_name, file_name))
{
    if (path_.empty())
        return;

    // A failure is logged; the object then starts empty.
    readFile(path_, map(), encrypted_);
}

JsonSettings::~JsonSettings()
{
    if (isModified() && !path_.empty())
        writeFile(path_, constMap(), encrypted_);
}

// static
std::filesystem::path JsonSettings::filePath(Scope scope, std::string_view folder_name,
                                             std::string_view file_name)
{
    // An empty path is the sign for "no file": the constructor and destructor then skip their file
    // access, and isWritable returns false.
    if (folder_name.empty() || file_name.empty())
        return std::filesystem::path();

    std::filesystem::path base_dir;
    switch (scope)
    {
        case Scope::HOST:
            if (!BasePaths::currentExecDir(&base_dir))
                return std::filesystem::path();
            break;

        case Scope::APPLICATION:
            // A user cannot write beside the executable; the program's own files live in the
            // user's configuration folder.
            if (!userConfigDir(&base_dir))
                return std::filesystem::path();
            base_dir /= "ravlin";
            break;

        default:
            return std::filesystem::path();
    }

    std::filesystem::path path = base_dir / folder_name / file_name;
    // Replaces an existing extension instead of adding one: "host" and "host.txt" both give
    // "host.json".
    path.replace_extension("json");
    return path;
}

// Finds out by trying: it opens or creates files much as a write would and removes what it made,
// except for missing folders, which it creates and leaves.
bool JsonSettings::isWritable() const
{
    if (path_.empty())
        return false;

    std::error_code error;
    if (std::filesystem::exists(path_, error))
    {
        int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd == -1)
            return false;
        close(fd);

        // The file is replaced by a new one on writing, so its folder must take files too.
        std::string temp = path_.string() + ".XXXXXX";
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd == -1)
            return false;
        close(fd);
        unlink(temp.c_str());
        return true;
    }

    if (!createDirectories(path_.parent_path(), &error))
        return false;

    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd == -1)
        return false;
    close(fd);
    unlink(path_.c_str());
    return true;
}

// static
bool JsonSettings::readFile(const std::filesystem::path& file, Map& map, Encrypted encrypted)
{
    // Cleared before anything can fail, so a false result leaves the map empty instead of holding
    // old entries.
    map.clear();

    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status))
        return true;

    if (!std::filesystem::is_regular_file(status))
    {
        LOG(ERROR) << "Specified configuration file is not a file: '" << file << "'";
        return false;
    }

    // An unknown size is turned into the largest number and so fails the limit below. An empty
    // file is a valid empty set in both modes, and is neither decrypted nor parsed.
    uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        size = std::numeric_limits<uintmax_t>::max();
    else if (size == 0)
        return true;

    if (size > kMaxFileSize)
    {
        LOG(ERROR) << "Too big settings file: '" << file << "' (" << size << " bytes)";
        return false;
    }

    std::string content(static_cast<size_t>(size), '\0');
    std::ifstream stream(file, std::ios::binary);
    if (!stream.read(content.data(), static_cast<std::streamsize>(content.size())))
    {
        LOG(ERROR) << "Failed to read config file: '" << file << "'";
        return false;
    }

    if (encrypted == Encrypted::YES)
    {
        std::string plain;
        if (!OSCrypt::decryptString(content, &plain))
        {
            LOG(ERROR) << "Failed to decrypt config file: '" << file << "'";
            return false;
        }
        content = std::move(plain);
    }

    Allocator allocator(kParserChunkSize);
    Document document(&allocator);
    // The iterative parser keeps its state on the heap, so nesting cannot overflow the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(content.c_str());

    if (document.HasParseError())
    {
        LOG(ERROR) << "The configuration file is damaged: '" << file << "' ("
                   << static_cast<int>(document.GetParseError()) << ")";
        return false;
    }

    if (!document.IsObject())
    {
        LOG(ERROR) << "The configuration file is damaged: '" << file << "' (not an object)";
        return false;
    }

    std::vector<std::string> names;
    if (!parseObject(document, &names, &map))
    {
        map.clear();
        LOG(ERROR) << "The configuration file is damaged: '" << file << "' (nested too deeply)";
        return false;
    }
    return true;
}

// static
bool JsonSettings::writeFile(const std::filesystem::path& file, const Map& map,
                             Encrypted encrypted)
{
    std::error_code error;
    if (!createDirectories(file.parent_path(), &error))
    {
        LOG(WARNING) << "create_directories failed: " << error.message();
        return false;
    }

    // Settings that could not be read would be lost for good by writing over them.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
    {
        // Only the success of this read matters. The mode counts too: a plain JSON file written
        // with YES fails to decrypt and is kept.
        Map existing;
        if (!readFile(file, existing, encrypted))
        {
            LOG(ERROR) << "Failed to write config file: the existing file '" << file
                       << "' cannot be read and is kept";
            return false;
        }
    }

    rapidjson::StringBuffer buffer(nullptr, kWriterInitialCapacity);
    if (!buildJson(map, &buffer))
    {
        LOG(ERROR) << "Incomplete json document";
        return false;
    }

    // |content| is only a view, first of the buffer and then of |protected_content|; both must
    // live until writeAtomically returns.
    std::string_view content(buffer.GetString(), buffer.GetSize());
    std::string protected_content;
    if (encrypted == Encrypted::YES)
    {
        if (!OSCrypt::encryptString(content, &protected_content))
        {
            LOG(ERROR) << "Failed to encrypt config file";
            return false;
        }
        content = protected_content;
    }

    if (!writeAtomically(file, content))
    {
        PLOG(ERROR) << "Failed to write config file";
        return false;
    }

    return true;
}

} // namespace base
