/*
 * Keeps a record on disk of the desktop settings that were changed, with their earlier values, so
 * that this process or a later one can put them back. open() takes a lock file for the display,
 * clears away unfinished writes and reads what an earlier holder left; only after that does save()
 * accept content. save() replaces the journal in one step, or removes it when there is nothing to
 * record. restoreStores() undoes store changes and hands back those that must wait, and
 * restoreStoresForExit() does so for each open journal of the process. g_lock guards the set of
 * open journals and their saved content.
 */
#include "base/desktop/settings/desktop_settings_journal.h"

#include "base/desktop/settings/session_bus.h"
#include "base/logging.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace base {

namespace {

using Desktop = DesktopSettingsStore::Desktop;

// parse() wants exactly this first line; a journal that starts with anything else is treated as
// unusable and removed.
constexpr char kHeader[] = "orvel desktop settings journal 1";
constexpr char kFolderName[] = "orvel";
// Two copies of the largest resource database the environment reads, and room around them.
constexpr off_t kMaxJournalSize = 40 * 1024 * 1024;
// An attempt is used up only when the lock file was replaced between opening and locking it; a
// lock held by another process ends open() at once.
constexpr int kMaxLockAttempts = 8;

// Recursive because save() locks it again on a thread that already holds it, as in
// restoreStoresForExit() or under exclusive().
std::recursive_mutex g_lock;
// Made by the first successful open() and not deleted, so static destruction at exit cannot take
// it away from a journal that is still open.
std::set<DesktopSettingsJournal*>* g_open = nullptr;

// Tab and newline separate fields and lines in the journal, so they must not appear inside a
// value. The backslash is doubled as well: otherwise a value holding a backslash and an "n" would
// be read back as a newline.
std::string escaped(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\t': result += "\\t"; break;
            default: result += c; break;
        }
    }
    return result;
}

// The reverse of escaped(). A backslash at the very end or before an unknown character gives
// nothing, which makes parse() reject the journal instead of restoring a damaged value.
std::optional<std::string> unescaped(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            result += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i])
        {
            case '\\': result += '\\'; break;
            case 'n': result += '\n'; break;
            case 't': result += '\t'; break;
            default: return std::nullopt;
        }
    }
    return result;
}

// "-" for nothing, "=" and the text for a value (an empty value is not nothing).
std::string optionalField(const std::optional<std::string>& value)
{
    // The "=" also keeps a value that is itself "-" apart from no value: it is written as "=-".
    return value ? "=" + escaped(*value) : std::string("-");
}

// An empty field is an error, as optionalField() writes at least one character. On failure *value
// keeps what it had.
bool parseOptionalField(const std::string& field, std::optional<std::string>* value)
{
    if (field == "-")
    {
        value->reset();
        return true;
    }
    if (field.empty() || field[0] != '=')
        return false;
    std::optional<std::string> text = unescaped(field.substr(1));
    if (!text)
        return false;
    *value = std::move(*text);
    return true;
}

// Empty fields are kept, so "a", tab, tab, "b" gives three parts. Even an empty line gives one
// part, which is why parse() may read parts[0] without a check.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (true)
    {
        const size_t tab = line.find('\t', start);
        result.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return result;
        start = tab + 1;
    }
}

// The display name as part of a file name: ":0" and ":0.0" are "_0", "host:10" is "host_10".
// The screen number names no other server.
std::string fileNamePart(std::string display)
{
    const size_t colon = display.rfind(':');
    const size_t dot = display.rfind('.');
    // Only a dot after the last colon starts a screen number. "my.host:1.0" is cut to "my.host:1",
    // while in "my.host:1" the dot belongs to the host and stays.
    if (colon != std::string::npos && dot != std::string::npos && dot > colon)
        display.erase(dot);

    std::string result;
    for (char c : display)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-';
        // A slash becomes "_" too, so the result stays a single name inside the journal's folder.
        result += plain ? c : '_';
    }
    return result.empty() ? std::string("none") : result;
}

// write() may take only part of the text, so the loop goes on from where it stopped. On failure
// errno is left for the caller to report.
bool writeAll(int fd, const std::string& text)
{
    size_t offset = 0;
    while (offset < text.size())
    {
        const ssize_t written = write(fd, text.data() + offset, text.size() - offset);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        offset += static_cast<size_t>(written);
    }
    return true;
}

