/*
 * Shows one user's video in a frameless window with a title bar and a sound meter. The user id and
 * the stream id together decide which media signals are connected: the captured ones for the own
 * user without a stream id, the remote ones as soon as there is one. Closing and choosing a chat
 * target go to the room through the calls given to SetRoom.
 */
#include "media/tprivatevideo.h"

#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/soundframe.h"
#include "media/twndvideo.h"
#include "ui/uiimage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Set on the dialog, so it reaches the children too. The QFrame rule also matches labels, which
// derive from QFrame; the title bar overrides it with a transparent background of its own.
const char* const kTileStyle =
    "QDialog {  background-color: #ff0000;  border: 1px solid #4d5566;}QLabel {  color: #ffffff;  font-size: 10px;}"
    "QFrame {  background-color: rgba(255, 255, 255, 125);  border-radius: 0;}QLabel#toolBarText {  color: "
    "rgb(0,122,204);  font-size: 10px;}";

} // namespace

TPrivateVideo::TPrivateVideo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Closing deletes the window, so nobody may hold on to its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(264, 198);
    const QString install = TDataWork::GetSystemPath();
    placeholder = QPixmap(install + QStringLiteral("/skin/room/placeholder.png"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tile = new TWndVideo([this](int id) { OnTileClick(id); }, true, this);
    tile->placeholder = placeholder;
    tile->current = placeholder.copy();
    layout->addWidget(tile);
    tile->lower();
    connect(tile, &TWndVideo::NotifyCloseWnd, this, &TPrivateVideo::onCloseWnd);

    // Not part of the layout: it lies over the tile, raised above it, and resizeEvent places it.
    titleBar = new QFrame(this);
    titleBar->setFixedHeight(20);
    titleBar->setStyleSheet(QStringLiteral("QFrame { background: transparent; }"));
    titleBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleBar->raise();
    auto* bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(3);
    levelIcon = new UIImage;
    levelIcon->setParent(titleBar);
    levelIcon->setFixedSize(43, 18);
    levelIcon->SetImage(install + QStringLiteral("/skin/res_level/5/1714375321435dP2dtrjh.png"));
    genderIcon = new UIImage;
    genderIcon->setParent(titleBar);
    genderIcon->setFixedSize(18, 17);
    genderIcon->SetMovie(install + QStringLiteral("/skin/image/male-small.gif"));
    name = new QLabel(titleBar);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: #000000;"));
    name->setText(QStringLiteral("%1(%2)").arg(QString(), QStringLiteral("000")));
    meter = new SoundFrame(titleBar, QString());
    bar->addWidget(levelIcon);
    bar->addWidget(genderIcon);
    bar->addWidget(name);
    bar->addStretch();
    bar->addWidget(meter);
    setStyleSheet(QLatin1String(kTileStyle));
}

TPrivateVideo::~TPrivateVideo()
{
    // Cut by hand before the members go. Qt itself would do so only later, when the tile and the
    // base object are destroyed.
    disconnect(frames);
    disconnect(spectrum);
}

void TPrivateVideo::SetRoom(QObject* owner, RoomCalls roomCalls)
{
    room = owner;
    calls = std::move(roomCalls);
}

// May be called before or after SetStreamId, as both bring the connections up to date. An id of 0
// or less hides the video and leaves nothing connected.
void TPrivateVideo::SetUserId(int id)
{
    tile->userid = id;
    tile->videoHidden = id <= 0;
    userid = id;
    FillTitle();
    SyncMediaConnections();
}

void TPrivateVideo::FillTitle()
{
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo member;
    if (!dfg->GetMemberInfoById(userid, member))
        return; // not in the room: the title stays as it was
    const QString icon = dfg->GetLevelIconPath(member.role, member.level);
    // Only roles 4 and 5 get a size and an animated icon here; for other roles the icon keeps what
    // it showed before.
    if (member.role == 4) {
        levelIcon->setFixedSize(26, 19);
        levelIcon->SetImage(QString());
        levelIcon->SetMovie(icon);
    } else if (member.role == 5) {
        levelIcon->setFixedSize(48, 19);
        levelIcon->SetMovie(icon);
    }
    levelIcon->show();
    genderIcon->SetMovie(dfg->GetGenderIconPath(member.gender));
    name->setText(QStringLiteral("%1(%2)").arg(QString::fromStdString(member.nickname), QString::number(userid)));
    name->show();
}

void TPrivateVideo::SetStreamId(std::string id)
{
    streamId = id;
    tile->streamId = id;
    SyncMediaConnections();
}

void TPrivateVideo::CloseVideo()
{
    // The id has to be cleared before close(), which leads to reject(): with a user still set, the
    // room would be asked to close the video once more.
    userid = 0;
    streamId.clear();
    tile->streamId.clear();
    SyncMediaConnections();
    close();
}

void TPrivateVideo::SyncMediaConnections()
{
    // The old connections always go first, so repeated calls cannot leave a frame or a spectrum
    // delivered twice.
    disconnect(frames);
    disconnect(spectrum);
    frames = {};
    spectrum = {};
    if (userid <= 0)
        return;
    CAVZego* media = CAVZego::GetInstance();
    if (streamId.empty()) {
        if (userid != TDataWork::GetInstance()->GetUserId())
            return; // another user's stream id is not known yet
        frames = connect(media, &CAVZego::NotifyCapturedVideoFrameData, tile, &TWndVideo::onCapturedVideoFrameData);
        spectrum = connect(media, &CAVZego::NotifyCapturedAudioSpectrum, this, &TPrivateVideo::onCapturedAudioSpectrum);
    } else {
        frames = connect(media, &CAVZego::NotifyRemoteVideoFrameData, tile, &TWndVideo::onRemoteVideoFrameData);
        spectrum = connect(media, &CAVZego::NotifyRemoteAudioSpectrum, this, &TPrivateVideo::onRemoteAudioSpectrum);
    }
}

void TPrivateVideo::onCapturedAudioSpectrum(ZegoAudioSpectrum audioSpectrum)
{
    // Checked again here, because a queued signal can still arrive after its connection was cut.
    if (streamId.empty() && userid > 0)
        meter->SetSpectrum(QList<float>(audioSpectrum.begin(), audioSpectrum.end()));
}

void TPrivateVideo::onRemoteAudioSpectrum(std::string streamID, ZegoAudioSpectrum audioSpectrum)
{
    // The signal carries the stream it belongs to, and only this window's stream may move the
    // meter.
    if (streamID == streamId && userid >= 1)
        meter->SetSpectrum(QList<float>(audioSpectrum.begin(), audioSpectrum.end()));
}

void TPrivateVideo::onCloseWnd()
{
    if (!room)
        return;
    // The own video and another user's have separate calls. If the matching one is not set,
    // nothing happens.
    if (userid == TDataWork::GetInstance()->GetUserId()) {
        if (calls.closeOwnVideo)
            calls.closeOwnVideo();
    } else if (calls.closeUserVideo) {
        calls.closeUserVideo(userid);
    }
}

void TPrivateVideo::reject()
{
    // The room stops the stream and clears the user (CloseVideo); a window it
    // keeps (the own video, until the microphone is left) stays open.
    if (userid > 0 && room && (calls.closeOwnVideo || calls.closeUserVideo)) {
        // If the room calls CloseVideo during this call, userid drops to 0 and the dialog may
        // close below. If it is still set, the room has kept the window.
        onCloseWnd();
        if (userid > 0)
            return;
    }
    QDialog::reject();
}

void TPrivateVideo::OnTileClick(int id)
{
    if (room && calls.chatTarget)
        calls.chatTarget(id);
}

void TPrivateVideo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    dragging = true;
    // A press at (110, 205) on a window at (100, 200) keeps the offset (10, 5). Moving the cursor
    // to (150, 250) then puts the window at (140, 245), with the same point under the cursor.
    dragOffset = event->globalPos() - frameGeometry().topLeft();
    event->accept();
}

void TPrivateVideo::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    move(event->globalPos() - dragOffset);
    event->accept();
}

void TPrivateVideo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    event->accept();
}

void TPrivateVideo::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (placeholder.isNull())
        return;
    QPainter painter(this);
    // Stretched over the whole window, whatever the picture's proportions.
    painter.drawPixmap(rect(), placeholder);
}

void TPrivateVideo::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // At a height of 198 the bar starts at 177 and leaves one pixel free below it.
    titleBar->setGeometry(0, height() - 21, width(), 20);
}
