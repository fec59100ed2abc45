/*
 * Checks the layout of owning buses, the use of wrapping buses, the checks that end the process
 * and the 16-bit conversions. Most tests run tables of cases through the public methods. The
 * conversions are tried first as a round trip of whole samples, then one float at a time for
 * clipping and truncation.
 */
#include "base/audio/audio_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace base {

TEST(AudioBusTest, RowsArePaddedToSixteenBytes)
{
    struct Case
    {
        int channels;
        int frames;
        ptrdiff_t row_distance;
    };
    // Distances are in floats: 961 frames round up to 964 and 1 to 4. A single channel has no
    // second row, so its distance is 0.
    const Case cases[] = { { 2, 960, 960 }, { 2, 961, 964 }, { 3, 1, 4 }, { 1, 512, 0 } };

    for (const Case& c : cases)
    {
        std::unique_ptr<AudioBus> bus = AudioBus::allocate(c.channels, c.frames);
        ASSERT_EQ(bus->channels(), c.channels);
        EXPECT_EQ(bus->frames(), c.frames);
        for (int i = 0; i < c.channels; ++i)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bus->channel(i)) % 16, 0u);
            EXPECT_EQ(bus->channel(i) - bus->channel(0), c.row_distance * i) << c.frames;
            // Every row is writable to its end (ASan checks the block).
            std::fill(bus->channel(i), bus->channel(i) + c.frames, 1.0f);
        }
    }
}

TEST(AudioBusTest, WrapperTakesRowsAndFrameCount)
{
    std::unique_ptr<AudioBus> bus = AudioBus::wrap(2);
    EXPECT_EQ(bus->channels(), 2);
    EXPECT_EQ(bus->frames(), 0);
    EXPECT_EQ(bus->channel(0), nullptr);
    EXPECT_EQ(bus->channel(1), nullptr);

    // Eight floats match the frame count set below.
    std::vector<float> row(8);
    bus->SetChannelData(1, row.data());
    bus->set_frames(8);
    EXPECT_EQ(bus->channel(1), row.data());
    EXPECT_EQ(bus->frames(), 8);
}

TEST(AudioBusDeathTest, BadShapesAndMisuseEndTheProcess)
{
    std::vector<float> row(4);
    // Each text is a regular expression matched against the dying process's error output, so it
    // names the check that must fail and not just a crash. In the CheckOverflow case 2 + 3 is 5,
    // one more than the 4 frames there are.
    const std::pair<std::function<void()>, const char*> cases[] = {
        { [] { AudioBus::allocate(33, 10); }, "channels <= AudioBus::kMaxChannels" },
        { [] { AudioBus::allocate(0, 10); }, "channels > 0" },
        { [] { AudioBus::allocate(2, 0); }, "frames > 0" },
        { [] { AudioBus::wrap(0); }, "channels > 0" },
        { [&] { AudioBus::allocate(1, 4)->SetChannelData(0, row.data()); }, "can_set_channel_data_" },
        { [] { AudioBus::wrap(1)->SetChannelData(0, nullptr); }, "data" },
        { [&] { AudioBus::wrap(1)->SetChannelData(1, row.data()); }, "channel_data_.size" },
        { [] { AudioBus::allocate(1, 4)->set_frames(4); }, "can_set_channel_data_" },
        { [] { AudioBus::CheckOverflow(2, 3, 4); }, "sum <= total_frames" },
        { [] { AudioBus::CheckOverflow(-1, 3, 4); }, "start_frame >= 0" },
    };

    for (const auto& [call, text] : cases)
        EXPECT_DEATH(call(), text);
}

TEST(AudioBusTest, InterleavedS16Conversions)
{
    // Both ends of the 16-bit range map to exactly -1 and 1 and back.
    const int16_t source[] = { -32768, 32767, 0, -16384, 1, -1 };
    // Two channels of three frames: channel 0 gets -32768, 0, 1 and channel 1 gets 32767, -16384,
    // -1.
    std::unique_ptr<AudioBus> bus = AudioBus::allocate(2, 3);
    bus->fromInterleavedS16(source, 3);

    EXPECT_EQ(bus->channel(0)[0], -1.0f);
    EXPECT_EQ(bus->channel(1)[0], 1.0f);
    EXPECT_EQ(bus->channel(0)[1], 0.0f);
    EXPECT_EQ(bus->channel(1)[1], -0.5f);
    EXPECT_FLOAT_EQ(bus->channel(0)[2], 1.0f / 32767);
    EXPECT_FLOAT_EQ(bus->channel(1)[2], -1.0f / 32768);

    int16_t round_trip[6];
    bus->toInterleavedS16(3, round_trip);
    // Truncation makes this strict: a 1 that came back as slightly less than 1.0 would be stored
    // as 0.
    EXPECT_EQ(std::vector<int16_t>(round_trip, round_trip + 6),
              std::vector<int16_t>(source, source + 6));

    struct Case
    {
        float value;
        int16_t expected;
    };
    // 0.99999 * 32767 is about 32766.67 and drops to 32766; -0.00001 * 32768 is about -0.33 and
    // becomes 0.
    const Case cases[] = {
        { 1.0f, 32767 },    { -1.0f, -32768 },  { 0.5f, 16383 },       { -0.5f, -16384 },
        { 1.5f, 32767 },    { -1.5f, -32768 },  { 100.0f, 32767 },     { -100.0f, -32768 },
        { 0.99999f, 32766 }, { -0.00001f, 0 },  { 0.00001f, 0 },       { 0.0f, 0 },
    };

    std::unique_ptr<AudioBus> mono = AudioBus::allocate(1, 1);
    for (const Case& c : cases)
    {
        mono->channel(0)[0] = c.value;
        // A value that no case expects, so a sample left unwritten fails the comparison.
        int16_t result = 0x5555;
        mono->toInterleavedS16(1, &result);
        EXPECT_EQ(result, c.expected) << c.value;
    }
}

} // namespace base
