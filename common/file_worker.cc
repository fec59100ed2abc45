/*
 * Carries out file requests on the local file system and answers each with one reply. FileWorker
 * posts every task to its task runner, where Impl picks the handler, runs it and sets the reply on
 * the task. Listing, creating, renaming and removing finish within one request. A transfer spans
 * many: a download request opens a packetizer that packet requests then read from, and an upload
 * request opens a depacketizer that packets are written to, until the last packet or an error ends
 * it. Handlers use a requested path only after nativePath() has accepted it.
 */
#include "common/file_worker.h"

#include "base/logging.h"
#include "base/keep_awake.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "common/drive_enumerator.h"
#include "common/file_depacketizer.h"
#include "common/file_enumerator.h"
#include "common/file_packetizer.h"
#include "common/file_task.h"
#include "common/user_folders.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Listings show a name that is not UTF-8 with U+FFFD in place of its bad bytes. True when
// |name| in |folder| reads the same as another entry shown that way, so that a request for it
// could act on the wrong one.
bool isAmbiguousName(const std::filesystem::path& folder, const std::string& name)
{
    // A name without U+FFFD cannot be the repaired form of another one, so the usual case costs no
    // folder scan.
    if (name.find(kReplacementCharacter) == std::string::npos)
        return false;

    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;

    bool ambiguous = false;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view other = entry->d_name;
        // With an entry "a" plus a bad byte 0xFF, the listing shows "a" plus U+FFFD. A request for
        // that shown name is ambiguous whether or not an entry is really called so, because the
        // first entry alone already matches here.
        if (other != name && base::toValidUtf8(other) == name)
        {
            ambiguous = true;
            break;
        }
    }
    closedir(dir);
    return ambiguous;
}

// A path from a request as a native path. It must be valid UTF-8 and absolute, and it may not
// hold NUL (which would cut it short) or ".." (which would make it name something else than it
// reads as), nor an element that a listing shows the same as another entry.
bool nativePath(const std::string& utf8_path, std::filesystem::path* path)
{
    if (utf8_path.empty() || utf8_path[0] != '/')
        return false;

    if (utf8_path.find('\0') != std::string::npos)
        return false;

    // Repairing leaves valid text as it is, so any difference means that the path held bad bytes.
    if (base::toValidUtf8(utf8_path) != utf8_path)
        return false;

    std::filesystem::path result(utf8_path);
    std::filesystem::path folder;
    for (const std::filesystem::path& element : result)
    {
        if (element == "..")
            return false;
        // |folder| is the part of the path already walked. For "/a/b" the elements are "/", "a"
        // and "b": the root is taken without a lookup, then "a" is looked up in "/" and "b" in
        // "/a".
        if (!folder.empty() && isAmbiguousName(folder, element.native()))
        {
            LOG(WARNING) << "Ambiguous name in path: " << utf8_path;
            return false;
        }
        folder /= element;
    }

    *path = std::move(result);
    // |path| is written only on success; after false the caller's value is unchanged.
    return true;
}

// Whether anything (a dangling link too) is there; |error| is set when that cannot be told.
bool pathExists(const std::filesystem::path& path, bool* error)
{
    // lstat() does not follow a link in the last element, which is why a dangling link counts as
    // present.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
    {
        *error = false;
        return true;
    }

    *error = (errno != ENOENT && errno != ENOTDIR);
    // ENOENT and ENOTDIR prove that nothing is there. After another errno, such as EACCES for a
    // parent folder, the result is false as well, so callers for whom absence matters must look at
    // |error| too.
    return false;
}

