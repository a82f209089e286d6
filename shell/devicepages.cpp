/*
 * Ties the widgets of two settings pages to the stored user settings and the media bridge. The
 * constructors fill the boxes from SettingsDevices::List and the saved positions; Commit reads the
 * widgets back into the settings and hands the device positions to CAVZego. Widgets are looked up
 * by name at each use, and a setting whose widget is missing keeps its value. The video page also
 * runs a camera test: StartTest connects the bridge's frame signal to ShowFrame, and the
 * connection kept in frames marks the test as running until StopTest drops it.
 */
#include "shell/devicepages.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "shell/shellbox.h"
#include "ui/uistyles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace SettingsDevices {
namespace {
// A function-local static, built on first use, so SetLister and List share one source whatever the
// start-up order.
Lister& Current()
{
    static Lister lister;
    return lister;
}
} // namespace

void SetLister(Lister lister)
{
    Current() = std::move(lister);
}

int List(QStringList& list, int kind)
{
    // Emptied first, so a caller can pass the same list for several kinds, as the audio page does
    // for microphones and speakers.
    list.clear();
    if (Current())
        return Current()(list, kind);
    std::vector<ZegoDeviceInfo> devices;
    // The names keep the bridge's order, so a row in a device box is also the position later given
    // back to the bridge.
    const int count = CAVZego::GetInstance()->getDeviceList(devices, kind);
    for (const ZegoDeviceInfo& device : devices)
        list << QString::fromStdString(device.deviceName);
    return count;
}
} // namespace SettingsDevices

namespace {

const char* const kSliderStyle =
    "QSlider::groove:vertical{width:6px;background:#2196F3;border-radius:3px;}"
    "QSlider::sub-page:vertical{background:#e0e0e0;border-radius:3px;}"
    "QSlider::handle:vertical{width:10px;height:10px;background:#2196F3;border-radius:5px;margin:0 -5px;}"
    "QSlider::handle:vertical:hover{background:#1976D2;}"
    "QSlider::handle:vertical:pressed{background:#0D47A1;}";

QString NoDevice()
{
    return QStringLiteral("未检测到设备");
}

// Null when the form has no widget of that name or it is of another class; callers test the result
// before using it.
template <typename T>
T* Find(uimanage& ui, const char* name)
{
    return qobject_cast<T*>(ui.FindWidget(QLatin1String(name)));
}

// Commit passes the setting's present value as fallback, so a missing switch writes back what was
// already there.
bool Checked(uimanage& ui, const char* name, bool fallback)
{
    auto* box = Find<QAbstractButton>(ui, name);
    return box ? box->isChecked() : fallback;
}

void SetChecked(uimanage& ui, const char* name, bool on)
{
    if (auto* box = Find<QAbstractButton>(ui, name))
        box->setChecked(on);
}

// A fixed list whose stored position is kept only when it is inside.
void FillFixed(QComboBox* box, const QStringList& items, int stored)
{
    if (!box)
        return;
    box->clear();
    box->addItems(items);
    // The explicit -1 matters because Qt may select the first item while an empty box is filled.
    // With six resolutions, a stored 5 selects the last one and a stored 6 selects none.
    box->setCurrentIndex(stored >= 0 && stored < box->count() ? stored : -1);
}

} // namespace

void FillDeviceBox(QComboBox* box, const QStringList& names, int stored)
{
    if (!box)
        return;
    box->clear();
    box->addItems(names);
    // Two devices and a stored 2, as after a device was unplugged, give -1: no other device is
    // chosen silently.
    box->setCurrentIndex(stored >= 0 && stored < box->count() ? stored : -1);
    // An empty box says why; the placeholder is no item, so it is never
    // stored. A list with devices but no choice stays blank.
    const QString placeholder = names.isEmpty() ? NoDevice() : QString();
    // Set on every fill, also to an empty string, so refilling with devices removes an earlier
    // hint.
    box->setPlaceholderText(placeholder);
    if (box->isEditable() && box->lineEdit())
        box->lineEdit()->setPlaceholderText(placeholder);
}

// ------------------------------------------------------------ audio

