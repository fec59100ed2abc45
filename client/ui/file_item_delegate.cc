#include "client/ui/file_item_delegate.h"

#include "client/ui/file_name_validator.h"
#include "client/ui/file_util.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace client {

namespace {

class Editor final : public QLineEdit
{
public:
    explicit Editor(QWidget* parent) : QLineEdit(parent) {}

    QPixmap icon;

protected:
    void paintEvent(QPaintEvent* event) final
    {
        QLineEdit::paintEvent(event);
        if (icon.isNull())
            return;

        QPainter painter(this);
        painter.drawPixmap(2, (height() / 2) - (icon.height() / 2), icon);
    }
};

} // namespace

FileItemDelegate::FileItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    // Nothing
}

FileItemDelegate::~FileItemDelegate() = default;

// static
QString FileItemDelegate::invalidCharactersMessage()
{
    QStringList characters;
    for (const QChar& character : invalidFileNameCharacters())
    {
        if (character.isPrint())
            characters.append(character);
    }

    return QCoreApplication::translate("FileNameEditor", "The name can not contain characters %1.")
        .arg(characters.join(QLatin1String(", ")));
}

QWidget* FileItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /* option */,
                                        const QModelIndex& index) const
{
    Editor* editor = new Editor(parent);
    FileNameValidator* validator = new FileNameValidator(editor);

    connect(validator, &FileNameValidator::invalidNameEntered, editor, [editor]()
    {
        QToolTip::showText(editor->mapToGlobal(QPoint(0, 0)), invalidCharactersMessage(), editor);
    });
    editor->setValidator(validator);

    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    editor->icon = icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);

    if (!editor->icon.isNull())
        editor->setTextMargins(20, 2, 2, 2);

    return editor;
}

void FileItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (Editor* line_edit = dynamic_cast<Editor*>(editor))
        line_edit->setText(index.data(Qt::EditRole).toString());
}

void FileItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    if (Editor* line_edit = dynamic_cast<Editor*>(editor))
        model->setData(index, line_edit->text(), Qt::EditRole);
}

void FileItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& /* index */) const
{
    if (dynamic_cast<Editor*>(editor))
        editor->setGeometry(option.rect);
}

} // namespace client