// Stands in for rename() when the two paths lie on different file systems: copies the file, then
// unlinks the original. Takes regular files only, so a folder, link or device gives false before
// anything is copied.
bool moveAcrossFileSystems(const std::filesystem::path& old_path,
                           const std::filesystem::path& new_path)
{
    struct stat st;
    if (lstat(old_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    std::error_code error_code;
    if (!std::filesystem::copy_file(old_path, new_path, error_code))
    {
        std::filesystem::remove(new_path, error_code);
        return false;
    }

    if (unlink(old_path.c_str()) != 0)
    {
        // The original could not be removed, so the copy goes instead; otherwise a move reported
        // as failed would leave the file in both places.
        std::filesystem::remove(new_path, error_code);
        return false;
    }

    return true;
}

} // namespace

// The worker's state, held by std::shared_ptr so that posted tasks can keep it alive after the
// FileWorker is gone. It has room for one download and one upload at a time, and the two do not
// affect each other.
class FileWorker::Impl : public std::enable_shared_from_this<Impl>
{
public:
    Impl(std::shared_ptr<base::TaskRunner> task_runner,
         std::shared_ptr<base::KeepAwake> keep_awake);
    ~Impl();

    std::shared_ptr<base::TaskRunner> taskRunner() const { return task_runner_; }

    // Must run on the task runner's thread. Failures are reported in the reply's error code, and
    // the returned pointer is never null.
    std::unique_ptr<proto::FileReply> doRequest(const proto::FileRequest& request);

private:
    std::unique_ptr<proto::FileReply> doDriveListRequest();
    std::unique_ptr<proto::FileReply> doFileListRequest(const proto::FileListRequest& request);
    std::unique_ptr<proto::FileReply> doCreateDirectoryRequest(
        const proto::CreateDirectoryRequest& request);
    std::unique_ptr<proto::FileReply> doRenameRequest(const proto::RenameRequest& request);
    std::unique_ptr<proto::FileReply> doRemoveRequest(const proto::RemoveRequest& request);
    std::unique_ptr<proto::FileReply> doDownloadRequest(const proto::DownloadRequest& request);
    std::unique_ptr<proto::FileReply> doUploadRequest(const proto::UploadRequest& request);
    std::unique_ptr<proto::FileReply> doPacketRequest(const proto::FilePacketRequest& request);
    std::unique_ptr<proto::FileReply> doPacket(const proto::FilePacket& packet);

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::shared_ptr<base::KeepAwake> keep_awake_;
    // The upload in progress; null when there is none. Set by doUploadRequest() and fed by
    // doPacket().
    std::unique_ptr<FileDepacketizer> depacketizer_;
    // The download in progress; null when there is none. Set by doDownloadRequest() and read by
    // doPacketRequest().
    std::unique_ptr<FilePacketizer> packetizer_;
};

FileWorker::Impl::Impl(std::shared_ptr<base::TaskRunner> task_runner,
                       std::shared_ptr<base::KeepAwake> keep_awake)
    : task_runner_(std::move(task_runner)),
      keep_awake_(std::move(keep_awake))
{
    DCHECK(task_runner_);
}

FileWorker::Impl::~Impl()
{
    packetizer_.reset();
    depacketizer_.reset();
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRequest(const proto::FileRequest& request)
{
    // The worker's thread may act as the logged-on user; nothing else may touch the files.
    DCHECK(task_runner_->belongsToCurrentThread());

    // May be null. Each packet of a transfer is a request of its own, so a long transfer resets
    // the timer again and again.
    if (keep_awake_)
        keep_awake_->resetIdleTimer();
    // The first field found set decides; the order of these tests would matter only for a request
    // with several of them set.
    if (request.has_drive_list_request())
        return doDriveListRequest();
    if (request.has_file_list_request())
        return doFileListRequest(request.file_list_request());
    if (request.has_create_directory_request())
        return doCreateDirectoryRequest(request.create_directory_request());
    if (request.has_rename_request())
        return doRenameRequest(request.rename_request());
    if (request.has_remove_request())
        return doRemoveRequest(request.remove_request());
    if (request.has_download_request())
        return doDownloadRequest(request.download_request());
    if (request.has_upload_request())
        return doUploadRequest(request.upload_request());
    if (request.has_packet_request())
        return doPacketRequest(request.packet_request());
    if (request.has_packet())
        return doPacket(request.packet());

    // Reached when none of the fields above is set; the sender still gets an answer instead of
    // waiting for one.
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();
    reply->set_error_code(proto::FILE_ERROR_INVALID_REQUEST);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doDriveListRequest()
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();
    proto::DriveList* drive_list = reply->mutable_drive_list();

    for (const DriveEnumerator::Drive& drive : DriveEnumerator::drives())
    {
        proto::DriveList_Item* item = drive_list->add_item();
        item->set_type(drive.type);
        item->set_path(base::toValidUtf8(drive.path));
        item->set_name(base::toValidUtf8(drive.name));
        item->set_total_size(static_cast<int64_t>(drive.total_size));
        item->set_free_size(static_cast<int64_t>(drive.free_size));
    }

    // A folder that is not there would only lead to "Path not found".
    auto add_folder = [&](const std::filesystem::path& path, proto::DriveList_Item::Type type)
    {
        // Passing an error code selects the overload that does not throw; a folder that cannot be
        // examined gives false and is left out, like a missing one.
        std::error_code error_code;
        if (!std::filesystem::is_directory(path, error_code))
            return;

        // No name is set for these entries; the type tells which folder it is.
        proto::DriveList_Item* item = drive_list->add_item();
        item->set_type(type);
        item->set_path(base::toValidUtf8(path.native()));
        // All bits set: the size is unknown.
        item->set_total_size(static_cast<int64_t>(std::numeric_limits<uint64_t>::max()));
        // Read as int64_t this is -1, which cannot be mistaken for a real size.
        item->set_free_size(static_cast<int64_t>(std::numeric_limits<uint64_t>::max()));
    };

    std::filesystem::path desktop_path;
    if (UserFolders::desktop(&desktop_path))
    {
        LOG(INFO) << "User desktop path: " << desktop_path.native();
        add_folder(desktop_path, proto::DriveList_Item::TYPE_DESKTOP_FOLDER);
    }

    std::filesystem::path home_path;
    if (UserFolders::home(&home_path))
    {
        LOG(INFO) << "Home path: " << home_path.native();
        add_folder(home_path, proto::DriveList_Item::TYPE_HOME_FOLDER);
    }

    // Folders count as well as drives: with no drive found but a home folder present, the request
    // still succeeds.
    reply->set_error_code(drive_list->item_size() > 0 ? proto::FILE_ERROR_SUCCESS
                                                      : proto::FILE_ERROR_NO_DRIVES_FOUND);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doFileListRequest(
    const proto::FileListRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path path;
    if (!nativePath(request.path(), &path))
    {
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    std::error_code error_code;
    // status() follows links, so a link to a folder can be listed like the folder itself.
    std::filesystem::file_status status = std::filesystem::status(path, error_code);
    // Any failure to examine the path, a denied permission included, is answered as not found.
    if (error_code || !std::filesystem::exists(status))
    {
        reply->set_error_code(proto::FILE_ERROR_PATH_NOT_FOUND);
        return reply;
    }

    if (!std::filesystem::is_directory(status))
    {
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    // Creates the list before the loop, so that an empty folder is answered with a list that is
    // present but has no items.
    proto::FileList* file_list = reply->mutable_file_list();

    FileEnumerator enumerator(path);
    for (; !enumerator.isAtEnd(); enumerator.advance())
    {
        const FileEnumerator::FindData& data = enumerator.findData();

        proto::FileList_Item* item = file_list->add_item();
        item->set_name(base::toValidUtf8(data.name));
        item->set_size(data.size);
        // Before 1970 wraps around, as unsigned arithmetic does.
        item->set_modification_time(static_cast<uint64_t>(data.last_write_time));
        item->set_is_directory(data.is_directory);
    }

    // A listing that failed is never shown as a (partly) empty folder.
    if (enumerator.status() != proto::FILE_ERROR_SUCCESS)
        file_list->clear_item();

    reply->set_error_code(enumerator.status());
    return reply;
}

// Creates the last element only. For "/a/b/c" without an existing "/a/b", mkdir() fails and the
// reply is FILE_ERROR_ACCESS_DENIED, the same as for its other failures.
std::unique_ptr<proto::FileReply> FileWorker::Impl::doCreateDirectoryRequest(
    const proto::CreateDirectoryRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path path;
    if (!nativePath(request.path(), &path))
    {
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    bool error = false;
    // Whatever holds the name blocks it: a file, a dangling link, or a folder that is already
    // there.
    if (pathExists(path, &error))
    {
        reply->set_error_code(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        return reply;
    }

    // A failed existence test counts as absence: mkdir() tells the rest.
    reply->set_error_code(mkdir(path.c_str(), 0777) == 0 ? proto::FILE_ERROR_SUCCESS
                                                         : proto::FILE_ERROR_ACCESS_DENIED);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRenameRequest(
    const proto::RenameRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path old_path;
    std::filesystem::path new_path;
    if (!nativePath(request.old_name(), &old_path) || !nativePath(request.new_name(), &new_path))
    {
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    // Compared element by element, so that "/a//b" is "/a/b".
    if (old_path == new_path)
    {
        // Has to come before the existence tests, where the new name would be found taken by the
        // entry itself.
        reply->set_error_code(proto::FILE_ERROR_SUCCESS);
        return reply;
    }

    bool error = false;
    if (!pathExists(old_path, &error))
    {
        reply->set_error_code(error ? proto::FILE_ERROR_ACCESS_DENIED
                                    : proto::FILE_ERROR_PATH_NOT_FOUND);
        return reply;
    }

    if (pathExists(new_path, &error))
    {
        reply->set_error_code(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        return reply;
    }
    // Unlike in doCreateDirectoryRequest(), an undecided test ends the request: a rename can
    // replace its target, so the new name must be known to be free.
    if (error)
    {
        reply->set_error_code(proto::FILE_ERROR_ACCESS_DENIED);
        return reply;
    }

    // RENAME_NOREPLACE joins the test and the move in one step: if an entry takes the new name
    // after the test above, the call fails and that entry is kept.
    bool moved = renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(),
                           RENAME_NOREPLACE) == 0;
    // ENOSYS means that the kernel lacks the call, EINVAL often that the file system lacks the
    // flag. EINVAL also comes from moving a folder into itself, such as "/a" to "/a/b"; rename()
    // then fails the same way and the request is refused.
    if (!moved && (errno == EINVAL || errno == ENOSYS))
        moved = rename(old_path.c_str(), new_path.c_str()) == 0;
    // errno is from whichever call failed last, so this covers both renameat2() and the plain
    // rename().
    if (!moved && errno == EXDEV)
        moved = moveAcrossFileSystems(old_path, new_path);

    reply->set_error_code(moved ? proto::FILE_ERROR_SUCCESS : proto::FILE_ERROR_ACCESS_DENIED);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRemoveRequest(
    const proto::RemoveRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path path;
    if (!nativePath(request.path(), &path))
    {
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    // lstat() examines a link itself, so removing a link to a folder unlinks the link and leaves
    // the folder alone.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
    {
        reply->set_error_code((errno == ENOENT || errno == ENOTDIR)
                                  ? proto::FILE_ERROR_PATH_NOT_FOUND
                                  : proto::FILE_ERROR_ACCESS_DENIED);
        return reply;
    }

    // A file's own permission bits do not guard it against removal here, so there is no
    // read-only flag to clear. Only one entry goes, never a tree.
    int result = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());

    reply->set_error_code(result == 0 ? proto::FILE_ERROR_SUCCESS
                                      : proto::FILE_ERROR_ACCESS_DENIED);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doDownloadRequest(
    const proto::DownloadRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path path;
    if (!nativePath(request.path(), &path))
    {
        // A refused request also ends the download before it; otherwise the next packet requests
        // would be served from the earlier file.
        packetizer_.reset();
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    // Replaces any download still in progress. A null result means that the file could not be
    // opened, and it leaves no download active.
    packetizer_ = FilePacketizer::create(path);

    reply->set_error_code(packetizer_ ? proto::FILE_ERROR_SUCCESS
                                      : proto::FILE_ERROR_FILE_OPEN_ERROR);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doUploadRequest(
    const proto::UploadRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    std::filesystem::path path;
    if (!nativePath(request.path(), &path))
    {
        // Ends an earlier upload, so that packets meant for the refused path are not written to
        // the earlier file.
        depacketizer_.reset();
        reply->set_error_code(proto::FILE_ERROR_INVALID_PATH_NAME);
        return reply;
    }

    bool error = false;
    // |error| is not looked at: a test that cannot tell counts as absence, and create() below
    // decides the outcome.
    if (!request.overwrite() && pathExists(path, &error))
    {
        reply->set_error_code(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        return reply;
    }

    depacketizer_ = FileDepacketizer::create(path, request.overwrite());

    reply->set_error_code(depacketizer_ ? proto::FILE_ERROR_SUCCESS
                                        : proto::FILE_ERROR_FILE_CREATE_ERROR);
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doPacketRequest(
    const proto::FilePacketRequest& request)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    // No download was started, the last one failed, or its last packet has already been sent.
    if (!packetizer_)
    {
        LOG(WARNING) << "Unexpected file packet request";
        reply->set_error_code(proto::FILE_ERROR_UNKNOWN);
        return reply;
    }

    std::unique_ptr<proto::FilePacket> packet = packetizer_->readNextPacket(request);
    if (!packet)
    {
        // A failed read ends the download. Further packet requests get FILE_ERROR_UNKNOWN until a
        // new download request succeeds.
        packetizer_.reset();
        reply->set_error_code(proto::FILE_ERROR_FILE_READ_ERROR);
        return reply;
    }

    // The flags are a bit mask, so the last-packet bit is tested on its own. The file is released
    // now, without waiting for another request from the receiver.
    if (packet->flags() & proto::FilePacket::LAST_PACKET)
        packetizer_.reset();

    reply->set_error_code(proto::FILE_ERROR_SUCCESS);
    // The reply takes ownership of the raw pointer, hence release(); the packet's data is not
    // copied.
    reply->set_allocated_packet(packet.release());
    return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doPacket(const proto::FilePacket& packet)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();

    // Also the answer to packets still arriving after a failed write: the first failure gets
    // FILE_ERROR_FILE_WRITE_ERROR, the ones behind it FILE_ERROR_UNKNOWN.
    if (!depacketizer_)
    {
        LOG(WARNING) << "Unexpected file packet";
        reply->set_error_code(proto::FILE_ERROR_UNKNOWN);
        return reply;
    }

    if (!depacketizer_->writeNextPacket(packet))
    {
        // Drops the unfinished file.
        depacketizer_.reset();
        reply->set_error_code(proto::FILE_ERROR_FILE_WRITE_ERROR);
    }
    else
    {
        reply->set_error_code(proto::FILE_ERROR_SUCCESS);
    }

    // Ends a completed upload, so that a new one has to begin with an upload request. If the write
    // above failed, the pointer is already null and this does nothing.
    if (packet.flags() & proto::FilePacket::LAST_PACKET)
        depacketizer_.reset();

    return reply;
}

// |task_runner| must not be null; |keep_awake| may be.
FileWorker::FileWorker(std::shared_ptr<base::TaskRunner> task_runner,
                       std::shared_ptr<base::KeepAwake> keep_awake)
    : impl_(std::make_shared<Impl>(std::move(task_runner), std::move(keep_awake)))
{
    // Nothing
}

// Does not wait for posted tasks: each holds its own reference to Impl, and the last reference to
// go destroys it.
FileWorker::~FileWorker() = default;

// Returns without waiting for the result, which reaches the producer through the task's
// setReply().
void FileWorker::doRequest(std::shared_ptr<FileTask> task)
{
    // Captures |impl_| by value and not |this|, since the FileWorker may be destroyed before the
    // task runs.
    impl_->taskRunner()->postTask([impl = impl_, task = std::move(task)]()
    {
        // Runs on the task runner's thread, and so does the producer's onTaskDone(), which
        // setReply() calls directly. The captured |task| keeps the request alive while it is being
        // carried out.
        task->setReply(impl->doRequest(task->request()));
    });
}

} // namespace common
