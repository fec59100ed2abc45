#ifndef CLIENT_UI_FILE_MIME_DATA_H
#define CLIENT_UI_FILE_MIME_DATA_H

#include "client/file_transfer.h"

#include <QMimeData>

#include <vector>

namespace client {

class FileListModel;

// The payload of a drag between the two panels of one window: the items travel in the object.
class FileMimeData final : public QMimeData
{
public:
    FileMimeData() = default;
    ~FileMimeData() final = default;

    void setSource(const FileListModel* source) { source_ = source; }
    const FileListModel* source() const { return source_; }

    void setMimeType(const QString& mime_type);
    const QString& mimeType() const { return mime_type_; }

    void setFileList(const std::vector<FileTransfer::Item>& file_list) { file_list_ = file_list; }
    const std::vector<FileTransfer::Item>& fileList() const { return file_list_; }

private:
    const FileListModel* source_ = nullptr;
    QString mime_type_;
    std::vector<FileTransfer::Item> file_list_;
};

} // namespace client

#endif // CLIENT_UI_FILE_MIME_DATA_H