// A folder of ours that nobody else may write in.
bool isPrivateFolder(int fd)
{
    // Asks about the opened descriptor and not the path, so the answer holds for the very folder
    // the later openat() calls work in.
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// Only works out the names; nothing on disk is touched before open().
DesktopSettingsJournal::DesktopSettingsJournal(const std::string& display,
                                               const std::filesystem::path& folder)
    : display_(display),
      folder_(folder.empty() ? DesktopSettingsJournal::folder() : folder),
      journal_name_("desktop-settings-" + fileNamePart(display) + ".journal"),
      lock_name_("desktop-settings-" + fileNamePart(display) + ".lock")
{
    // Nothing.
}

DesktopSettingsJournal::~DesktopSettingsJournal()
{
    // Waits while another thread walks g_open, so that a journal is not destroyed in the middle of
    // being restored.
    std::lock_guard lock(g_lock);
    if (g_open)
        g_open->erase(this);

    if (lock_fd_ >= 0)
    {
        // A lock file without a journal beside it is of no use to anyone. A process that opened
        // it meanwhile sees the name gone once it holds the lock and takes a new one.
        struct stat info;
        // Only ENOENT proves that there is no journal; after any other error the lock file stays.
        if (fstatat(folder_fd_, journal_name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
        {
            // Removed while the lock is still held, since close() gives it up and another process
            // could then be using the file under this name.
            unlinkat(folder_fd_, lock_name_.c_str(), 0);
        }
        close(lock_fd_);
    }
    if (folder_fd_ >= 0)
        close(folder_fd_);
}

// static
std::filesystem::path DesktopSettingsJournal::folder()
{
    const char* state_home = getenv("XDG_STATE_HOME");
    // A relative value is passed over, here and for HOME below, because the folder would then
    // depend on the working directory.
    if (state_home && state_home[0] == '/')
        return std::filesystem::path(state_home) / kFolderName;

    std::string home;
    if (const char* value = getenv("HOME"); value && value[0] == '/')
        home = value;
    else if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    // The empty path is refused later by openFolder(), so open() fails instead of writing
    // somewhere unexpected.
    if (home.empty() || home[0] != '/')
        return {};
    return std::filesystem::path(home) / ".local" / "state" / kFolderName;
}

// Returns true at once when the lock is already held, without reading the journal again. A false
// answer leaves the journal unregistered, and save() then refuses to write.
bool DesktopSettingsJournal::open()
{
    if (lock_fd_ >= 0)
        return true;
    if (!openFolder())
        return false;

    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt)
    {
        const int fd = openat(folder_fd_, lock_name_.c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            PLOG(WARNING) << "Desktop settings journal: cannot open " << (folder_ / lock_name_);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            // Kept before close(), which may change errno.
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK)
            {
                LOG(WARNING) << "The desktop settings journal of display '" << display_
                             << "' is held by another process";
            }
            else
            {
                PLOG_CODE(WARNING, error) << "Desktop settings journal: flock failed";
            }
            return false;
        }

        // The holder before us may have removed the file it locked: ours must be the one named.
        struct stat held;
        struct stat named;
        // flock() locks the file, not its name. If the earlier holder unlinked it after our
        // openat(), a third process could create and lock a new file of the same name, and both
        // would believe they own the journal. Comparing device and inode shows whether the name
        // still leads to the locked file.
        if (fstat(fd, &held) == 0 &&
            fstatat(folder_fd_, lock_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        {
            lock_fd_ = fd;
            break;
        }
        close(fd);
    }
    if (lock_fd_ < 0)
        return false;

    // Safe to do only under the lock: a temporary file found now cannot belong to a holder that is
    // still writing it.
    removeUnfinishedWrites();
    if (!readLeft())
        left_ = Content();
    // Matches what is on disk, so saving the same content again writes nothing, and
    // restoreStoresForExit() also covers changes left by an earlier process.
    saved_ = left_;

    std::lock_guard lock(g_lock);
    if (!g_open)
        g_open = new std::set<DesktopSettingsJournal*>();
    // Registered last, so whoever walks the set finds only journals that hold their lock and have
    // saved_ filled in.
    g_open->insert(this);
    return true;
}

bool DesktopSettingsJournal::openFolder()
{
    if (folder_fd_ >= 0)
        return true;
    if (folder_.empty() || !folder_.is_absolute())
    {
        LOG(WARNING) << "The user has no home for the desktop settings journal";
        return false;
    }

    // The folders above ours are the user's own (made as XDG asks for them, 0700).
    std::error_code error;
    // The error is not looked at, because mkdir() below fails as well if the parent is missing and
    // its reason is logged.
    std::filesystem::create_directories(folder_.parent_path(), error);
    // Something that already exists is accepted here; the open and isPrivateFolder() below decide
    // whether it can be used.
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
    {
        PLOG(WARNING) << "Desktop settings journal: cannot make " << folder_;
        return false;
    }

    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd_ < 0)
    {
        PLOG(WARNING) << "Desktop settings journal: cannot open " << folder_;
        return false;
    }
    if (!isPrivateFolder(folder_fd_))
    {
        LOG(WARNING) << "Desktop settings journal: " << folder_
                     << " is not a folder of this user closed to others";
        close(folder_fd_);
        // Back to -1 so that a later open() examines the folder afresh instead of taking the early
        // return.
        folder_fd_ = -1;
        return false;
    }
    return true;
}

void DesktopSettingsJournal::removeUnfinishedWrites()
{
    // A process that ended in the middle of save() left its new journal unrenamed.
    const int fd = fcntl(folder_fd_, F_DUPFD_CLOEXEC, 0);
    // fdopendir() takes over the descriptor it is given and closedir() closes it, hence the
    // duplicate: folder_fd_ has to stay open.
    DIR* folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!folder)
    {
        if (fd >= 0)
            close(fd);
        return;
    }
    // The trailing dot keeps the journal itself from matching; only names with the suffix that
    // save() adds do.
    const std::string prefix = journal_name_ + ".";
    std::vector<std::string> unfinished;
    while (const dirent* entry = readdir(folder))
    {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            unfinished.emplace_back(entry->d_name);
    }
    closedir(folder);
    // Removed after the listing is closed, so the folder does not change while it is being read.
    for (const std::string& name : unfinished)
        unlinkat(folder_fd_, name.c_str(), 0);
}

// False means there is nothing to take over, either because no journal exists or because it could
// not be used and was removed; open() then starts with empty content.
bool DesktopSettingsJournal::readLeft()
{
    const int fd = openat(folder_fd_, journal_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return false;
        // A link or something else in the journal's place: it goes, the link itself.
        PLOG(WARNING) << "Desktop settings journal: cannot read " << (folder_ / journal_name_)
                      << ": removed";
        unlinkat(folder_fd_, journal_name_.c_str(), 0);
        return false;
    }

    struct stat info;
    std::string text;
    // Checked before any memory is set aside, so a file of odd type, owner or size is not read at
    // all.
    bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                  info.st_size <= kMaxJournalSize;
    if (usable)
    {
        text.resize(static_cast<size_t>(info.st_size));
        size_t offset = 0;
        while (offset < text.size())
        {
            const ssize_t count = read(fd, text.data() + offset, text.size() - offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            offset += static_cast<size_t>(count);
        }
        // The file may have ended early or a read may have failed; the text is cut to what
        // arrived, and parse() judges that.
        text.resize(offset);
    }
    close(fd);

    std::optional<Content> content = usable ? parse(text) : std::nullopt;
    if (!content)
    {
        LOG(WARNING) << "Desktop settings journal " << (folder_ / journal_name_)
                     << " is not usable: removed";
        unlinkat(folder_fd_, journal_name_.c_str(), 0);
        return false;
    }
    left_ = std::move(*content);
    return true;
}

// saved_ changes only after the disk does, so after a failure the same content is tried again
// instead of being skipped as unchanged.
bool DesktopSettingsJournal::save(const Content& content)
{
    std::lock_guard lock(g_lock);
    if (lock_fd_ < 0)
        return false;
    if (content == saved_)
        return true;

    if (content.empty())
    {
        // A journal that is already gone counts as success, since that is the state wanted.
        if (unlinkat(folder_fd_, journal_name_.c_str(), 0) != 0 && errno != ENOENT)
        {
            PLOG(WARNING) << "Desktop settings journal: cannot remove " << journal_name_;
            return false;
        }
        fsync(folder_fd_);
        saved_ = content;
        return true;
    }

    // Written whole beside the journal and renamed over it: a reader sees the old or the new.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        uint64_t random = 0;
        // Without random bytes the name comes from the process and the attempt: process 4321 on
        // attempt 2 gives 4321002, written in hex as 41eeea.
        if (getrandom(&random, sizeof(random), 0) != sizeof(random))
            random = static_cast<uint64_t>(getpid()) * 1000 + static_cast<uint64_t>(attempt);
        std::ostringstream name;
        name << journal_name_ << "." << std::hex << random;
        temporary = name.str();
        // O_EXCL refuses a name that exists, so no other file is written over. Only that refusal
        // leads to another name; any other error would come back each time and ends the loop.
        fd = openat(folder_fd_, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        PLOG(WARNING) << "Desktop settings journal: cannot create a file in " << folder_;
        return false;
    }

    // The data is flushed before the rename; otherwise a crash could leave the journal's name on a
    // file whose contents never reached the disk.
    const bool written = fchmod(fd, 0600) == 0 && writeAll(fd, serialize(content)) &&
                         fsync(fd) == 0;
    // Holds the reason if writing failed, as close() may change errno. If writing went well, the
    // failure is renameat()'s and errno is still its own.
    const int write_error = errno;
    close(fd);
    if (!written ||
        renameat(folder_fd_, temporary.c_str(), folder_fd_, journal_name_.c_str()) != 0)
    {
        PLOG_CODE(WARNING, written ? errno : write_error)
            << "Desktop settings journal: cannot write " << (folder_ / journal_name_);
        unlinkat(folder_fd_, temporary.c_str(), 0);
        return false;
    }
    // The rename is an entry in the folder, so the folder has to be flushed as well to outlast a
    // crash.
    fsync(folder_fd_);
    saved_ = content;
    return true;
}

// static
std::vector<DesktopSettingsJournal::StoreChange> DesktopSettingsJournal::restoreStores(
    const std::vector<StoreChange>& changes, DesktopSettingsStore* store)
{
    std::map<Desktop, std::unique_ptr<DesktopSettingsStore>> others;
    // Remembers for each store whether it answers, and turns false at the first failure, so a
    // silent store costs one time-out and not one for each change.
    std::map<DesktopSettingsStore*, bool> reachable;
    std::set<DesktopSettingsStore*> used;
    std::vector<StoreChange> kept;
    std::string bus_address;

    // Goes backwards so that repeated changes of one key unwind. With A to B and then B to C
    // recorded, the current C matches the last change and B is written, then B matches the first
    // and A is written. Forwards, the first change would be dropped as altered by someone else and
    // the key would end at B.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
    {
        DesktopSettingsStore* target = nullptr;
        if (store && store->desktop() == change->desktop)
        {
            target = store;
        }
        else
        {
            auto found = others.find(change->desktop);
            if (found == others.end())
            {
                // Looked up only when a store other than the given one is needed.
                if (bus_address.empty())
                    bus_address = sessionBusAddress();
                found = others
                            .emplace(change->desktop,
                                     DesktopSettingsStore::create(change->desktop, bus_address))
                            .first;
            }
            target = found->second.get();
        }

        auto answer = reachable.find(target);
        if (answer == reachable.end())
            answer = reachable.emplace(target, target && target->isReachable()).first;

        // A store may stop answering after it said it does (its session going down): what it
        // did not answer tells nothing of the user's value, so the change waits, and so do its
        // store's later ones, without a time-out each.
        std::optional<std::string> now;
        // The order matters: target may be null, but its entry is then false and it is not used.
        if (!answer->second || !target->tryRead(change->key, &now))
        {
            answer->second = false;
            // Put in front because the walk runs backwards, which restores the recorded order. If
            // 1 and 3 of three changes are kept, the list is first 3, then 1, 3.
            kept.insert(kept.begin(), *change);
            continue;
        }

        // A value someone set since is theirs now.
        if (now != change->written)
        {
            LOG(INFO) << target->name() << " " << change->key
                      << " changed meanwhile: left as it is";
            // Dropped and not kept: it will not be tried again, and the newer value stands.
            continue;
        }
        // A write that timed out may still arrive: the next try then finds the value changed
        // and leaves it.
        if (!(change->previous ? target->write(change->key, *change->previous)
                               : target->reset(change->key)))
        {
            answer->second = false;
            kept.insert(kept.begin(), *change);
            continue;
        }
        used.insert(target);
    }

    // One commit for each store that took a value, after all of its writes.
    for (DesktopSettingsStore* target : used)
        target->commit();
    if (!kept.empty())
    {
        LOG(WARNING) << kept.size() << " desktop setting(s) could not be put back now: their "
                        "store does not answer or take them; kept in the journal";
    }
    return kept;
}

// static
std::unique_lock<std::recursive_mutex> DesktopSettingsJournal::exclusive()
{
    // While the caller holds the returned lock, other threads cannot save or start the restore for
    // exit; the caller itself still can save.
    return std::unique_lock(g_lock);
}

// static
void DesktopSettingsJournal::restoreStoresForExit()
{
    // Locked without a guard and still held on return, also on the early one, so other threads
    // that want to save, open or destroy a journal wait from here on. A caller must be about to
    // end the process.
    g_lock.lock();
    if (!g_open)
        return;

    for (DesktopSettingsJournal* journal : *g_open)
    {
        // A copy, since save() compares the new content with saved_ and then replaces it.
        Content content = journal->saved_;
        if (content.store_changes.empty())
            continue;
        LOG(INFO) << "Putting back the desktop's settings of display '" << journal->display_
                  << "'";
        // No store is passed in, so each one needed is created anew. Wallpaper and resources in
        // the content are not touched and stay in the journal.
        content.store_changes = restoreStores(content.store_changes, nullptr);
        journal->save(content);
    }
}

// static
std::string DesktopSettingsJournal::serialize(const Content& content)
{
    // One record a line, fields separated by tabs. A key "k" that had no value and was set to "v"
    // on desktop 1 becomes the fields store, 1, k, -, v.
    std::string text = std::string(kHeader) + "\n";
    for (const StoreChange& change : content.store_changes)
    {
        text += "store\t" + std::to_string(static_cast<int>(change.desktop)) + "\t" +
                escaped(change.key) + "\t" + optionalField(change.previous) + "\t" +
                escaped(change.written) + "\n";
    }
    // Zero stands for no pixmap and is left out; parse() accordingly rejects a zero.
    if (content.wallpaper_pixmap)
        text += "wallpaper\t" + std::to_string(content.wallpaper_pixmap) + "\n";
    // Two levels of optional: the outer one empty means nothing was recorded and no line is
    // written, the inner one empty means there were no resources before and is written as "-".
    if (content.original_resources)
    {
        text += "resources\t" + optionalField(*content.original_resources) + "\t" +
                escaped(content.written_resources) + "\n";
    }
    return text;
}

// static
std::optional<DesktopSettingsJournal::Content> DesktopSettingsJournal::parse(
    const std::string& text)
{
    // All or nothing: one line that cannot be read makes the whole journal unusable, so a
    // half-understood record is not acted on.
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader)
        return std::nullopt;

    Content content;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        const std::vector<std::string> parts = fields(line);
        if (parts[0] == "store" && parts.size() == 5)
        {
            StoreChange change;
            char* end = nullptr;
            const long desktop = strtol(parts[1].c_str(), &end, 10);
            // *end catches trailing characters such as in "1x", and the range check comes before
            // the cast so that no number outside the known desktops becomes a Desktop.
            if (parts[1].empty() || *end || desktop <= static_cast<long>(Desktop::NONE) ||
                desktop > static_cast<long>(Desktop::KDE))
            {
                return std::nullopt;
            }
            change.desktop = static_cast<Desktop>(desktop);
            std::optional<std::string> key = unescaped(parts[2]);
            std::optional<std::string> written = unescaped(parts[4]);
            if (!key || !written || !parseOptionalField(parts[3], &change.previous))
                return std::nullopt;
            change.key = std::move(*key);
            change.written = std::move(*written);
            content.store_changes.push_back(std::move(change));
        }
        else if (parts[0] == "wallpaper" && parts.size() == 2)
        {
            char* end = nullptr;
            const unsigned long pixmap = strtoul(parts[1].c_str(), &end, 10);
            if (parts[1].empty() || *end || !pixmap)
                return std::nullopt;
            content.wallpaper_pixmap = pixmap;
        }
        else if (parts[0] == "resources" && parts.size() == 3)
        {
            std::optional<std::string> original;
            std::optional<std::string> written = unescaped(parts[2]);
            if (!written || !parseOptionalField(parts[1], &original))
                return std::nullopt;
            // Sets the outer optional even when original is empty, so a "-" comes back as "there
            // were none" and not as "nothing recorded".
            content.original_resources = std::move(original);
            content.written_resources = std::move(*written);
        }
        else
        {
            return std::nullopt;
        }
    }
    return content;
}

} // namespace base
