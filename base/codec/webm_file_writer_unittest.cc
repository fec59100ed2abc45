/*
 * Checks recordings by reading the finished files back with three independent readers: libwebm's
 * parser for the structure, ffprobe for what ordinary tools see, and libvpx for the picture.
 * Recording feeds a WebmFileWriter with encoded test frames and sound on a fake clock, so that
 * timestamps can be compared exactly; ParserCallback collects what the parser reports into a
 * ParsedWebm, which the tests then query by track type. The tests cover file splitting, names, the
 * audio filter and write errors, and a last one checks the encoder's rule about formats that the
 * writer relies on.
 */
#include "base/codec/webm_file_writer.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/tone_test_util.h"
#include "base/codec/webm_video_encoder.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/run_program.h"
#include "base/strings/unicode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <sys/resource.h>

#include <csignal>
#include <map>

namespace base {

namespace {

using Clock = WebmFileWriter::Clock;
using testing::HasSubstr;

// What libwebm's parser finds in a file.
struct ParsedWebm
{
    struct Track
    {
        webm::TrackType type;
        std::string codec_id;
        std::vector<uint8_t> codec_private;
        uint64_t width = 0;
        uint64_t height = 0;
        double sampling_frequency = 0;
        uint64_t channels = 0;
    };
    struct Frame
    {
        uint64_t track;
        int64_t time_ms;
        bool key;
        std::vector<uint8_t> data;
    };

    std::string writing_app;
    std::map<uint64_t, Track> tracks;
    std::vector<Frame> frames;

    // Gives the number of the first track of this type, or 0 when there is none; WebM track
    // numbers start at 1, so 0 matches no frame.
    uint64_t trackOf(webm::TrackType type) const
    {
        for (const auto& [number, track] : tracks)
        {
            if (track.type == type)
                return number;
        }
        return 0;
    }

