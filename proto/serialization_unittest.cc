/*
 * Pins down how protobuf messages behave when they pass through base::serialize and base::parse.
 * Most inputs are short hand-written hex strings that go through base::fromHex into a message, and
 * the result is checked by field or written back and compared as hex. The tests cover absent and
 * default fields, data unknown to the schema, unnamed enumeration values, UTF-8 checks and
 * malformed input. They share no state, so their order does not matter.
 */
#include "proto/serialization.h"

#include "base/memory/byte_array.h"
#include "base/strings/unicode.h"
#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/handshake.pb.h"
#include "proto/router_admin.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/system_info.pb.h"
#include "proto/ui_internal.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace proto {
namespace {

TEST(SerializationTest, DefaultMessageIsEmptyAndParsesBack) {
  EXPECT_TRUE(base::serialize(Version()).empty());
  EXPECT_TRUE(base::serialize(HostToClient()).empty());

  // Fields set to their defaults are not written either.
  SessionChallenge challenge;
  challenge.set_cpu_cores(0);
  challenge.set_os_name("");
  EXPECT_TRUE(base::serialize(challenge).empty());

  // The field is filled first so that the empty parse has something to wipe; otherwise a parse
  // that did nothing would pass too.
  SessionResponse response;
  response.set_session_type(SESSION_TYPE_DESKTOP_MANAGE);
  ASSERT_TRUE(base::parse(base::ByteArray(), &response));
  EXPECT_EQ(response.session_type(), 0u);
  // An absent version reads as 0.0.0.0.
  EXPECT_FALSE(response.has_version());
  // Reading an absent sub-message yields its default instance and does not make it present.
  EXPECT_EQ(response.version().major(), 0u);
}

TEST(SerializationTest, EnvelopeWithEmptyMemberIsTwoBytesAndPresent) {
  PeerToRouter message;
  message.mutable_host_id_request();
  const base::ByteArray bytes = base::serialize(message);
  // 12 is field 2 with a length-delimited value and 00 is its length. Those two bytes alone tell
  // the receiver which request was made.
  EXPECT_EQ(base::toHex(bytes), "1200");

  PeerToRouter parsed;
  ASSERT_TRUE(base::parse(bytes, &parsed));
  EXPECT_TRUE(parsed.has_host_id_request());
  EXPECT_FALSE(parsed.has_connection_request());
  EXPECT_EQ(parsed.host_id_request().type(), HostIdRequest::UNKNOWN);
}

TEST(SerializationTest, UnknownFieldsAreKeptAndWrittenAfterKnownOnes) {
  // Field 9 (varint 42) and field 10 (bytes "ab") are unknown to Version.
  const base::ByteArray input = base::fromHex("482A 0802 5202 6162");

  Version version;
  ASSERT_TRUE(base::parse(input, &version));
  EXPECT_EQ(version.major(), 2u);
  // The input has field 9 first, yet field 1 is written first; the unknown fields follow in the
  // order they arrived.
  EXPECT_EQ(base::toHex(base::serialize(version)), "0802482A52026162");

  // Copies carry them along, also inside a sub-message of an envelope.
  SessionResponse response;
  *response.mutable_version() = version;
  SessionResponse copy;
  copy.CopyFrom(response);
  // 0A 08 is field 1 with eight bytes, which are the whole version including its unknown fields.
  EXPECT_EQ(base::toHex(base::serialize(copy)), "0A080802482A52026162");

  // A member that a newer peer adds to an envelope survives a relay.
  HostToClient envelope;
  // 7A is field 15 (15 * 8 + 2), unknown here, and 3A is field 7, the cursor position. The output
  // has them the other way round.
  ASSERT_TRUE(base::parse(base::fromHex("7A0101 3A020801"), &envelope));
  EXPECT_TRUE(envelope.has_cursor_position());
  EXPECT_EQ(base::toHex(base::serialize(envelope)), "3A0208017A0101");

  // Clear drops them.
  version.Clear();
  EXPECT_TRUE(base::serialize(version).empty());
}

TEST(SerializationTest, OpenEnumerationKeepsUnnamedValues) {
  struct {
    const char* hex;
    google::protobuf::MessageLite* message;
  } cases[] = {
      {"0805", new ServerHello()},                    // Encryption 5.
      {"0A02 0863", new HostToClient()},              // VideoPacket encoding 99.
      {"0807", new internal::ServiceControl()},       // Code 7.
      {"08FFFFFFFFFFFFFFFFFF01", new ServerHello()},  // Encryption -1.
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.hex);
    // Takes ownership of the raw pointer from the table, so a row serves for one pass only.
    std::unique_ptr<google::protobuf::MessageLite> message(c.message);
    ASSERT_TRUE(base::parse(base::fromHex(c.hex), message.get()));
    std::string expected(c.hex);
    // toHex writes no blanks, so the ones that group the input must go before comparing.
    std::erase(expected, ' ');
    EXPECT_EQ(base::toHex(base::serialize(*message)), expected);
  }

