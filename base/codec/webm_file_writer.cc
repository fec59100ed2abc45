/*
 * Records video and audio packets into a series of WebM files. addVideoPacket() drives it: a
 * packet with a format, or with another encoding, closes the current file, and a format opens the
 * next one through init(), while sound is only added to a file already open. Both stamp frames
 * with timestamp(), which counts from the first frame of the file. Errors go through fail(), or
 * are set by close() itself, and failed_ then makes both packet methods return at once, so a
 * failed writer stays failed.
 */
#include "base/codec/webm_file_writer.h"

#include "base/codec/webm_file_muxer.h"
#include "base/logging.h"
#include "base/strings/unicode.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace base {

namespace {

// Leaves room for the date, the time and the number within the 255 bytes of a file name.
constexpr size_t kMaxPrefixBytes = 200;

// Date and time with milliseconds; 14:07:09 and 42 ms end the text as "140709042". setfill() holds
// for the whole stream but setw() only for the next value, so it is repeated.
std::string localTimeText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        now.time_since_epoch()).count() % 1000;

    std::tm local;
    localtime_r(&seconds, &local);

    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << local.tm_year + 1900 << std::setw(2)
         << local.tm_mon + 1 << std::setw(2) << local.tm_mday << '-' << std::setw(2)
         << local.tm_hour << std::setw(2) << local.tm_min << std::setw(2) << local.tm_sec
         << std::setw(3) << milliseconds;
    return text.str();
}

} // namespace

WebmFileWriter::WebmFileWriter(const std::filesystem::path& path, std::u16string_view name)
    : path_(path),
      name_(fileNamePrefix(name)),
      clock_([]() { return Clock::now(); })
{
}

// Harmless after an explicit close(), but an error found only here can no longer be read through
// isFailed().
WebmFileWriter::~WebmFileWriter()
{
    close();
}