    std::vector<Frame> framesOf(webm::TrackType type) const
    {
        std::vector<Frame> result;
        for (const Frame& frame : frames)
        {
            if (frame.track == trackOf(type))
                result.push_back(frame);
        }
        return result;
    }
};

// The parser calls this in file order: a cluster sets cluster_time_, a simple block adds an empty
// frame, and OnFrame() fills the frame added last. |parsed| is not owned and must outlive the
// parsing.
class ParserCallback final : public webm::Callback
{
public:
    explicit ParserCallback(ParsedWebm* parsed) : parsed_(parsed) {}

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) final
    {
        parsed_->writing_app = info.writing_app.value();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) final
    {
        ParsedWebm::Track track;
        track.type = entry.track_type.value();
        track.codec_id = entry.codec_id.value();
        track.codec_private = entry.codec_private.value();
        track.width = entry.video.value().pixel_width.value();
        track.height = entry.video.value().pixel_height.value();
        track.sampling_frequency = entry.audio.value().sampling_frequency.value();
        track.channels = entry.audio.value().channels.value();
        parsed_->tracks[entry.track_number.value()] = track;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                webm::Action* action) final
    {
        // Block times are relative to their cluster: a block with timecode 20 in a cluster at 1000
        // is at 1020 ms.
        cluster_time_ = static_cast<int64_t>(cluster.timecode.value());
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) final
    {
        parsed_->frames.push_back(
            { block.track_number, cluster_time_ + block.timecode, block.is_key_frame, {} });
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader,
                         std::uint64_t* bytes_remaining) final
    {
        std::vector<uint8_t>& data = parsed_->frames.back().data;
        // One Read() may give less than asked. With 100 bytes left and 60 read, data grows by 100,
        // is cut to 60, and the next round asks for the other 40.
        while (*bytes_remaining)
        {
            const size_t offset = data.size();
            data.resize(offset + *bytes_remaining);
            std::uint64_t read = 0;
            const webm::Status status = reader->Read(*bytes_remaining, data.data() + offset, &read);
            data.resize(offset + read);
            *bytes_remaining -= read;
            if (!status.completed_ok() && status.code != webm::Status::kOkPartial)
                return status;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

private:
    ParsedWebm* parsed_;
    int64_t cluster_time_ = 0;
};

bool parseWebm(const std::filesystem::path& path, ParsedWebm* parsed)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The reader takes over |file| and closes it, so there is no fclose() here.
    webm::FileReader reader(file);
    ParserCallback callback(parsed);
    webm::WebmParser parser;
    const webm::Status status = parser.Feed(&callback, &reader);
    EXPECT_TRUE(status.completed_ok()) << path << ": status " << status.code;
    return status.completed_ok();
}

// ffprobe's view: "key=value" lines of the streams and the format.
std::string probe(const std::filesystem::path& path)
{
    int exit_code = -1;
    std::string output;
    EXPECT_TRUE(runProgram({ "ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_name,width,height,sample_rate,channels:format=duration",
                             "-of", "default=noprint_wrappers=1", path.string() },
                           &exit_code, &output));
    EXPECT_EQ(exit_code, 0) << output;
    return output;
}

double probedDuration(const std::string& probe_output)
{
    // The value starts after the 9 characters of the key, and std::stod() stops at the line end. A
    // missing key gives -1, which no expected duration is near.
    const size_t pos = probe_output.find("duration=");
    return pos == std::string::npos ? -1 : std::stod(probe_output.substr(pos + 9));
}

// "<prefix>-<8 digits>-<9 digits>.<index>.webm"
bool isRecordingName(const std::string& name, const std::string& prefix, size_t index)
{
    // Appended piece by piece: GCC 12's optimiser warns falsely about "literal" + std::string.
    std::string suffix = ".";
    suffix += std::to_string(index);
    suffix += ".webm";
    // 19 is a dash, 8 digits, a dash and 9 digits. For "office" and index 0 the length is 6 + 19 +
    // 7 = 32. The length is checked first, so the prefix and suffix cannot overlap and substr()
    // stays in range.
    if (name.size() != prefix.size() + 19 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        return false;
    }
    const std::string stamp = name.substr(prefix.size(), 19);
    for (size_t i = 0; i < stamp.size(); ++i)
    {
        const bool dash = i == 0 || i == 9;
        if (dash ? stamp[i] != '-' : !isdigit(static_cast<unsigned char>(stamp[i])))
            return false;
    }
    return true;
}

// A desktop whose colour changes with |tick|, with some text on it.
std::unique_ptr<Frame> desktop(const Size& size, int tick)
{
    std::unique_ptr<Frame> frame = test::createFrame(size);
    // The tick is added to the blue byte. In the 60 ticks of the picture check only blue changes,
    // as 0xA0 + 59 is below 0x100; from tick 96 on it carries into green.
    test::fillColor(frame.get(), Rect::makeSize(size), 0xFF2060A0u + static_cast<uint32_t>(tick));
    test::drawText(frame.get(), Rect::makeXYWH(16, 16, size.width() / 2, 64), static_cast<uint32_t>(tick));
    return frame;
}

// Runs a recording as the desktop session does: a frame every 60 ms of a fake clock, with the
// host's Opus sound arriving in between.
class Recording
{
public:
    Recording(const std::filesystem::path& folder, std::u16string_view name)
        : writer_(folder, name)
    {
        // The lambda reads now_ through |this|, so a Recording must not be moved, and the writer
        // sees each step of the clock at once.
        writer_.setClockForTesting([this]() { return now_; });
    }

    // Each tick moves the clock by 60 ms with or without sound. An ASSERT in here ends only this
    // method, not the test that called it.
    void ticks(const Size& size, int count, bool with_audio = true)
    {
        for (int i = 0; i < count; ++i)
        {
            proto::VideoPacket packet;
            ASSERT_TRUE(encoder_.encode(*desktop(size, tick_++), &packet));
            writer_.addVideoPacket(packet);

            if (with_audio)
            {
                now_ += std::chrono::milliseconds(30);
                // 60 ms of sound: three Opus frames.
                proto::AudioPacket encoded;
                // 2880 samples at 48 kHz are 60 ms, and audio_frame_ counts on from tick to tick.
                ASSERT_TRUE(audio_encoder_.encode(
                    makeRawPacket(48000, 2, makeTone(48000, 2, 2880, 1000, 0.5, audio_frame_)),
                    &encoded));
                audio_frame_ += 2880;
                ASSERT_EQ(encoded.data_size(), 3);
                // The clock stands still during this call, so the three frames get the same time,
                // 30 ms after the picture.
                writer_.addAudioPacket(encoded);
                now_ += std::chrono::milliseconds(30);
            }
            else
            {
                now_ += std::chrono::milliseconds(60);
            }
        }
    }

