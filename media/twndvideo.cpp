#include "media/twndvideo.h"

#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/previewvideo.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const char* const kTileStyle =
    "QDialog {  background-color: #ff0000;  border: 1px solid #4d5566;}QLabel {  color: #ffffff;  font-size: 10px;}"
    "QFrame {  background-color: rgba(255, 255, 255, 125);  border-radius: 0;}QLabel#toolBarText {  color: "
    "rgb(0,122,204);  font-size: 10px;}";

bool IsOwnUser(int userid)
{
    return userid == TDataWork::GetInstance()->GetUserId();
}

} // namespace

TWndVideo::TWndVideo(std::function<void(int)> clickHandler, bool withClose, QWidget* parent)
    : QWidget(parent), click(std::move(clickHandler))
{
    canvas = new QWidget(this);
    canvas->setStyleSheet(QStringLiteral("background-color: transparent;"));
    // A plain child: the tile paints the picture behind it.
    canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas, 1);
    canvas->setUpdatesEnabled(false);

    toolBar = new QFrame(this);
    toolBar->setFixedHeight(20);
    toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBar->raise();
    setStyleSheet(QLatin1String(kTileStyle));
    toolBar->hide();

    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(4);
    bar->addStretch();
    audioButton = MakeButton(QStringLiteral("switchAudio.png"), true);
    videoButton = MakeButton(QStringLiteral("switchVideo.png"), true);
    previewButton = MakeButton(QStringLiteral("openPreview.png"), false);
    bar->addWidget(audioButton);
    bar->addWidget(videoButton);
    bar->addWidget(previewButton);
    if (withClose) {
        closeButton = MakeButton(QStringLiteral("close.png"), false);
        bar->addWidget(closeButton);
        connect(closeButton, &QPushButton::clicked, this, &TWndVideo::NotifyCloseWnd);
    }
    connect(CAVZego::GetInstance(), &CAVZego::NotifyMicrophoneMuted, this, &TWndVideo::FollowMicrophone);
    connect(audioButton, &QPushButton::toggled, this, [this](bool checked) {
        CAVZego* media = CAVZego::GetInstance();
        if (IsOwnUser(userid))
            media->MuteMicrophone(checked);
        else
            media->MutePlayStreamAudio(streamId, checked);
    });
    connect(videoButton, &QPushButton::toggled, this, [this](bool checked) {
        // Only this tile stops showing the picture; the stream goes on.
        videoHidden = checked;
        current = placeholder.copy();
        FollowCover();
        update();
        canvas->setVisible(!checked);
    });
    connect(previewButton, &QPushButton::clicked, this, &TWndVideo::OpenPreview);
}

TWndVideo::~TWndVideo() = default;

QPushButton* TWndVideo::MakeButton(const QString& sprite, bool checkable)
{
    auto* button = new QPushButton(toolBar);
    button->setFixedSize(16, 16);
    button->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    const QPixmap strip(QStringLiteral("%1/skin/video/%2").arg(TDataWork::GetSystemPath(), sprite));
    if (strip.isNull())
        return button; // usable, without an icon
    const auto frame = [&strip](int i) { return strip.copy(i * 16, 0, 16, 16); };
    QIcon icon;
    if (checkable) {
        icon.addPixmap(frame(0), QIcon::Normal, QIcon::Off);
        icon.addPixmap(frame(1), QIcon::Normal, QIcon::On);
        icon.addPixmap(frame(2), QIcon::Active, QIcon::Off);
        icon.addPixmap(frame(3), QIcon::Active, QIcon::On);
    } else {
        icon.addPixmap(frame(0), QIcon::Normal, QIcon::Off);
        icon.addPixmap(frame(1), QIcon::Active, QIcon::Off);
        icon.addPixmap(frame(2), QIcon::Selected, QIcon::Off);
    }
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    return button;
}

