/*
 * Shows up to two users of one microphone side by side, each with a video tile and a title bar,
 * over a placeholder picture and a gradient band. OpenSlot, SetSlotStreamId and CloseSlot change a
 * slot's user or stream and then run SyncMediaConnections, which works out from those two fields
 * which media signals have to be connected. Video frames then go straight to the tile, while
 * spectrum data comes to the panel, which picks the meter by user or stream id. User and stream
 * are held both in the slot and in its tile, so a change has to reach both.
 */
#include "media/tpublicvideo.h"

#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/soundframe.h"
#include "media/twndvideo.h"
#include "ui/uiimage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A QFrame rule also matches QLabel, which derives from it. Without the transparent backgrounds
// set on the title row and the name labels, the names would stand on a half-white box.
const char* const kPanelStyle =
    "QDialog {  background-color: #ff0000;  border: 1px solid #4d5566;}QLabel {  color: #ff0000;  font-size: 12px;}"
    "QFrame {  background-color: rgba(255, 255, 255, 125);  border-radius: 0;}QLabel#toolBarText {  color: "
    "rgb(0,122,204);  font-size: 10px;}";

QList<float> ToList(const ZegoAudioSpectrum& spectrum)
{
    return QList<float>(spectrum.begin(), spectrum.end());
}

// Asked anew at each call and not cached, so a changed own id counts from the next sync or
// spectrum on.
int OwnId()
{
    return TDataWork::GetInstance()->GetUserId();
}

} // namespace

