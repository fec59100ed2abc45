/*
 * Copies a session configuration, brings it into a form the dialog can show, and ties its flag
 * bits to check boxes. The constructor normalises its own copy first and then fills the boxes from
 * it, so the caller's object stays untouched. Nothing flows back from the boxes until OK is
 * clicked; then audio and flags are rebuilt from them, the result is emitted and the dialog
 * accepts. Fields that neither step touches, such as the video encoding, pass through unchanged.
 */
#include "client/ui/desktop_config_dialog.h"

#include "ui_desktop_config_dialog.h"

#include <QPushButton>
#include <QTimer>

namespace client {

namespace {

constexpr uint32_t kDefaultCompressRatio = 8;
constexpr uint32_t kMaxCompressRatio = 22;

} // namespace

DesktopConfigDialog::DesktopConfigDialog(proto::SessionType session_type,
                                         const proto::DesktopConfig& config, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::DesktopConfigDialog>()),
      config_(config)
{
    ui->setupUi(this);

    config_.set_reserved_6(100);
    config_.set_reserved_4(30);
    // Zero and values above 22 fall back to 8, so 23 becomes 8 while 1 and 22 are kept.
    if (config_.compress_ratio() == 0 || config_.compress_ratio() > kMaxCompressRatio)
        config_.set_compress_ratio(kDefaultCompressRatio);
    // DEFAULT has to be resolved before the audio box is set, because that box only tells UNKNOWN
    // (off) from everything else (on).
    if (config_.audio_encoding() == proto::AUDIO_ENCODING_DEFAULT)
        config_.set_audio_encoding(proto::AUDIO_ENCODING_OPUS);

    ui->checkbox_audio->setChecked(config_.audio_encoding() != proto::AUDIO_ENCODING_UNKNOWN);

    const uint32_t flags = config_.flags();
    if (session_type == proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        ui->checkbox_lock_at_disconnect->setChecked(flags & proto::DesktopConfig::LOCK_AT_DISCONNECT);
        ui->checkbox_block_remote_input->setChecked(flags & proto::DesktopConfig::BLOCK_REMOTE_INPUT);
        ui->checkbox_cursor_shape->setChecked(flags & proto::DesktopConfig::ENABLE_CURSOR_SHAPE);
        ui->checkbox_clipboard->setChecked(flags & proto::DesktopConfig::ENABLE_CLIPBOARD);
        ui->checkbox_clear_clipboard->setChecked(flags & proto::DesktopConfig::CLEAR_CLIPBOARD);
    }
    else
    {
        // The boxes in this branch never receive their flags, so a session that is not a manage
        // session loses those bits when OK rebuilds the value.
        ui->groupbox_other->hide();
        ui->checkbox_cursor_shape->hide();
        ui->checkbox_clipboard->hide();
        ui->checkbox_clear_clipboard->hide();
    }

    ui->checkbox_enable_cursor_pos->setChecked(flags & proto::DesktopConfig::CURSOR_POSITION);
    ui->checkbox_desktop_effects->setChecked(flags & proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS);
    ui->checkbox_desktop_wallpaper->setChecked(flags & proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER);
    ui->checkbox_font_smoothing->setChecked(flags & proto::DesktopConfig::DISABLE_FONT_SMOOTHING);

    connect(ui->button_box, &QDialogButtonBox::clicked, this, &DesktopConfigDialog::onButtonBoxClicked);

    // The zero timer runs once control is back in the event loop, after the hidden widgets have
    // left the layout. Passing this as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this]()
    {
        adjustSize();
        setFixedHeight(sizeHint().height());
    });
}

DesktopConfigDialog::~DesktopConfigDialog() = default;

void DesktopConfigDialog::onButtonBoxClicked(QAbstractButton* button)
{
    if (ui->button_box->standardButton(button) != QDialogButtonBox::Ok)
        return;

    // The box has two states, so any encoding that was switched on, RAW included, comes out as
    // OPUS.
    config_.set_audio_encoding(ui->checkbox_audio->isChecked() ? proto::AUDIO_ENCODING_OPUS
                                                               : proto::AUDIO_ENCODING_UNKNOWN);

    struct Box
    {
        QCheckBox* checkbox;
        uint32_t flag;
    };
    const Box boxes[] = {
        { ui->checkbox_clipboard, proto::DesktopConfig::ENABLE_CLIPBOARD },
        { ui->checkbox_cursor_shape, proto::DesktopConfig::ENABLE_CURSOR_SHAPE },
        { ui->checkbox_enable_cursor_pos, proto::DesktopConfig::CURSOR_POSITION },
        { ui->checkbox_desktop_effects, proto::DesktopConfig::DISABLE_DESKTOP_EFFECTS },
        { ui->checkbox_desktop_wallpaper, proto::DesktopConfig::DISABLE_DESKTOP_WALLPAPER },
        { ui->checkbox_font_smoothing, proto::DesktopConfig::DISABLE_FONT_SMOOTHING },
        { ui->checkbox_clear_clipboard, proto::DesktopConfig::CLEAR_CLIPBOARD },
        { ui->checkbox_lock_at_disconnect, proto::DesktopConfig::LOCK_AT_DISCONNECT },
        { ui->checkbox_block_remote_input, proto::DesktopConfig::BLOCK_REMOTE_INPUT },
    };

    // Starting from zero instead of the old flags drops bits that have no box, for example 0x8000.
    uint32_t flags = 0;
    for (const Box& box : boxes)
    {
        if (box.checkbox->isChecked())
            flags |= box.flag;
    }
    config_.set_flags(flags);

    emit configChanged(config_);
    accept();
}

} // namespace client