    WebmFileWriter& writer() { return writer_; }

private:
    Clock::time_point now_ = Clock::now();
    // One encoder for the whole recording: it sends a format when the size changes, and this is
    // what makes the writer start a new file.
    WebmVideoEncoder encoder_;
    AudioEncoderOpus audio_encoder_;
    WebmFileWriter writer_;
    int tick_ = 0;
    int64_t audio_frame_ = 0;
};

// The colour libvpx decodes at (x, y) after all video frames of |parsed|, as 0xRRGGBB of the
// nearest pure channels is too strict for a lossy codec: returns the luma only.
int decodedLumaAt(const ParsedWebm& parsed, int x, int y)
{
    vpx_codec_ctx_t codec;
    EXPECT_EQ(vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
    int luma = -1;
    // The frames must be decoded in order from the key frame, as later ones build on earlier ones;
    // each picture overwrites |luma|, so the last one counts.
    for (const ParsedWebm::Frame& frame : parsed.framesOf(webm::TrackType::kVideo))
    {
        EXPECT_EQ(vpx_codec_decode(&codec, frame.data.data(),
                                   static_cast<unsigned int>(frame.data.size()), nullptr, 0),
                  VPX_CODEC_OK);
        vpx_codec_iter_t iter = nullptr;
        while (vpx_image_t* image = vpx_codec_get_frame(&codec, &iter))
            luma = image->planes[VPX_PLANE_Y][y * image->stride[VPX_PLANE_Y] + x];
    }
    vpx_codec_destroy(&codec);
    return luma;
}

} // namespace

TEST(WebmFileWriterTest, ASessionIsRecordedIntoFilesOrdinaryToolsRead)
{
    ScopedTempDir temp;
    const std::filesystem::path folder = temp.path() / "recordings" / "today";

    Recording recording(folder, u"office");
    recording.ticks(Size(640, 480), 40);
    // The remote screen changes its size: the next file starts.
    recording.ticks(Size(800, 600), 20);
    recording.writer().close();
    ASSERT_FALSE(recording.writer().isFailed()) << recording.writer().errorText();

    const std::vector<std::filesystem::path>& files = recording.writer().files();
    ASSERT_EQ(files.size(), 2u);

    struct Expected
    {
        int width;
        int height;
        size_t video_frames;
        double duration;
    };
    // Ticks of 60 ms: 40 make 2.4 s and 20 make 1.2 s.
    const Expected expected[] = { { 640, 480, 40, 2.4 }, { 800, 600, 20, 1.2 } };

    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(files[i].parent_path(), folder);
        EXPECT_TRUE(isRecordingName(files[i].filename().string(), "office", i)) << files[i];

        ParsedWebm parsed;
        ASSERT_TRUE(parseWebm(files[i], &parsed));
        EXPECT_EQ(parsed.writing_app, "WebmFileMuxer");
        ASSERT_EQ(parsed.tracks.size(), 2u);

        const ParsedWebm::Track& video = parsed.tracks[parsed.trackOf(webm::TrackType::kVideo)];
        EXPECT_EQ(video.codec_id, "V_VP8");
        EXPECT_EQ(video.width, static_cast<uint64_t>(expected[i].width));
        EXPECT_EQ(video.height, static_cast<uint64_t>(expected[i].height));

        const ParsedWebm::Track& audio = parsed.tracks[parsed.trackOf(webm::TrackType::kAudio)];
        EXPECT_EQ(audio.codec_id, "A_OPUS");
        EXPECT_EQ(audio.sampling_frequency, 48000);
        EXPECT_EQ(audio.channels, 2u);
        ASSERT_GE(audio.codec_private.size(), 19u);
        EXPECT_EQ(std::string(audio.codec_private.begin(), audio.codec_private.begin() + 8), "OpusHead");

        const std::vector<ParsedWebm::Frame> video_frames = parsed.framesOf(webm::TrackType::kVideo);
        ASSERT_EQ(video_frames.size(), expected[i].video_frames);
        // Holds for the second file too, since close() resets the start time.
        EXPECT_EQ(video_frames[0].time_ms, 0);
        EXPECT_TRUE(video_frames[0].key);
        // A VP8 key frame has bit 0 of its first byte clear.
        EXPECT_EQ(video_frames[0].data[0] & 1, 0);
        for (size_t f = 1; f < video_frames.size(); ++f)
        {
            EXPECT_FALSE(video_frames[f].key) << f;
            EXPECT_EQ(video_frames[f].time_ms, static_cast<int64_t>(f) * 60) << f;
        }

        // Three Opus frames per tick, 30 ms after its video frame.
        const std::vector<ParsedWebm::Frame> audio_frames = parsed.framesOf(webm::TrackType::kAudio);
        EXPECT_EQ(audio_frames.size(), 3 * expected[i].video_frames);
        EXPECT_EQ(audio_frames.front().time_ms, 30);

        const std::string probed = probe(files[i]);
        // Also depends on ffprobe printing these keys next to each other in this order.
        EXPECT_THAT(probed, HasSubstr("codec_name=vp8\nwidth=" + std::to_string(expected[i].width) +
                                      "\nheight=" + std::to_string(expected[i].height)));
        EXPECT_THAT(probed, HasSubstr("codec_name=opus\nsample_rate=48000\nchannels=2"));
        // The last video frame of the first file starts at 39 * 60 = 2340 ms and its last sound at
        // 2370 ms, so the length comes close to 2.4 s; 0.1 leaves room for how the end is counted.
        EXPECT_NEAR(probedDuration(probed), expected[i].duration, 0.1) << probed;

        // The picture is there: the last frame's background luma of 0x2060A0-ish blue.
        const int luma = decodedLumaAt(parsed, expected[i].width - 8, expected[i].height - 8);
        // The weights turn RGB into video-range luma: 8.2 + 48.4 + 15.7 + 16 = 88.3. The tick
        // raises blue by 39 at the end of the first file and 59 at the end of the second, which
        // adds 3.8 or 5.8, less than the 8 allowed. The point near the corner lies outside the
        // text.
        EXPECT_NEAR(luma, 0.257 * 0x20 + 0.504 * 0x60 + 0.098 * 0xA0 + 16, 8);
    }
}

TEST(WebmFileWriterTest, NamesStayInTheFolder)
{
    struct Case
    {
        std::u16string name;
        std::string expected;
    };
    // In the third name the slashes turn into '_' first, giving ".._.._etc_cron.d_x", and then
    // each pair of dots does; the single dot in "cron.d" stays.
    const Case cases[] = {
        { u"office", "office" },
        { u"", "" },
        { u"../../etc/cron.d/x", "______etc_cron.d_x" },
        { u"..", "__" },
        { u"a\\b", "a_b" },
        { u"tab\there\nnew", "tab_here_new" },
        { u"Büro-Ж", "Büro-Ж" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebmFileWriter::fileNamePrefix(c.name), c.expected);

    // A long name is cut on a character boundary.
    EXPECT_EQ(WebmFileWriter::fileNamePrefix(u"a" + std::u16string(300, u'Ж')),
              utf8FromUtf16(u"a" + std::u16string(99, u'Ж')));

    // The files of a hostile name and of an empty one.
    ScopedTempDir temp;
    for (const std::u16string& name : { std::u16string(u"../escape"), std::u16string() })
    {
        Recording recording(temp.path(), name);
        recording.ticks(Size(64, 64), 1, false);
        recording.writer().close();
        ASSERT_EQ(recording.writer().files().size(), 1u);
        const std::filesystem::path& file = recording.writer().files()[0];
        EXPECT_EQ(file.parent_path(), temp.path());
        EXPECT_TRUE(std::filesystem::exists(file));
        // "../escape" turns into "___escape"; an empty name leaves the dash of the time stamp in
        // front.
        EXPECT_EQ(file.filename().string().substr(0, 1), name.empty() ? "-" : "_");
    }
}

TEST(WebmFileWriterTest, OnlyStereo48kOpusIsRecordedAndOnlyWhileAFileIsOpen)
{
    ScopedTempDir temp;
    Recording recording(temp.path(), u"pc");

    AudioEncoderOpus audio_encoder;
    proto::AudioPacket opus;
    ASSERT_TRUE(audio_encoder.encode(makeRawPacket(48000, 2, makeTone(48000, 2, 2880, 440, 0.3)), &opus));

    // Before the first frame there is no file.
    recording.writer().addAudioPacket(opus);
    // Opens the file with a video frame only, so any sound found later comes from the packets
    // below.
    recording.ticks(Size(64, 48), 1, false);

    // Each copy breaks one of the writer's three conditions, so none can hide behind another.
    proto::AudioPacket mono = opus;
    mono.set_channels(proto::AudioPacket::CHANNELS_MONO);
    proto::AudioPacket slow = opus;
    slow.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_44100);
    proto::AudioPacket raw = opus;
    raw.set_encoding(proto::AUDIO_ENCODING_RAW);
    for (const proto::AudioPacket* packet : { &mono, &slow, &raw, &opus })
        recording.writer().addAudioPacket(*packet);
    recording.writer().close();

    ParsedWebm parsed;
    ASSERT_EQ(recording.writer().files().size(), 1u);
    ASSERT_TRUE(parseWebm(recording.writer().files()[0], &parsed));
    // These are the frames of the one accepted packet; had the packet sent before the file opened
    // been kept, there would be six.
    EXPECT_EQ(parsed.framesOf(webm::TrackType::kAudio).size(), 3u);
}

TEST(WebmFileWriterTest, AFolderOrFileThatCannotBeWrittenStopsTheRecordingWithAnError)
{
    ScopedTempDir temp;
    {
        // The folder's place is taken by a file.
        const std::filesystem::path blocked = temp.path() / "blocked";
        FILE* file = fopen(blocked.c_str(), "w");
        ASSERT_TRUE(file);
        fclose(file);

        // No folder can be made under a regular file, so the writer fails at its first packet, and
        // the second tick reaches a writer that has already failed.
        Recording recording(blocked / "sub", u"pc");
        recording.ticks(Size(64, 48), 2);
        EXPECT_TRUE(recording.writer().isFailed());
        EXPECT_THAT(recording.writer().errorText(), HasSubstr("Unable to create folder"));
        EXPECT_TRUE(recording.writer().files().empty());
    }
    {
        // The file system refuses to let the file grow past 64 KB, as a full disk would.
        const std::filesystem::path folder = temp.path() / "full";
        std::filesystem::create_directories(folder);

        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which
        // the writer can report.
        sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered, so it can be raised again. It holds for the whole
        // process, hence the restore before the checks.
        limited.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

        std::string error_text;
        std::vector<std::filesystem::path> files;
        {
            Recording recording(folder, u"pc");
            // Ends at the first error; 200 is only a bound for the case that none comes.
            for (int i = 0; i < 200 && !recording.writer().isFailed(); ++i)
                recording.ticks(Size(320, 240), 1);
            // Bytes still in the stdio buffer may hit the limit only here.
            recording.writer().close();
            // Copied out, because the recording is gone when the checks run after the limit is
            // lifted.
            error_text = recording.writer().errorText();
            files = recording.writer().files();
            EXPECT_TRUE(recording.writer().isFailed());
        }

        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, saved_handler);

        EXPECT_THAT(error_text, HasSubstr("File too large"));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(error_text, HasSubstr(files[0].string()));
    }
}

TEST(WebmVideoEncoderTest, OnlyASizeChangeCarriesAFormat)
{
    WebmVideoEncoder encoder;
    const Size sizes[] = { Size(64, 48), Size(64, 48), Size(100, 30), Size(100, 30) };
    for (size_t i = 0; i < std::size(sizes); ++i)
    {
        SCOPED_TRACE(i);
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder.encode(*desktop(sizes[i], static_cast<int>(i)), &packet));
        EXPECT_EQ(packet.encoding(), proto::VIDEO_ENCODING_VP8);
        // The first packet counts as a change, and the test on |i| keeps sizes[i - 1] in range.
        const bool changed = i == 0 || sizes[i] != sizes[i - 1];
        EXPECT_EQ(packet.has_format(), changed);
        if (changed)
        {
            EXPECT_EQ(packet.format().video_rect().width(), sizes[i].width());
            EXPECT_EQ(packet.format().video_rect().height(), sizes[i].height());
            // The codec starts over with a key frame.
            ASSERT_FALSE(packet.data().empty());
            EXPECT_EQ(packet.data()[0] & 1, 0);
        }
    }
}

} // namespace base