TPublicVideo::TPublicVideo(QWidget* room) : QWidget(room)
{
    placeholder = QPixmap(TDataWork::GetSystemPath() + QStringLiteral("/skin/room/placeholder.png"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    for (Slot& slot : slots_) {
        // The tile passes its own userid to the handler, so both slots can share one. The false
        // leaves out the tile's close button.
        slot.tile = new TWndVideo([this](int userid) { OnTileClick(userid); }, false, this);
        row->addWidget(slot.tile);
    }
    // Slot 1 gets no placeholder, so its tile paints nothing until a frame comes.
    slots_[0].tile->placeholder = placeholder;
    slots_[0].tile->current = placeholder.copy();
    slots_[1].tile->hide();

    titleRow = new QWidget(this);
    titleRow->setFixedHeight(22);
    auto* titles = new QHBoxLayout(titleRow);
    titles->setContentsMargins(1, 1, 0, 1);
    titles->setSpacing(0);
    titleRow->setStyleSheet(QStringLiteral("QFrame { background: transparent; }"));
    BuildTitleBar(slots_[0], 18);
    BuildTitleBar(slots_[1], 17);
    slots_[0].level->hide();
    titles->addWidget(slots_[0].bar);
    titles->addWidget(slots_[1].bar);
    titles->addStretch();
    column->addWidget(titleRow);
    setStyleSheet(QLatin1String(kPanelStyle));
}

// Disconnecting an empty connection handle just returns false, so slots that were not opened need
// no test.
TPublicVideo::~TPublicVideo()
{
    for (Slot& slot : slots_) {
        disconnect(slot.capturedFrames);
        disconnect(slot.remoteFrames);
    }
    disconnect(capturedSpectrum);
    disconnect(remoteSpectrum);
}

// Needs titleRow, which becomes the bar's parent. The bar starts hidden and FillTitle shows it
// once the slot has a user.
void TPublicVideo::BuildTitleBar(Slot& slot, int levelHeight)
{
    slot.bar = new QWidget(titleRow);
    slot.bar->setFixedHeight(20);
    auto* layout = new QHBoxLayout(slot.bar);
    layout->setContentsMargins(1, 1, 0, 1);
    layout->setSpacing(1);
    slot.level = new UIImage;
    slot.level->setParent(slot.bar);
    slot.level->setFixedSize(43, levelHeight);
    slot.name = new QLabel(slot.bar);
    // Keeps QLabel from taking a nickname with HTML in it for rich text.
    slot.name->setTextFormat(Qt::PlainText);
    slot.name->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    slot.meter = new SoundFrame(slot.bar, QString());
    layout->addWidget(slot.level);
    layout->addWidget(slot.name);
    layout->addStretch();
    layout->addWidget(slot.meter);
    slot.bar->hide();
}

// The slot's userid is set before FillTitle and SyncMediaConnections, which both read it. The
// stream id is left alone, so this and SetSlotStreamId can come in either order. A userid of 0 or
// less hides the picture and calls for no connection.
void TPublicVideo::OpenSlot(int userid, int slot)
{
    if (slot != 0 && slot != 1)
        return;
    Slot& s = slots_[slot];
    s.tile->show();
    s.tile->userid = userid;
    s.tile->videoHidden = userid <= 0;
    s.tile->update();
    s.userid = userid;
    FillTitle(slot);
    SyncMediaConnections();
}

void TPublicVideo::FillTitle(int slot)
{
    Slot& s = slots_[slot];
    TDataWork* dfg = TDataWork::GetInstance();
    tagMemberInfo member;
    dfg->GetMemberInfoById(s.userid, member);
    const QString icon = dfg->GetLevelIconPath(member.role, member.level);
    // Each branch gives the icon path to one setter and an empty path to the other, so a slot that
    // changes between these roles does not keep both. Other roles change neither icon nor size.
    if (member.role == 4) {
        s.level->setFixedSize(26, 19);
        s.level->SetImage(QString());
        s.level->SetMovie(icon);
    } else if (member.role == 5) {
        s.level->setFixedSize(slot == 0 ? 44 : 48, slot == 0 ? 18 : 19);
        s.level->SetImage(icon);
        s.level->SetMovie(QString());
    }
    s.name->setText(QString::fromStdString(member.nickname));
    s.name->show();
    s.bar->show();
    // CloseSlot hides slot 0's icon and slot 1's meter by themselves. Showing the bar does not
    // bring back a child that was hidden explicitly, so they are shown here.
    if (slot == 0) {
        s.level->show();
    } else {
        s.meter->show();
    }
    LayoutTitles();
}

// A non-empty id moves the slot from captured to remote frames, an empty one back. The tile needs
// the id as well, because it filters incoming frames by it.
void TPublicVideo::SetSlotStreamId(std::string streamId, int slot)
{
    if (slot != 0 && slot != 1)
        return;
    slots_[slot].streamId = streamId;
    slots_[slot].tile->streamId = streamId;
    SyncMediaConnections();
}

// Leaves the title bar and the connections to CloseSlot. Until SyncMediaConnections runs, the
// slot's old signals are still connected.
void TPublicVideo::EmptySlot(Slot& s)
{
    s.tile->Reset();
    s.tile->hide();
    s.streamId.clear();
    s.userid = 0;
}

void TPublicVideo::CloseSlot(int slot)
{
    if (slot == 1) {
        EmptySlot(slots_[1]);
        slots_[1].bar->hide();
        slots_[1].meter->hide();
    } else if (slot == 0) {
        EmptySlot(slots_[0]);
        // A partner has nothing to stand beside once the microphone is gone.
        if (slots_[1].tile->userid > 0) {
            EmptySlot(slots_[1]);
            slots_[1].bar->hide();
        }
        slots_[0].level->hide();
        slots_[0].name->hide();
        slots_[0].name->clear();
        slots_[0].bar->hide();
    } else {
        return;
    }
    // Comes after the bars are hidden, because LayoutTitles gives slot 0 the full width only when
    // slot 1's bar is gone. The sync then sees the zeroed users and drops their signals.
    LayoutTitles();
    SyncMediaConnections();
}

int TPublicVideo::GetLinkUserId() const
{
    return slots_[1].tile ? slots_[1].tile->userid : 0;
}

int TPublicVideo::SlotUserId(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].userid : 0;
}

std::string TPublicVideo::SlotStreamId(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].streamId : std::string();
}

TWndVideo* TPublicVideo::Tile(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].tile : nullptr;
}

SoundFrame* TPublicVideo::Meter(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].meter : nullptr;
}

QWidget* TPublicVideo::TitleBar(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].bar : nullptr;
}

QLabel* TPublicVideo::NameLabel(int slot) const
{
    return slot == 0 || slot == 1 ? slots_[slot].name : nullptr;
}

// A live handle counts as 1. The own user in slot 0 without a stream holds 2, captured frames and
// captured spectrum; a partner with a stream in slot 1 adds the two remote ones, which makes 4.
int TPublicVideo::MediaConnectionCount() const
{
    int n = bool(capturedSpectrum) + bool(remoteSpectrum);
    for (const Slot& s : slots_)
        n += bool(s.capturedFrames) + bool(s.remoteFrames);
    return n;
}