panel_update_autio::panel_update_autio(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_update_autio"), parent)
{
    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    QStringList names;
    SettingsDevices::List(names, 1);
    FillDeviceBox(Find<QComboBox>(ui, "com_inauto"), names, config->audio_input_device_id);
    SettingsDevices::List(names, 2);
    FillDeviceBox(Find<QComboBox>(ui, "com_outauto"), names, config->audio_output_device_id);

    SetChecked(ui, "auto_1", config->audio_input_mute);
    SetChecked(ui, "auto_2", config->audio_input_enforce);
    SetChecked(ui, "auto_3", config->audio_output_mute);

    const std::pair<const char*, int> sliders[] = {{"slider_auto_1", config->audio_input_volume},
                                                   {"slider_auto_2", config->audio_output_volume}};
    for (const auto& entry : sliders) {
        if (auto* slider = Find<QSlider>(ui, entry.first)) {
            // The range must come before the value: a QSlider starts with 0 to 99, so a stored 100
            // would be cut to 99. Values outside 0 to 100 are clamped to the nearer end.
            slider->setRange(0, 100);
            slider->setStyleSheet(QLatin1String(kSliderStyle));
            slider->setValue(entry.second);
        }
    }
}

// A box without a choice reports -1, which is stored and leaves the box blank at the next opening.
void panel_update_autio::Commit(UserConfig& config)
{
    if (auto* box = Find<QComboBox>(ui, "com_inauto"))
        config.audio_input_device_id = box->currentIndex();
    if (auto* box = Find<QComboBox>(ui, "com_outauto"))
        config.audio_output_device_id = box->currentIndex();
    config.audio_input_mute = Checked(ui, "auto_1", config.audio_input_mute);
    config.audio_input_enforce = Checked(ui, "auto_2", config.audio_input_enforce);
    config.audio_output_mute = Checked(ui, "auto_3", config.audio_output_mute);
    if (auto* slider = Find<QSlider>(ui, "slider_auto_1"))
        config.audio_input_volume = slider->value();
    if (auto* slider = Find<QSlider>(ui, "slider_auto_2"))
        config.audio_output_volume = slider->value();
    CAVZego* bridge = CAVZego::GetInstance();
    // Taken from the settings, not from the boxes, so the bridge gets the stored position even if
    // a box is missing. Saving comes last, when all fields are written.
    bridge->microphoneIndex = config.audio_input_device_id;
    bridge->speakerIndex = config.audio_output_device_id;
    TDataWork::GetInstance()->SaveUserConfig();
}

// ------------------------------------------------------------ video

const QStringList& panel_update_video::Formats()
{
    // The settings store the position in this list, so reordering or inserting entries changes
    // what saved choices mean: 2 is NV12 now. Append new formats at the end.
    static const QStringList formats = {
        QStringLiteral("自动"), // the device's own format
        QStringLiteral("I420 (YUV420Planar)"),
        QStringLiteral("NV12 (YUV420SemiPlanar)"),
        QStringLiteral("NV21 (YUV420SemiPlanar)"),
        QStringLiteral("BGRA32"),
        QStringLiteral("RGBA32"),
        QStringLiteral("ARGB32"),
        QStringLiteral("ABGR32"),
        QStringLiteral("I422 (YUV422Planar)"),
    };
    return formats;
}

const QStringList& panel_update_video::Resolutions()
{
    // Stored by position like the formats: 4 means 1280x720.
    static const QStringList resolutions = {
        QStringLiteral("320x180"),  QStringLiteral("480x270"),  QStringLiteral("640x360"),
        QStringLiteral("960x540"), QStringLiteral("1280x720"), QStringLiteral("1920x1080"),
    };
    return resolutions;
}

panel_update_video::panel_update_video(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_update_video"), parent)
{
    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    QStringList names;
    SettingsDevices::List(names, 0);
    if (auto* box = Find<QComboBox>(ui, "com_video")) {
        box->setStyleSheet(COMBOBOX_STYLE.arg(TDataWork::GetSystemPath()));
        FillDeviceBox(box, names, config->video_input_device_id);
    }
    FillFixed(Find<QComboBox>(ui, "com_video_out_formt"), Formats(), config->video_format);
    FillFixed(Find<QComboBox>(ui, "com_video_rate"), Resolutions(), config->video_resolution);
    if (auto* preview = Find<QPushButton>(ui, "btn_preview"))
        connect(preview, &QPushButton::clicked, this, &panel_update_video::StartTest);
}

// Uses the box's present choice, not the saved one, so a camera can be tried before Commit. A
// missing box ends it silently, a missing preview area with a message.
void panel_update_video::StartTest()
{
    auto* box = Find<QComboBox>(ui, "com_video");
    if (!box)
        return;
    auto* area = Find<QWidget>(ui, "panel_video");
    if (!area) {
        ShellBox::Show(ShellBox::Kind::Information, this, QStringLiteral("提示"), QStringLiteral("找不到预览面板"));
        return;
    }
    if (box->count() == 0) {
        // Nothing to test: say so where the picture would be.
        if (!note) {
            // Created once and owned by the preview area; later calls only update its text and
            // size.
            note = new QLabel(area);
            note->setAlignment(Qt::AlignCenter);
            note->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;font-size:14px;background:transparent;}"));
        }
        note->setText(QStringLiteral("未检测到摄像头"));
        note->setGeometry(area->rect());
        note->show();
        return;
    }
    if (note)
        note->hide();
    // The engine draws into no window: the view handle is the preview widget
    // itself, and the picture comes as the bridge's captured frames.
    CAVZego* bridge = CAVZego::GetInstance();
    bridge->zego_test(box->currentIndex(), static_cast<void*>(area));
    // The bridge decides whether the test really began. If not, no picture label is shown and no
    // frame connection is made.
    if (!bridge->CameraTestActive())
        return;
    if (!picture) {
        picture = new QLabel(area);
        picture->setAlignment(Qt::AlignCenter);
        // Mouse events pass through the picture to the area below it.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    picture->setGeometry(area->rect());
    picture->show();
    // Connected only once: pressing the button again during a test must not make every frame
    // arrive twice.
    if (!frames)
        frames = connect(bridge, &CAVZego::NotifyCapturedVideoFrameData, this, &panel_update_video::ShowFrame);
}

// Runs before the base classes delete the child widgets, so StopTest can still use the picture
// label.
panel_update_video::~panel_update_video()
{
    if (frames) // a test of this page runs
        StopTest();
}

void panel_update_video::StopTest()
{
    // Disconnected before the bridge stops, so no late frame is drawn. Resetting the handle lets
    // the next StartTest connect again and keeps the destructor from stopping twice.
    disconnect(frames);
    frames = {};
    CAVZego::GetInstance()->zego_stop_test();
    if (picture) {
        picture->clear();
        picture->hide();
    }
}

void panel_update_video::ShowFrame(const QPixmap& frame)
{
    // A publish may keep the camera running after the test: only the test's
    // own frames are shown.
    if (!picture || !CAVZego::GetInstance()->CameraTestActive())
        return;
    // Scaled to fit without distortion: a 640x360 frame in a 320x240 label becomes 320x180 and is
    // centred by the label's alignment.
    picture->setPixmap(frame.scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap panel_update_video::PreviewPicture() const
{
    // isHidden tells only whether the label itself was hidden, so the answer does not depend on
    // the page being on screen. Before the first frame the pixmap is null.
    return picture && !picture->isHidden() ? picture->pixmap(Qt::ReturnByValue) : QPixmap();
}

QString panel_update_video::PreviewNote() const
{
    return note && !note->isHidden() ? note->text() : QString();
}

void panel_update_video::Commit(UserConfig& config)
{
    if (auto* box = Find<QComboBox>(ui, "com_video"))
        config.video_input_device_id = box->currentIndex();
    if (auto* box = Find<QComboBox>(ui, "com_video_out_formt"))
        config.video_format = box->currentIndex();
    if (auto* box = Find<QComboBox>(ui, "com_video_rate"))
        config.video_resolution = box->currentIndex();
    // Only the camera position goes to the bridge here; format and resolution stay in the
    // settings.
    CAVZego::GetInstance()->cameraIndex = config.video_input_device_id;
}