// static
std::string WebmFileWriter::fileNamePrefix(std::u16string_view name)
{
    std::string text = toValidUtf8(utf8FromUtf16(name));

    for (char& c : text)
    {
        // Plain char may be signed, and then the bytes of a character such as U+0416 would count
        // as below 0x20.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }

    // Single dots stay: "..." becomes "__.".
    for (size_t pos = text.find(".."); pos != std::string::npos; pos = text.find("..", pos))
        text.replace(pos, 2, "__");

    if (text.size() > kMaxPrefixBytes)
    {
        // Example: 'a' and 300 two-byte characters make 601 bytes. Byte 200 is the second half of
        // a character, so the size drops to 199: 'a' and 99 characters.
        size_t size = kMaxPrefixBytes;
        // Never cut inside a character.
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
            --size;
        text.resize(size);
    }

    return text;
}

void WebmFileWriter::addVideoPacket(const proto::VideoPacket& packet)
{
    if (failed_)
        return;

    bool is_key_frame = false;

    if (packet.encoding() != last_encoding_ || packet.has_format())
    {
        close();
        if (failed_)
            return;

        if (packet.encoding() != proto::VIDEO_ENCODING_VP8 &&
            packet.encoding() != proto::VIDEO_ENCODING_VP9)
        {
            LOG(ERROR) << "Not supported video encoding";
            return;
        }

        last_encoding_ = packet.encoding();

        // The frame size is unknown without a format, so frames are dropped until a packet brings
        // one; last_encoding_ is set already, so further packets of this encoding skip this block.
        if (!packet.has_format())
            return;

        if (!init())
            return;

        const proto::Rect& video_rect = packet.format().video_rect();
        if (!muxer_->addVideoTrack(video_rect.width(), video_rect.height(),
                                   packet.encoding() == proto::VIDEO_ENCODING_VP9 ? "V_VP9"
                                                                                  : "V_VP8"))
        {
            LOG(ERROR) << "WebmFileMuxer::addVideoTrack failed";
            fail("The video track of the recording could not be made");
            return;
        }

        // Added even if no sound ever comes, because the first frame fixes the list of tracks.
        if (!muxer_->addAudioTrack("A_OPUS"))
        {
            LOG(ERROR) << "WebmFileMuxer::addAudioTrack failed";
            fail("The audio track of the recording could not be made");
            return;
        }

        // Only the first frame of a file gets the mark, which relies on packets with a format
        // holding a key frame.
        is_key_frame = true;
    }

    if (!muxer_)
        return;

    const int64_t time = timestamp();

    // A frame refused without a write error, such as an empty one, is dropped and the recording
    // goes on.
    if (!muxer_->writeVideoFrame(time, is_key_frame,
                                 reinterpret_cast<const uint8_t*>(packet.data().data()),
                                 packet.data().size()) &&
        muxer_->hasWriteError())
    {
        // The text is complete before fail() runs, as close() destroys muxer_.
        fail("Unable to write " + files_.back().string() + ": " + muxer_->writeErrorText());
    }
}

void WebmFileWriter::addAudioPacket(const proto::AudioPacket& packet)
{
    if (failed_)
        return;

    if (packet.encoding() != proto::AUDIO_ENCODING_OPUS || packet.channels() != 2 ||
        packet.sampling_rate() != 48000)
    {
        return;
    }

    if (!muxer_)
        return;

    for (const std::string& frame : packet.data())
    {
        const int64_t time = timestamp();

        // Every Opus frame decodes on its own; marking them lets players seek in audio.
        if (!muxer_->writeAudioFrame(time, true, reinterpret_cast<const uint8_t*>(frame.data()),
                                     frame.size()) &&
            muxer_->hasWriteError())
        {
            fail("Unable to write " + files_.back().string() + ": " + muxer_->writeErrorText());
            // fail() has destroyed muxer_, so the loop must not go on.
            return;
        }
    }
}

bool WebmFileWriter::init()
{
    std::error_code error_code;
    if (std::filesystem::exists(path_, error_code))
    {
        LOG(INFO) << "Path '" << path_ << "' already exists";
    }
    else
    {
        LOG(INFO) << "Path '" << path_ << "' not exists yet";

        if (!std::filesystem::create_directories(path_, error_code))
        {
            LOG(WARNING) << "Unable to create path: " << error_code.message();
            fail("Unable to create folder " + path_.string() + ": " + error_code.message());
            return false;
        }

        LOG(INFO) << "Path created successfully";
    }

    // The count tells files of the same millisecond apart.
    const std::filesystem::path file_path =
        path_ / (name_ + "-" + localTimeText() + "." + std::to_string(file_count_) + ".webm");

    LOG(INFO) << "New video file: " << file_path;

    // Never replaces a file: a name that exists already is another recording.
    file_ = fopen(file_path.c_str(), "wbx");
    if (!file_)
    {
        // Saved first, since logging may change errno.
        const int error = errno;
        LOG(ERROR) << "Could not open file for writing";
        fail("Unable to create " + file_path.string() + ": " + strerror(error));
        return false;
    }

    // Listed before the muxer starts, because close() names files_.back() in its errors.
    files_.push_back(file_path);

    muxer_ = std::make_unique<WebmFileMuxer>();
    if (!muxer_->init(file_))
    {
        LOG(ERROR) << "WebmFileMuxer::init failed";
        fail("Unable to start " + file_path.string());
        return false;
    }

    ++file_count_;
    return true;
}

void WebmFileWriter::close()
{
    last_encoding_ = proto::VIDEO_ENCODING_UNKNOWN;
    start_time_.reset();

    std::string error_text;

    if (muxer_)
    {
        if (muxer_->isInitialized() && !muxer_->finalize())
        {
            LOG(ERROR) << "WebmFileMuxer::finalize failed";
            error_text = "Unable to finish " + files_.back().string();
            if (muxer_->hasWriteError())
                error_text += ": " + muxer_->writeErrorText();
        }
        // The muxer keeps the FILE pointer, so it goes before the file is closed.
        muxer_.reset();
    }

    if (file_)
    {
        // The last buffered bytes reach the disk only here.
        if (fclose(file_) != 0 && error_text.empty())
        {
            const int error = errno;
            error_text = "Unable to write " + files_.back().string() + ": " + strerror(error);
        }
        file_ = nullptr;
    }

    // Set here and not through fail(), which calls close() itself. When fail() is the caller,
    // failed_ is already true and its text stays.
    if (!error_text.empty() && !failed_)
    {
        failed_ = true;
        error_text_ = error_text;
        LOG(ERROR) << "Recording stopped: " << error_text_;
    }
}

int64_t WebmFileWriter::timestamp()
{
    const Clock::time_point now = clock_();
    // Audio needs an open file, so the first call for each file comes from addVideoPacket() and
    // yields 0 for its first frame.
    if (!start_time_)
    {
        start_time_ = now;
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start_time_).count();
}

void WebmFileWriter::fail(const std::string& error_text)
{
    // The first error is the one the user sees; what can still be finished is finished.
    if (!failed_)
    {
        failed_ = true;
        error_text_ = error_text;
        LOG(ERROR) << "Recording stopped: " << error_text_;
    }
    close();
}

} // namespace base