void TWndVideo::FollowMicrophone()
{
    if (!IsOwnUser(userid))
        return;
    const QSignalBlocker quiet(audioButton); // showing the state is no click
    audioButton->setChecked(CAVZego::GetInstance()->MicrophoneMuted());
}

void* TWndVideo::RenderWinId() const
{
    return canvas ? static_cast<void*>(canvas) : static_cast<void*>(const_cast<TWndVideo*>(this));
}

void TWndVideo::Reset()
{
    userid = 0;
    videoHidden = true;
    streamId.clear();
    current = placeholder.copy();
    FollowCover();
    toolBar->hide();
    update();
}

void TWndVideo::ShowPicture(bool shown)
{
    videoHidden = !shown;
    current = placeholder.copy();
    FollowCover();
    update();
    canvas->setVisible(shown);
}

// One preview per tile: a second click shows and raises it again, so the
// rendering always has one place to go back to.
void TWndVideo::OpenPreview()
{
    const bool local = IsOwnUser(userid);
    if (!m_dlg_preview) {
        auto* preview = new PreviewVideo(current.copy(), this);
        m_dlg_preview = preview;
        connect(this, &TWndVideo::NotifyUpdataFrameData, preview, &PreviewVideo::OnFrame);
        connect(preview, &PreviewVideo::NotifPreviewVideoClose, this, [this] {
            CAVZego::GetInstance()->updatePlayWnd(IsOwnUser(userid), streamId, RenderWinId());
            ShowPicture(true);
        });
        qDebug() << "TWndVideo preview opened" << static_cast<void*>(preview);
    } else if (m_dlg_preview->isVisible()) {
        m_dlg_preview->raise();
        m_dlg_preview->activateWindow();
        return;
    }
    m_dlg_preview->show();
    m_dlg_preview->raise();
    CAVZego::GetInstance()->updatePlayWnd(local, streamId, m_dlg_preview->RenderView());
    ShowPicture(false);
}

void TWndVideo::onCapturedVideoFrameData(QPixmap frame)
{
    if (streamId.empty())
        OnFrame(frame);
}

void TWndVideo::onRemoteVideoFrameData(std::string streamID, QPixmap frame)
{
    if (!streamId.empty() && streamId == streamID) {
        OnFrame(frame);
        unshownFrame = true;
    }
}

void TWndVideo::OnFrame(const QPixmap& frame)
{
    current = frame; // shared until either side paints into it: nobody does
    FollowCover();
    update();
    emit NotifyUpdataFrameData(current);
}

bool TWndVideo::PictureCoversTile() const
{
    return !videoHidden && !current.isNull() && !current.hasAlphaChannel();
}

// A picture drawn over the whole tile hides what lies behind it: a frame
// then repaints the tile alone, not the window's background under it too.
void TWndVideo::FollowCover()
{
    const bool covers = PictureCoversTile();
    if (testAttribute(Qt::WA_OpaquePaintEvent) != covers)
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

bool TWndVideo::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) {
        FollowMicrophone(); // the user may have come to this tile after the last change
        toolBar->setVisible(userid > 0);
    }
    else if (e->type() == QEvent::Leave)
        toolBar->hide();
    return QWidget::event(e);
}

void TWndVideo::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    if (userid > 0 && click)
        click(userid);
}

void TWndVideo::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (testAttribute(Qt::WA_OpaquePaintEvent) && !PictureCoversTile()) {
        // The owning window hid the picture or gave one with holes since the
        // last frame: what lies behind shows through from the next paint on.
        FollowCover();
        update();
        return;
    }
    if (videoHidden || current.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), current);
    if (unshownFrame) {
        // The engine lets the stream's pictures go earlier by the time they take to get here.
        unshownFrame = false;
        CAVZego::GetInstance()->PictureShown(streamId);
    }
}

void TWndVideo::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    toolBar->setGeometry(0, 0, width(), 20);
    canvas->repaint();
}
