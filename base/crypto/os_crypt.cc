/*
 * Seals a string with AES-256-GCM and opens it again, under a 32-byte key read from disk on each
 * call that needs it and wiped afterwards. encrypt() and decrypt() do the work and return 0 or an
 * errno-style code, which the public methods log and turn into a bool. Both get the key through
 * loadKey(), which picks the folder, checks its owner and mode, then reads the file; only
 * encrypt() lets it create a missing key. The caller's output string is assigned as the last step,
 * so a failure leaves it as it was. The one state shared in memory is the test folder, guarded by
 * a mutex.
 */
#include "base/crypto/os_crypt.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/memory/byte_array.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

constexpr uint8_t kBlobVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;
// 1 + 12 = 13 bytes come before the ciphertext, so the blob of an empty string is 13 + 16 = 29
// bytes.
constexpr size_t kHeaderSize = 1 + kIvSize;
constexpr char kKeyFileName[] = "os_crypt.key";

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

std::mutex g_folder_lock;
std::filesystem::path g_folder_for_testing;

// The key lives only in this fixed buffer, which is wiped when it goes out of scope.
class Key
{
public:
    Key() = default;
    // OPENSSL_cleanse is used because a plain memset on a dying object may be optimized away.
    ~Key() { OPENSSL_cleanse(bytes_, sizeof(bytes_)); }

    // A copy would leave the key in a second place.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }

private:
    uint8_t bytes_[kKeySize] = {};
};

// Owns a descriptor; -1 stands for a failed open. In "return errno" the value is read before this
// destructor calls close(), which could change errno.
class ScopedFd
{
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { if (fd_ != -1) close(fd_); }

    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

// The first match wins: test folder, root's folder beside the program, XDG_DATA_HOME, then the
// home folder. False means that a base path could not be found.
bool keyFolder(std::filesystem::path* folder)
{
    {
        std::scoped_lock lock(g_folder_lock);
        if (!g_folder_for_testing.empty())
        {
            *folder = g_folder_for_testing;
            return true;
        }
    }

    if (geteuid() == 0)
    {
        // The service's key stays beside its programs, readable by root only.
        std::filesystem::path exec_dir;
        if (!BasePaths::currentExecDir(&exec_dir))
            return false;
        *folder = exec_dir / "oscrypt";
        return true;
    }

    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored, as the key's place would otherwise depend on the
    // working directory.
    if (data_home && data_home[0] == '/')
    {
        *folder = std::filesystem::path(data_home) / "ravlin";
        return true;
    }

    std::filesystem::path home;
    if (!BasePaths::userHome(&home))
        return false;

    *folder = home / ".local" / "share" / "ravlin";
    return true;
}

// Makes the folder if needed and insists that it is ours and closed to everyone else.
int prepareFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return error.value();

    // EEXIST is the normal case after the first run. The checks below apply to a new and an old
    // folder alike.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;

    struct stat info;
    // lstat does not follow links, so a symbolic link in the folder's place ends in ENOTDIR.
    if (lstat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (info.st_uid != geteuid())
        return EACCES;
    // 077 selects the group and other bits: 0755 leaves 055, so the mode is tightened to 0700.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return errno;

    return 0;
}

// ENOENT must keep meaning that there is no file, since loadKey() creates a key on that code. A
// wrong size, owner or type gives another code, so an existing file is not replaced.
int readKeyFile(const std::filesystem::path& path, Key* key)
{
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() == -1)
        return errno;