  ServerHello hello;
  ASSERT_TRUE(base::parse(base::fromHex("0805"), &hello));
  EXPECT_EQ(static_cast<int>(hello.encryption()), 5);
}

// The same byte FF is refused or accepted by the declared field type alone. One bad string deep
// inside a sub-message fails the whole parse, while a bytes field takes any content. C3 28 is
// invalid because 28 is no continuation byte, C0 AF is an overlong slash, and ED A0 80 encodes the
// surrogate U+D800.
TEST(SerializationTest, InvalidUtf8FailsStringFieldsButNotBytesFields) {
  struct {
    const char* what;
    const char* hex;
    google::protobuf::MessageLite* message;
    bool parses;
  } cases[] = {
      {"string", "0A01FF", new SrpIdentify(), false},
      {"bytes", "0A01FF", new SrpClientKeyExchange(), true},
      {"user name", "1201FF", new User(), false},
      {"salt", "2201FF", new User(), true},
      {"verifier", "2A02C328", new User(), true},
      {"nested string", "6A05 0A03 1201FF", new system_info::SystemInfo(), false},
      {"nested bytes", "1203 1201FF", new HostToClient(), true},
      {"overlong encoding", "0A02C0AF", new SrpIdentify(), false},
      {"surrogate", "0A03EDA080", new SrpIdentify(), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<google::protobuf::MessageLite> message(c.message);
    EXPECT_EQ(base::parse(base::fromHex(c.hex), message.get()), c.parses);
  }
}

TEST(SerializationTest, InvalidUtf8IsWrittenUnchangedAndRefusedByReceiver) {
  // Writing does not fail on bad text, so the sender gets no sign of it from the returned bytes;
  // the error shows up only when the receiver parses.
  SrpIdentify identify;
  identify.set_username("\xFF");
  const base::ByteArray bytes = base::serialize(identify);
  EXPECT_EQ(base::toHex(bytes), "0A01FF");

  SrpIdentify parsed;
  EXPECT_FALSE(base::parse(bytes, &parsed));
}

TEST(SerializationTest, ValidUtf8HelperMakesAnyTextSendable) {
  // Bytes as they come from firmware, files or the registry.
  const std::string raw("Dell\xFF\xC3 U2412M\xE2\x82", 15);

  system_info::SystemInfo report;
  auto* monitor = report.mutable_monitors()->add_monitor();
  monitor->set_monitor_name(base::toValidUtf8(raw));
  monitor->set_serial_number(base::toValidUtf8("\xC3\xA9t\xC3\xA9"));

  system_info::SystemInfo parsed;
  ASSERT_TRUE(base::parse(base::serialize(report), &parsed));
  const auto& received = parsed.monitors().monitor(0);
  EXPECT_EQ(received.monitor_name().substr(0, 4), "Dell");
  // EF BF BD is U+FFFD, the replacement character. The test asks for at least one and leaves their
  // number open.
  EXPECT_NE(received.monitor_name().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(received.serial_number(), "\xC3\xA9t\xC3\xA9");

  // Without the helper the same report is lost as a whole.
  monitor->set_monitor_name(raw);
  EXPECT_FALSE(base::parse(base::serialize(report), &parsed));
}

TEST(SerializationTest, ParseReplacesPreviousContent) {
  SessionChallenge challenge;
  challenge.set_os_name("old");
  challenge.set_cpu_cores(8);
  // 18 04 sets only field 3. Were the bytes merged instead, the old name would survive beside the
  // new core count.
  ASSERT_TRUE(base::parse(base::fromHex("1804"), &challenge));
  EXPECT_EQ(challenge.cpu_cores(), 4u);
  EXPECT_TRUE(challenge.os_name().empty());
}

TEST(SerializationTest, MalformedBytesFail) {
  SessionChallenge challenge;
  // 0A 05 announces five bytes, but only two follow.
  EXPECT_FALSE(base::parse(base::fromHex("0A05 0802"), &challenge));  // Truncated sub-message.
  EXPECT_FALSE(base::parse(base::fromHex("08"), &challenge));         // Missing varint.
  EXPECT_FALSE(base::parse(base::fromHex("0F"), &challenge));         // Wire type 7.
  EXPECT_FALSE(base::parse(base::fromHex("00"), &challenge));         // Field number 0.
}

}  // namespace
}  // namespace proto