// Can run at any time and any number of times, since it compares what is needed with what is held.
// With own id 7, a slot with user 7 and no stream takes captured frames; once it has a stream id
// it takes remote frames instead, but still needs the captured spectrum. A slot without a user
// needs nothing, even if it has a stream id.
void TPublicVideo::SyncMediaConnections()
{
    CAVZego* media = CAVZego::GetInstance();
    const int self = OwnId();
    bool anyCaptured = false, anyRemote = false;
    for (Slot& s : slots_) {
        const bool captured = s.userid > 0 && s.userid == self && s.streamId.empty();
        const bool remote = s.userid > 0 && !s.streamId.empty();
        anyCaptured = anyCaptured || (s.userid > 0 && s.userid == self);
        anyRemote = anyRemote || remote;
        // The test of the handle prevents a second connection, which would deliver each frame
        // twice.
        if (captured && !s.capturedFrames)
            s.capturedFrames = connect(media, &CAVZego::NotifyCapturedVideoFrameData, s.tile,
                                       &TWndVideo::onCapturedVideoFrameData);
        else if (!captured && s.capturedFrames)
            disconnect(s.capturedFrames), s.capturedFrames = {};
        if (remote && !s.remoteFrames)
            s.remoteFrames = connect(media, &CAVZego::NotifyRemoteVideoFrameData, s.tile,
                                     &TWndVideo::onRemoteVideoFrameData);
        else if (!remote && s.remoteFrames)
            disconnect(s.remoteFrames), s.remoteFrames = {};
    }
    // One spectrum connection serves both slots, so it is dropped only when neither slot needs it.
    if (anyCaptured && !capturedSpectrum)
        capturedSpectrum = connect(media, &CAVZego::NotifyCapturedAudioSpectrum, this,
                                   &TPublicVideo::onCapturedAudioSpectrum);
    else if (!anyCaptured && capturedSpectrum)
        disconnect(capturedSpectrum), capturedSpectrum = {};
    if (anyRemote && !remoteSpectrum)
        remoteSpectrum = connect(media, &CAVZego::NotifyRemoteAudioSpectrum, this, &TPublicVideo::onRemoteAudioSpectrum);
    else if (!anyRemote && remoteSpectrum)
        disconnect(remoteSpectrum), remoteSpectrum = {};
}

void TPublicVideo::onCapturedAudioSpectrum(ZegoAudioSpectrum audioSpectrum)
{
    const int self = OwnId();
    if (slots_[0].userid == self)
        slots_[0].meter->SetSpectrum(ToList(audioSpectrum));
    if (slots_[1].userid == self)
        slots_[1].meter->SetSpectrum(ToList(audioSpectrum));
}

// An empty slot has an empty stream id, which an empty streamID would match, so the user is tested
// before the meter is fed.
void TPublicVideo::onRemoteAudioSpectrum(std::string streamID, ZegoAudioSpectrum audioSpectrum)
{
    if (streamID == slots_[0].streamId) {
        if (slots_[0].userid > 0)
            slots_[0].meter->SetSpectrum(ToList(audioSpectrum));
    } else if (streamID == slots_[1].streamId) {
        if (slots_[1].userid > 0)
            slots_[1].meter->SetSpectrum(ToList(audioSpectrum));
    }
}

void TPublicVideo::OnTileClick(int userid)
{
    // Calling an empty std::function throws, and the room may not have set a handler.
    if (click)
        click(userid);
}

void TPublicVideo::LayoutTitles()
{
    // isVisibleTo ignores whether the panel itself is on screen, so the widths are right even
    // before it is shown. A width of 301 gives each bar 150.
    if (slots_[1].bar->isVisibleTo(this)) {
        slots_[0].bar->setFixedWidth(width() / 2);
        slots_[1].bar->setFixedWidth(width() / 2);
    } else {
        slots_[0].bar->setFixedWidth(width());
    }
}

void TPublicVideo::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutTitles();
}

void TPublicVideo::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The picture is stretched to 20 pixels more than the panel's height, and the part below the
    // edge is clipped.
    if (!placeholder.isNull())
        painter.drawPixmap(rect().adjusted(0, 0, 0, 20), placeholder);
    // The bottom 21 rows lie behind the title row. They stay white for the first 30 percent, about
    // 6 rows, and then fade to the theme colour.
    const QRect band(0, height() - 21, width(), 21);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(0.3, Qt::white);
    gradient.setColorAt(1, QColor(TDataWork::GetInstance()->GetThemeColor()));
    painter.setPen(Qt::NoPen);
    painter.fillRect(band, gradient);
}
