// Golden wire bytes, built by hand from the field tables, one representative
// message per schema unit. A wrong field number, type or enumeration value
// changes the bytes.

#include "base/memory/byte_array.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_internal.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/handshake.pb.h"
#include "proto/relay_peer.pb.h"
#include "proto/router_admin.pb.h"
#include "proto/router_common.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/serialization.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"
#include "proto/text_chat.pb.h"
#include "proto/ui_internal.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace proto {
namespace {

using MessagePtr = std::unique_ptr<google::protobuf::MessageLite>;

// Removes the space character and nothing else. Letter case is kept, so golden text must be
// upper-case to equal what toHex writes.
std::string withoutBlanks(std::string_view hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ')
      out += c;
  }
  return out;
}

// Gives two hex digits per character, so a 36-character identifier becomes 72 digits. The cases
// put the length byte 24 (hex for 36) in front of it themselves.
std::string hexOf(std::string_view text) {
  return base::toHex(base::fromData(text.data(), text.size()));
}

// The message comes from a function, so a fresh one is made when the case runs. The hex is a
// std::string because some cases join it at run time.
struct GoldenCase {
  const char* name;
  std::function<MessagePtr()> build;
  std::string hex;  // Upper-case, blanks allowed.
};

// To read the hex, split it into tag and value. A tag is the field number times 8 plus the wire
// type: 0 for a varint, 1 for eight fixed bytes, 2 for a length followed by that many bytes. So 08
// is field 1 as a varint, 09 is field 1 as fixed64 and 0A is field 1 with a length. Varints hold
// seven bits per byte, lowest group first, and the top bit means that more bytes follow.
std::vector<GoldenCase> goldenCases() {
  std::vector<GoldenCase> cases;

  // common: a zero patch is not written.
  cases.push_back({"Version", [] {
    auto m = std::make_unique<Version>();
    m->set_major(2);
    m->set_minor(10);
    m->set_patch(0);
    m->set_revision(0);
    return m;
  }, "08 02 10 0A"});

  // handshake: the mask is a plain uint32, the method an enumeration.
  cases.push_back({"ClientHello", [] {
    auto m = std::make_unique<ClientHello>();
    // The two flags combine to 3, the byte after tag 08.
    m->set_encryption(ENCRYPTION_CHACHA20_POLY1305 | ENCRYPTION_AES256_GCM);
    m->set_identify(IDENTIFY_ANONYMOUS);
    m->set_public_key("\x01\x02");
    m->set_iv("\x03");
    return m;
  }, "08 03 10 01 1A 02 01 02 22 01 03"});

  cases.push_back({"SessionResponse", [] {
    auto m = std::make_unique<SessionResponse>();
    // 0A 04 opens a sub-message of four bytes, which are the same bytes that the Version case
    // expects on its own.
    m->mutable_version()->set_major(2);
    m->mutable_version()->set_minor(10);
    m->set_session_type(SESSION_TYPE_SYSTEM_INFO);
    m->set_cpu_cores(4);
    m->set_os_name("L");
    m->set_computer_name("pc");
    return m;
  }, "0A 04 08 02 10 0A 10 08 18 04 22 01 4C 2A 02 70 63"});

  // desktop session: a negative int32 takes ten bytes.
  cases.push_back({"ClientToHost.mouse_event", [] {
    auto m = std::make_unique<ClientToHost>();
    MouseEvent* event = m->mutable_mouse_event();
    event->set_mask(MouseEvent::LEFT_BUTTON | MouseEvent::WHEEL_DOWN);
    // A negative int32 is sign-extended to 64 bits. At seven bits per byte that gives nine FF and
    // a final 01, so the event is 2 + 11 + 2 = 15 bytes, the 0F after the first tag.
    event->set_x(-1);
    event->set_y(5);
    return m;
  }, "0A 0F 08 11 10 FF FF FF FF FF FF FF FF FF 01 18 05"});

  // Field 3 of ClientToHost is not assigned; an empty member is two bytes.
  cases.push_back({"ClientToHost.text_event", [] {
    auto m = std::make_unique<ClientToHost>();
    m->mutable_text_event();
    return m;
  }, "22 00"});

  cases.push_back({"ClientToHost.audio_packet", [] {
    // Tag 42 is 66 in decimal: 8 * 8 + 2, field 8 with a length.
    auto m = std::make_unique<ClientToHost>();
    m->mutable_audio_packet();
    return m;
  }, "42 00"});

  cases.push_back({"AudioPacket", [] {
    auto m = std::make_unique<AudioPacket>();
    m->add_data("ab");
    m->set_encoding(AUDIO_ENCODING_OPUS);
    // The enumeration value is the rate itself: 80 F7 02 is 0 + 119 * 128 + 2 * 16384 = 48000.
    m->set_sampling_rate(AudioPacket::SAMPLING_RATE_48000);
    m->set_channels(AudioPacket::CHANNELS_STEREO);
    return m;
  }, "12 02 61 62 18 03 20 80 F7 02 30 02"});

  cases.push_back({"HostToClient.config_request", [] {
    auto m = std::make_unique<HostToClient>();
    DesktopConfigRequest* request = m->mutable_config_request();
    request->set_extensions("a;b");
    // The three flags combine to 7, so one varint byte carries the set.
    request->set_video_encodings(VIDEO_ENCODING_ZSTD | VIDEO_ENCODING_VP8 | VIDEO_ENCODING_VP9);
    request->set_audio_encodings(3);
    return m;
  }, "32 09 0A 03 61 3B 62 10 07 18 03"});

  cases.push_back({"DesktopConfig", [] {
    auto m = std::make_unique<DesktopConfig>();
    // The flags add up to 257, which no longer fits seven bits: 81 02 is 1 + 2 * 128.
    m->set_flags(DesktopConfig::ENABLE_CURSOR_SHAPE | DesktopConfig::CLEAR_CLIPBOARD);
    m->set_video_encoding(VIDEO_ENCODING_VP9);
    m->mutable_pixel_format()->set_bits_per_pixel(8);
    m->mutable_pixel_format()->set_red_shift(5);
    m->set_reserved_4(30);
    m->set_compress_ratio(8);
    m->set_reserved_6(100);
    m->set_audio_encoding(AUDIO_ENCODING_OPUS);
    return m;
  }, "08 81 02 10 04 1A 04 08 08 28 05 20 1E 28 08 30 64 38 03"});

  cases.push_back({"CursorShape", [] {
    auto m = std::make_unique<CursorShape>();
    // 5E is 94, the reset flag 64 plus 30 in the low bits, so both travel in one field. The fields
    // left unset, such as the ones between tags 10 and 28, take no bytes.
    m->set_flags(CursorShape::RESET_CACHE | 30);
    m->set_width(32);
    m->set_hotspot_y(1);
    m->set_dpi_y(96);
    return m;
  }, "08 5E 10 20 28 01 40 60"});

  // desktop extensions: the whole desktop is screen -1 (int64).
  cases.push_back({"ScreenList", [] {
    auto m = std::make_unique<ScreenList>();
    Screen* screen = m->add_screen();
    screen->set_id(-1);
    screen->set_title("A");
    m->set_current_screen(-1);
    // Zero is the default and leaves no bytes, so a receiver cannot tell screen 0 from a field
    // that was never set.
    m->set_primary_screen(0);
    return m;
  }, "0A 0E 08 FF FF FF FF FF FF FF FF FF 01 12 01 41 10 FF FF FF FF FF FF FF FF FF 01"});

  cases.push_back({"PowerControl", [] {
    auto m = std::make_unique<PowerControl>();
    m->set_action(PowerControl::ACTION_REBOOT_SAFE_MODE);
    return m;
  }, "08 05"});

  // agent and service: CREATE is value 0, so the member is present but empty.
  cases.push_back({"DesktopToService.shared_buffer", [] {
    auto m = std::make_unique<internal::DesktopToService>();
    m->mutable_shared_buffer()->set_type(internal::SharedBuffer::CREATE);
    return m;
  }, "12 00"});

  cases.push_back({"ServiceToDesktop.next_screen_capture", [] {
    auto m = std::make_unique<internal::ServiceToDesktop>();
    m->mutable_next_screen_capture()->set_update_interval(40);
    return m;
  }, "22 02 08 28"});

  cases.push_back({"ScreenCaptured", [] {
    auto m = std::make_unique<internal::ScreenCaptured>();
    internal::DesktopFrame* frame = m->mutable_frame();
    frame->set_capturer_type(3);
    frame->set_shared_buffer_id(7);
    frame->add_dirty_rect()->set_width(2);
    // The explicit length is needed: as a C string the literal ends at its first zero byte and
    // would be empty, and the cursor would shrink from 12 03 3A 01 00 to 12 00.
    m->mutable_mouse_cursor()->set_data("\x00", 1);
    return m;
  }, "0A 08 08 03 10 07 2A 02 18 02 12 03 3A 01 00"});

  cases.push_back({"Configure", [] {
    auto m = std::make_unique<internal::Configure>();
    m->set_block_input(true);
    m->set_cursor_position(true);
    return m;
  }, "20 01 38 01"});

  // file transfer: special folders carry the size -1 (int64).
  cases.push_back({"FileReply.drive_list", [] {
    auto m = std::make_unique<FileReply>();
    // Success is 1 in this enumeration, so it is written as 08 01. The success code of the
    // connection offer below leaves no bytes.
    m->set_error_code(FILE_ERROR_SUCCESS);
    DriveList::Item* item = m->mutable_drive_list()->add_item();
    item->set_type(DriveList::Item::TYPE_HOME_FOLDER);
    item->set_path("C");
    // Each -1 costs eleven bytes with its tag. The item is 2 + 3 + 11 + 11 = 27 bytes (1B), and
    // the list around it adds a tag and a length to make 29 (1D).
    item->set_total_size(-1);
    item->set_free_size(-1);
    return m;
  }, "08 01 12 1D 0A 1B 08 06 12 01 43 20 FF FF FF FF FF FF FF FF FF 01 "
     "28 FF FF FF FF FF FF FF FF FF 01"});

  cases.push_back({"FileRequest.packet", [] {
    auto m = std::make_unique<FileRequest>();
    FilePacket* packet = m->mutable_packet();
    packet->set_flags(FilePacket::FIRST_PACKET | FilePacket::LAST_PACKET);
    // Just above 65536, so the varint needs a third byte: 81 80 04 is 1 + 0 + 4 * 16384.
    packet->set_file_size(65537);
    packet->set_data("x");
    return m;
  }, "4A 09 08 03 10 81 80 04 1A 01 78"});

  // text chat
  cases.push_back({"TextChat.chat_status", [] {
    auto m = std::make_unique<TextChat>();
    m->mutable_chat_status()->set_status(TextChatStatus::STATUS_TYPING);
    return m;
  }, "0A 02 20 03"});

  cases.push_back({"TextChat.chat_message", [] {
    auto m = std::make_unique<TextChat>();
    // Tag 22 follows 12 directly, so field 3 is skipped; it was not set here.
    TextChatMessage* message = m->mutable_chat_message();
    message->set_timestamp(1);
    message->set_source("h");
    message->set_text("hi");
    return m;
  }, "12 09 08 01 12 01 68 22 02 68 69"});

  // user interface and service: a oneof member holding false is still written.
  cases.push_back({"UiToService.control", [] {
    auto m = std::make_unique<internal::UiToService>();
    internal::ServiceControl* control = m->mutable_control();
    control->set_code(internal::ServiceControl::CODE_PAUSE);
    // 20 00 is field 4 with an explicit zero. A plain boolean would leave nothing, and the
    // receiver could not tell which member of the oneof was chosen.
    control->set_boolean(false);
    return m;
  }, "1A 04 08 02 20 00"});

  cases.push_back({"ServiceToUi.credentials", [] {
    auto m = std::make_unique<internal::ServiceToUi>();
    // Eight different bytes make the order visible: fixed64 goes out lowest byte first, 08 down to
    // 01.
    m->mutable_credentials()->set_host_id(0x0102030405060708ULL);
    m->mutable_credentials()->set_password("A");
    return m;
  }, "12 0C 09 08 07 06 05 04 03 02 01 12 01 41"});

  cases.push_back({"ConnectConfirmationRequest", [] {
    auto m = std::make_unique<internal::ConnectConfirmationRequest>();
    m->set_id(1);
    // E0 D4 03 is 96 + 84 * 128 + 3 * 16384 = 60000.
    m->set_timeout(60000);
    m->set_session_type(SESSION_TYPE_TEXT_CHAT);
    return m;
  }, "08 01 10 E0 D4 03 28 10"});

  // router and peer: host IDs are fixed64.
  cases.push_back({"PeerToRouter.host_id_request", [] {
    auto m = std::make_unique<PeerToRouter>();
    m->mutable_host_id_request()->set_type(HostIdRequest::UNKNOWN);
    return m;
  }, "12 00"});

  cases.push_back({"PeerToRouter.connection_request", [] {
    auto m = std::make_unique<PeerToRouter>();
    // 1234567 is 12D687 in hex, sent as 87 D6 12 and padded with zeros to eight bytes. With its
    // tag that makes nine, the length of the request.
    m->mutable_connection_request()->set_host_id(1234567);
    return m;
  }, "0A 09 09 87 D6 12 00 00 00 00 00"});

  // router common, inside an offer.
  cases.push_back({"RouterToPeer.connection_offer", [] {
    auto m = std::make_unique<RouterToPeer>();
    ConnectionOffer* offer = m->mutable_connection_offer();
    offer->set_peer_role(ConnectionOffer::CLIENT);
    // Success is 0 here and is not written, so the bytes go from field 1 (08 01) straight to the
    // relay in field 3 (1A).
    offer->set_error_code(ConnectionOffer::SUCCESS);
    RelayCredentials* relay = offer->mutable_relay();
    relay->set_host("r");
    relay->set_port(443);
    // Lengths nest and must be recounted from the inside out when a field changes: the key is 12
    // bytes (0C), the relay 23 (17) and the offer 38 (26).
    RelayKey* key = relay->mutable_key();
    key->set_key_id(1);
    key->set_type(RelayKey::TYPE_X25519);
    key->set_encryption(RelayKey::ENCRYPTION_CHACHA20_POLY1305);
    key->set_public_key("k");
    key->set_iv("i");
    relay->set_secret("s");
    offer->mutable_host_data()->set_host_id(5);
    return m;
  }, "12 26 08 01 1A 17 0A 01 72 10 BB 03 1A 0C 08 01 10 01 18 01 22 01 6B 2A 01 69 "
     "22 01 73 22 09 09 05 00 00 00 00 00 00 00"});

  cases.push_back({"HostIdResponse", [] {
    auto m = std::make_unique<HostIdResponse>();
    m->set_host_id(2);
    m->set_error_code(HostIdResponse::NO_HOST_FOUND);
    return m;
  }, "09 02 00 00 00 00 00 00 00 18 02"});

  cases.push_back({"RelayCredentials", [] {
    auto m = std::make_unique<RelayCredentials>();
    // FC 3E is 124 + 62 * 128 = 8060. The unset host, key and secret leave no trace.
    m->set_port(8060);
    return m;
  }, "10 FC 3E"});

  // peer and relay
  cases.push_back({"PeerToRelay", [] {
    auto m = std::make_unique<PeerToRelay>();
    m->set_key_id(7);
    m->set_public_key("\x01");
    m->set_data("\xFF");
    return m;
  }, "08 07 12 01 01 1A 01 FF"});

  // router administration: a packed repeated fixed64 is one field of 8 bytes each.
  cases.push_back({"HostSessionData", [] {
    auto m = std::make_unique<HostSessionData>();
    // The values share one tag and the length 18 hex, 3 * 8 = 24. Unpacked, each would repeat its
    // own tag.
    m->add_host_id(1);
    m->add_host_id(2);
    m->add_host_id(3);
    return m;
  }, "0A 18 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"});

  cases.push_back({"Session", [] {
    auto m = std::make_unique<Session>();
    m->set_session_type(ROUTER_SESSION_HOST);
    // Tag 21 is field 4 with wire type 1, so even the value 1 takes eight bytes.
    m->set_value(1);
    m->mutable_version()->set_major(2);
    m->mutable_version()->set_minor(10);
    return m;
  }, "10 04 21 01 00 00 00 00 00 00 00 32 04 08 02 10 0A"});

  cases.push_back({"SessionResult", [] {
    auto m = std::make_unique<SessionResult>();
    m->set_type(SessionRequest::SESSION_REQUEST_DISCONNECT);
    m->set_error_code(SessionResult::INVALID_SESSION_ID);
    return m;
  }, "08 01 10 03"});

  // system information: the footer goes last with the three-byte tag, even
  // when it was set before the category.
  cases.push_back({"SystemInfo.routes", [] {
    auto m = std::make_unique<system_info::SystemInfo>();
    // 82 C0 3E is 2 + 64 * 128 + 62 * 16384 = 1024002, which is 128000 * 8 + 2. The footer is set
    // first on purpose: the writer goes by field number, not by the order of the calls. Routes are
    // field 19, whose tag 154 already needs two bytes, 9A 01.
    m->mutable_footer()->set_category(system_info::kRoutes);
    auto* route = m->mutable_routes()->add_route();
    route->set_destonation("0.0.0.0");
    route->set_metric(1);
    return m;
  }, "9A 01 0D 0A 0B 0A 07 30 2E 30 2E 30 2E 30 20 01 82 C0 3E 26 0A 24" +
     hexOf(system_info::kRoutes)});

  cases.push_back({"SystemInfoRequest", [] {
    auto m = std::make_unique<system_info::SystemInfoRequest>();
    m->set_category(system_info::kEventLogs);
    auto* data = m->mutable_event_logs_data();
    data->set_type(system_info::EventLogs::TYPE_SYSTEM);
    // The zero start is left out, so the bytes go from the type (08 03) to the count (18 E8 07,
    // 104 + 7 * 128 = 1000).
    data->set_record_start(0);
    data->set_record_count(1000);
    return m;
  }, "0A 24" + hexOf(system_info::kEventLogs) + "5A 05 08 03 18 E8 07"});

  cases.push_back({"Monitors.timing", [] {
    auto m = std::make_unique<system_info::Monitors>();
    auto* monitor = m->add_monitor();
    // Field numbers from 16 up need a two-byte tag: A8 01 is 168, field 21 as a varint, and E2 01
    // is 226, field 28 with a length.
    monitor->set_input_signal_type(system_info::Monitors::Monitor::INPUT_SIGNAL_TYPE_DIGITAL);
    auto* timing = monitor->add_timing();
    timing->set_width(1920);
    timing->set_height(1080);
    timing->set_frequency(60);
    return m;
  }, "0A 0E A8 01 02 E2 01 08 08 80 0F 10 B8 08 18 3C"});

  cases.push_back({"PowerOptions", [] {
    auto m = std::make_unique<system_info::PowerOptions>();
    m->set_power_source(system_info::PowerOptions::POWER_SOURCE_AC_LINE);
    m->set_battery_status(system_info::PowerOptions::BATTERY_STATUS_NO_BATTERY);
    // The battery state is a mask: the two flags give 9, written in field 13 (tag 68).
    m->add_battery()->set_state(system_info::PowerOptions::Battery::STATE_CHARGING |
                                system_info::PowerOptions::Battery::STATE_POWER_ONLINE);
    return m;
  }, "08 02 10 05 32 02 68 09"});

  cases.push_back({"Licenses", [] {
    auto m = std::make_unique<system_info::Licenses>();
    // Two levels of nesting, each with its own tag and length: the license is 0A 04, the field
    // inside it 12 02.
    auto* field = m->add_license()->add_field();
    field->set_type(system_info::Licenses::License::Field::TYPE_OWNER);
    return m;
  }, "0A 04 12 02 08 02"});

  return cases;
}

