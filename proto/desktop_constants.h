#ifndef PROTO_DESKTOP_CONSTANTS_H
#define PROTO_DESKTOP_CONSTANTS_H

#include "proto/desktop_session.pb.h"

#include <cstdint>

namespace proto {

// Names of the desktop extensions (DesktopExtension.name).
inline constexpr char kSelectScreenExtension[] = "select_screen";
inline constexpr char kPreferredSizeExtension[] = "preferred_size";
inline constexpr char kPowerControlExtension[] = "power_control";
inline constexpr char kRemoteUpdateExtension[] = "remote_update";
inline constexpr char kSystemInfoExtension[] = "system_info";
inline constexpr char kVideoRecordingExtension[] = "video_recording";

// The extension lists that the host offers per session type, joined with ";".
inline constexpr char kSupportedExtensionsForManage[] =
    "select_screen;preferred_size;power_control;remote_update;system_info;video_recording";
inline constexpr char kSupportedExtensionsForView[] =
    "select_screen;preferred_size;system_info;video_recording";

// What the host offers in DesktopConfigRequest.
inline constexpr uint32_t kSupportedVideoEncodings =
    VIDEO_ENCODING_ZSTD | VIDEO_ENCODING_VP8 | VIDEO_ENCODING_VP9;
inline constexpr uint32_t kSupportedAudioEncodings = 3;

// Clipboard mime types (ClipboardEvent.mime_type).
inline constexpr char kMimeTypeTextUtf8[] = "text/plain; charset=UTF-8";
inline constexpr char kMimeTypeTextUtf8Zstd[] = "text/plain; charset=UTF-8; compression=ZSTD";

// The client's default desktop configuration.
inline constexpr uint32_t kDefaultDesktopManageFlags =
    DesktopConfig::ENABLE_CURSOR_SHAPE | DesktopConfig::ENABLE_CLIPBOARD |
    DesktopConfig::DISABLE_DESKTOP_EFFECTS | DesktopConfig::DISABLE_DESKTOP_WALLPAPER |
    DesktopConfig::CLEAR_CLIPBOARD;
inline constexpr uint32_t kDefaultDesktopViewFlags =
    DesktopConfig::DISABLE_DESKTOP_EFFECTS | DesktopConfig::DISABLE_DESKTOP_WALLPAPER;
inline constexpr VideoEncoding kDefaultVideoEncoding = VIDEO_ENCODING_VP8;
inline constexpr AudioEncoding kDefaultAudioEncoding = AUDIO_ENCODING_OPUS;
inline constexpr uint32_t kDefaultCompressRatio = 8;
inline constexpr uint32_t kMinCompressRatio = 1;
inline constexpr uint32_t kMaxCompressRatio = 22;

// Values the client writes into the unread reserved fields of DesktopConfig.
inline constexpr uint32_t kDesktopConfigReserved4 = 30;
inline constexpr uint32_t kDesktopConfigReserved6 = 100;

static_assert(kSupportedVideoEncodings == 7);
static_assert(kDefaultDesktopManageFlags == 271);
static_assert(kDefaultDesktopViewFlags == 12);

}  // namespace proto

#endif  // PROTO_DESKTOP_CONSTANTS_H
