/*
 * Holds one row of the member list and paints it. The record and picture paths are loaded on first
 * use; after that, RefreshLevel and RefreshMic reread the record but rebuild just their own paths,
 * and Reload makes the next use load everything. Pixmaps come from the shared MemberPictures, and
 * the avatar is looked up again when its generation number changes. Without that shared object, a
 * row paints its text and no pictures.
 */
#include "roomfeatures/tmemberitem.h"

#include "core/tdatawork.h"
#include "roomfeatures/memberpictures.h"

#include <QMovie>
#include <QPainter>
#include <QPainterPath>

namespace {

QString RoomPicture(const QString& name)
{
    // An empty name must stay empty, or the folder itself would be taken for a picture.
    return name.isEmpty() ? QString() : TDataWork::GetSystemPath() + QStringLiteral("/skin/room/") + name;
}

} // namespace

TMemberItem::TMemberItem(int id, MemberPictures* shared) : userid(id), pictures(shared), record(id) {}

const TMemberItem& TMemberItem::Loaded() const
{
    if (!loaded)
        const_cast<TMemberItem*>(this)->Load(); // a cache filled on first use
    return *this;
}

const tagMemberInfo& TMemberItem::Record() const
{
    return Loaded().record;
}

bool TMemberItem::IsKnown() const
{
    return Loaded().known;
}

bool TMemberItem::ReadRecord()
{
    // Read into a temporary, so a failed lookup leaves the last known record in place and the row
    // can still be painted.
    tagMemberInfo fresh;
    if (!TDataWork::GetInstance()->GetMemberInfoById(userid, fresh))
        return false;
    record = std::move(fresh);
    known = true;
    return true;
}

QString TMemberItem::MicIconName(int micState)
{
    if (micState == 0)
        return QStringLiteral("idb_video.png");
    if (micState >= 1 && micState <= 6)
        return QStringLiteral("pub.png");
    if (micState == 11)
        return QStringLiteral("priv.png");
    if (micState == 12)
        return QStringLiteral("prio.png");
    return QString();
}

// An empty result means no badge. For role 5 only admin 2 has one; for role 4 each admin value
// outside 0 to 2 gets the default picture.
QString TMemberItem::AdminIconName(int role, int admin)
{
    if (role == 5)
        return admin == 2 ? QStringLiteral("guanli.png") : QString();
    if (role != 4)
        return QString();
    switch (admin) {
    case 0:
        return QStringLiteral("shizhu.png");
    case 1:
        return QStringLiteral("fushizhu.png");
    case 2:
        return QStringLiteral("guanli.png");
    default:
        return QStringLiteral("yizhu.gif");
    }
}

void TMemberItem::SetMicIcon()
{
    const QString name = MicIconName(record.mic);
    if (!name.isEmpty()) // other states keep the picture shown
        micFile = RoomPicture(name);
}

void TMemberItem::SetLevelAndTitle()
{
    TDataWork* dfg = TDataWork::GetInstance();
    levelFile = dfg->GetLevelIconPath(record.role, record.level);
    if (record.siege == 1)
        titleFile = RoomPicture(QStringLiteral("king.gif"));
    else if (record.siege == 2)
        titleFile = RoomPicture(QStringLiteral("queen.gif"));
    else
        titleFile.clear();
}

void TMemberItem::Reload()
{
    loaded = false;
    avatarGeneration = -1; // looked up at the next paint
}

void TMemberItem::Load()
{
    // Set even if the lookup below fails, so an unknown member is not looked up again at each
    // paint; Reload allows another try.
    loaded = true;
    ReadRecord();
    TDataWork* dfg = TDataWork::GetInstance();
    SetMicIcon();
    adminFile = RoomPicture(AdminIconName(record.role, record.admin));
    genderFile = dfg->GetGenderIconPath(record.gender);
    SetLevelAndTitle();
    deviceFile = RoomPicture(record.logintype == 1 ? QStringLiteral("phoneuser.gif") : QStringLiteral("pc.png"));
    if (record.rechargeStar >= 1 && record.rechargeStar <= 6)
        starFile = TDataWork::GetSystemPath() + QStringLiteral("/skin/res_level/star/s_%1.gif").arg(record.rechargeStar);
    else
        starFile.clear();
    avatarGeneration = -1; // looked up at the next paint
}

// Returns whether a record could be read. A first load already covers the level, so it ends there.
// Admin, gender, device and star pictures are not rebuilt here, though the whole record is
// replaced.
bool TMemberItem::RefreshLevel()
{
    if (!loaded) {
        Load();
        return known;
    }
    if (!ReadRecord())
        return false;
    SetLevelAndTitle();
    return true;
}

bool TMemberItem::RefreshMic()
{
    if (!loaded) {
        Load();
        return true;
    }
    // The result is not needed: if the lookup fails, the icon is set from the record already held.
    ReadRecord();
    SetMicIcon();
    return true;
}