    // The checks use the open descriptor, so they describe the very file that is read below.
    struct stat info;
    if (fstat(fd.get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return EACCES;
    if (info.st_size != static_cast<off_t>(kKeySize))
        return EBADMSG;
    if ((info.st_mode & 077) != 0 && fchmod(fd.get(), 0600) != 0)
        return errno;

    size_t done = 0;
    while (done < kKeySize)
    {
        ssize_t ret = read(fd.get(), key->data() + done, kKeySize - done);
        if (ret < 0 && errno == EINTR)
            continue;
        if (ret <= 0)
            return ret < 0 ? errno : EBADMSG;
        done += static_cast<size_t>(ret);
    }

    return 0;
}

// Writes a fresh key under a temporary name and links it into place, so that two processes
// starting at once agree on one key and nobody ever sees a partial key file.
int createKeyFile(const std::filesystem::path& path)
{
    Key key;
    if (RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1)
        return EIO;

    // The temporary file sits in the same folder because link() cannot cross file systems.
    // mkostemp writes the final name into this string.
    std::string temp = path.string() + ".XXXXXX";
    ScopedFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() == -1)
        return errno;

    int error = 0;
    if (fchmod(fd.get(), 0600) != 0)
        error = errno;

    size_t done = 0;
    // From here on an error is kept rather than returned, so that every path reaches the unlink
    // below.
    while (!error && done < kKeySize)
    {
        ssize_t ret = write(fd.get(), key.data() + done, kKeySize - done);
        if (ret < 0 && errno == EINTR)
            continue;
        if (ret <= 0)
            error = ret < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(ret);
    }

    if (!error && fsync(fd.get()) != 0)
        error = errno;
    // Unlike rename(), link() does not overwrite. EEXIST means another process was first, which
    // counts as success: its key is the one to use.
    if (!error && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        error = errno;

    unlink(temp.c_str());
    return error;
}

int loadKey(bool create, Key* key)
{
    std::filesystem::path folder;
    if (!keyFolder(&folder))
        return ENOENT;

    int error = prepareFolder(folder);
    if (error)
    {
        LOG(ERROR) << "Unusable key folder " << folder;
        return error;
    }

    std::filesystem::path path = folder / kKeyFileName;
    error = readKeyFile(path, key);
    if (error == ENOENT && create)
    {
        error = createKeyFile(path);
        // The key is read back from the file, as it may be the other process's and not the one
        // just generated.
        if (!error)
            error = readKeyFile(path, key);
    }

    // ENOENT is not logged as damage: a user who has not encrypted anything has no key file.
    if (error && error != ENOENT)
        LOG(ERROR) << "Unusable key file " << path;
    return error;
}

int encrypt(std::string_view plaintext, std::string* ciphertext)
{
    Key key;
    int error = loadKey(true, &key);
    if (error)
        return error;

    std::string blob(kHeaderSize + plaintext.size() + kTagSize, '\0');
    uint8_t* out = reinterpret_cast<uint8_t*>(blob.data());
    out[0] = kBlobVersion;
    // GCM must not repeat an IV under one key, and the key is long-lived, so each call draws a new
    // one.
    if (RAND_bytes(out + 1, static_cast<int>(kIvSize)) != 1)
        return EIO;

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return ENOMEM;

    int length = 0;
    // The null output makes the version byte additional authenticated data: it stays readable, but
    // the tag covers it. decrypt() must feed in the same byte.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, out, 1) != 1)
    {
        return EIO;
    }

    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), out + kHeaderSize, &length,
                          reinterpret_cast<const uint8_t*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1)
    {
        return EIO;
    }

    uint8_t* tag = out + kHeaderSize + plaintext.size();
    // GCM's final step writes no bytes, so the tag's place can serve as its buffer. The tag can be
    // fetched only after it.
    if (EVP_EncryptFinal_ex(ctx.get(), tag, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    {
        return EIO;
    }

    *ciphertext = std::move(blob);
    return 0;
}

int decrypt(std::string_view ciphertext, std::string* plaintext)
{
    const uint8_t* in = reinterpret_cast<const uint8_t*>(ciphertext.data());
    // The length is tested first, so in[0] is read only when it exists and the subtraction for the
    // size below cannot wrap.
    if (ciphertext.size() < kHeaderSize + kTagSize || in[0] != kBlobVersion)
        return EBADMSG;

    Key key;
    // No key is created here, since a new one could not open an existing blob.
    int error = loadKey(false, &key);
    if (error)
        return error;

    const size_t size = ciphertext.size() - kHeaderSize - kTagSize;
    std::string result(size, '\0');

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return ENOMEM;

    int length = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in + 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, in, 1) != 1)
    {
        return EIO;
    }

    // These bytes are not authenticated until the final step succeeds, so they stay in the local
    // string.
    if (size != 0 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(result.data()), &length,
                          in + kHeaderSize, static_cast<int>(size)) != 1)
    {
        return EIO;
    }

    uint8_t tag[kTagSize];
    std::memcpy(tag, in + kHeaderSize + size, kTagSize);
    // The expected tag has to be set before the final step, which compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1)
        return EIO;

    // A blob of another user (another key) or with a changed byte fails here.
    uint8_t final_block[kTagSize];
    if (EVP_DecryptFinal_ex(ctx.get(), final_block, &length) != 1)
    {
        OPENSSL_cleanse(result.data(), result.size());
        return EBADMSG;
    }

    *plaintext = std::move(result);
    return 0;
}

} // namespace

// static
bool OSCrypt::encryptString(std::string_view plaintext, std::string* ciphertext)
{
    int error = encrypt(plaintext, ciphertext);
    if (error)
    {
        PLOG_CODE(ERROR, error) << "Failed to encrypt";
        return false;
    }
    return true;
}

// static
bool OSCrypt::decryptString(std::string_view ciphertext, std::string* plaintext)
{
    int error = decrypt(ciphertext, plaintext);
    if (error)
    {
        PLOG_CODE(ERROR, error) << "Failed to decrypt";
        return false;
    }
    return true;
}

// static
void OSCrypt::setKeyFolderForTesting(const std::filesystem::path& folder)
{
    std::scoped_lock lock(g_folder_lock);
    g_folder_for_testing = folder;
}

} // namespace base
