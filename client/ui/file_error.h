#ifndef CLIENT_UI_FILE_ERROR_H
#define CLIENT_UI_FILE_ERROR_H

#include "proto/file_transfer.pb.h"

#include <QString>

namespace client {

// The user's text for a file error code; every file message of the client uses it.
QString fileErrorToString(proto::FileError error_code);

} // namespace client

#endif // CLIENT_UI_FILE_ERROR_H