// Compares both ways for each case. The first comparison is the one that catches a wrong field
// number: the second could still pass, because unknown fields are kept and written back.
TEST(WireFormatTest, GoldenBytes) {
  for (const GoldenCase& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    MessagePtr message = c.build();
    const base::ByteArray bytes = base::serialize(*message);
    EXPECT_EQ(base::toHex(bytes), withoutBlanks(c.hex));

    // The golden bytes parse back into a message that writes them again.
    MessagePtr parsed(message->New());
    // New gives an empty message of the same class, so nothing from the built one can leak into
    // the result. A failed parse ends the test, while a mismatch only marks it and goes on to the
    // next case.
    ASSERT_TRUE(base::parse(base::fromHex(c.hex), parsed.get()));
    EXPECT_EQ(base::serialize(*parsed), bytes);
  }
}

// The full name joins the package and any enclosing messages with dots, so moving a message to
// another package or parent changes it even where the wire bytes stay the same.
TEST(WireFormatTest, TypeNamesFollowPackages) {
  EXPECT_EQ(ClientHello().GetTypeName(), "proto.ClientHello");
  EXPECT_EQ(DriveList::Item().GetTypeName(), "proto.DriveList.Item");
  EXPECT_EQ(FileList::Item().GetTypeName(), "proto.FileList.Item");
  EXPECT_EQ(internal::DesktopFrame().GetTypeName(), "proto.internal.DesktopFrame");
  EXPECT_EQ(internal::ServiceToUi().GetTypeName(), "proto.internal.ServiceToUi");
  EXPECT_EQ(system_info::Computer().GetTypeName(), "proto.system_info.Computer");
  EXPECT_EQ(system_info::Monitors::Monitor::Timing().GetTypeName(),
            "proto.system_info.Monitors.Monitor.Timing");
  EXPECT_EQ(system_info::NetworkAdapters::Adapter::Address().GetTypeName(),
            "proto.system_info.NetworkAdapters.Adapter.Address");
}

}  // namespace
}  // namespace proto