void TMemberItem::ResolveAvatar()
{
    // Stored before the early return below, so with shared pictures a role without an avatar is
    // not resolved again at each paint.
    avatarGeneration = pictures ? pictures->AvatarGeneration() : 0;
    avatar = QPixmap();
    avatarFile.clear();
    if (record.role != 3 && record.role != 4 && record.role != 5)
        return;
    // Role 3 without a header of its own gets a fixed picture; the others go through the avatar
    // path.
    if (record.role == 3 && record.header.empty())
        avatarFile = RoomPicture(QStringLiteral("kf.png"));
    else
        avatarFile = TDataWork::GetInstance()->GetAvatarPath(userid);
    if (pictures)
        avatar = pictures->Still(avatarFile);
}

QPixmap TMemberItem::Current(const QString& file) const
{
    if (file.isEmpty() || !pictures)
        return QPixmap();
    // An animated file gives the frame its movie is at now, so the row must be repainted for the
    // animation to move.
    if (QMovie* movie = pictures->Movie(file))
        return movie->currentPixmap();
    return pictures->Still(file);
}

void TMemberItem::PaintRow(QPainter* painter, const QRect& rect)
{
    if (!painter)
        return;
    Loaded();
    // Reload and Load set the generation to -1 to force this lookup.
    if (!pictures || avatarGeneration != pictures->AvatarGeneration())
        ResolveAvatar();
    // A row 44 high gives half 22 and side 40: the avatar square starts 2 pixels in and the text
    // 46 pixels from the left.
    const int h = rect.height();
    const int half = h / 2;
    const int side = h - 4;
    QFont font = painter->font();
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    const QRect square(rect.left() + 2, rect.top() + 2, side, side);
    if (!avatar.isNull()) {
        // The rounded clip must end before the ring is drawn, hence two separate save and restore
        // pairs.
        painter->save();
        QPainterPath clip;
        clip.addRoundedRect(square, 4, 4);
        painter->setClipPath(clip);
        painter->drawPixmap(square, avatar);
        painter->restore();
        painter->save();
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(square);
        painter->restore();
    }
    if (!starFile.isEmpty() && pictures) {
        const QVector<QPixmap>& frames = pictures->Frames(starFile);
        if (!frames.isEmpty()) {
            // Moves one frame per paint, so the star's speed follows how often the row is
            // repainted. The modulo also brings the index back in range if a new star file has
            // fewer frames.
            starFrame = (starFrame + 1) % frames.size();
            painter->drawPixmap(square, frames.at(starFrame));
        }
    }

    const int textLeft = rect.left() + 2 + side + 4;
    const QString nickname = QString::fromStdString(record.nickname);
    const QString name = QStringLiteral("%1(%2)").arg(nickname, nickname.isEmpty() ? QString()
                                                                                    : QString::fromStdString(record.alias));
    painter->setPen(QColor(255, 0, 0));
    painter->drawText(QRect(textLeft, rect.top() + 1, rect.width() - side, half), Qt::AlignLeft | Qt::AlignVCenter,
                      name);

    int x = textLeft;
    const int lineTop = rect.top() + half;
    // An icon taller than the line is scaled to its height, keeping its aspect.
    auto fitted = [half](const QPixmap& icon) {
        const QSize size = icon.size();
        // With half 22, a 40x30 icon becomes 29x22, while one 16 high keeps its size and is
        // centred 3 pixels down.
        return size.height() > half ? size.scaled(QSize(size.width(), half), Qt::KeepAspectRatio) : size;
    };
    auto drawIcon = [&](const QPixmap& icon) {
        if (icon.isNull())
            return;
        const QSize size = fitted(icon);
        painter->drawPixmap(QRect(QPoint(x, lineTop + (half - size.height()) / 2), size), icon);
        // A missing icon returns earlier and moves nothing, so the following icons close the gap.
        x += size.width() + 2;
    };
    drawIcon(Current(levelFile));
    drawIcon(Current(genderFile));
    if (!titleFile.isEmpty())
        drawIcon(Current(titleFile));
    // Drawn as a still picture, even when the file is an animated one.
    if (pictures)
        drawIcon(pictures->Still(adminFile));

    int right = rect.right() - 2;
    auto drawRight = [&](const QPixmap& icon) {
        if (icon.isNull())
            return;
        const QSize size = fitted(icon);
        // Works from the right edge inwards, so the width is taken off before drawing; the
        // microphone comes first and stands outermost.
        right -= size.width();
        painter->drawPixmap(QRect(QPoint(right, lineTop + (half - size.height()) / 2), size), icon);
        right -= 2;
    };
    if (pictures) {
        drawRight(pictures->Still(micFile));
        drawRight(Current(deviceFile));
    }
}
