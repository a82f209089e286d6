/*
 * Builds the world the shell tests run in. Prepare comes first: it fills a temporary folder, makes
 * the app context adopt it, then loads configuration, texts, themes and forms from there and from
 * the built-in resources. Serve then turns the hall's requests to a TestWebServer, with replies
 * pasted together by Room, RoomList and Zones. SetChatRooms writes the own user and the room
 * addresses into the same TDataWork singleton, so its values outlast the test that set them.
 */
#pragma once
// Shared by the hall and main window tests: a throw-away installation folder,
// the built-in configuration, texts and layouts, and a loopback web server
// that answers the hall's REST calls. Call Prepare before anything touches
// the app context.

#include "core/tdatawork.h"
#include "shell/uimainhall.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/uimanage.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace hallfixture {

inline void WritePicture(const QString& path, const QColor& colour, int size = 16)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
}

// The buffer writes straight into `bytes`, so the array is complete once save returns.
inline QByteArray PngBytes(const QColor& colour, int size = 8)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns false when the folder, the context's path or the form file is not as needed; callers
// wrap it in QVERIFY.
inline bool Prepare(QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const QString root = home.path();
    QDir().mkpath(root + "/skin/roomlist");
    QDir().mkpath(root + "/skin/image");
    QDir().mkpath(root + "/skin/btn");
    WritePicture(root + "/skin/image/logo.ico", Qt::gray);
    // Must be set before the context is asked for its path below, which has to come out as this
    // folder.
    qputenv("OSTRA_HOME", root.toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    // A context that settled on another folder ends the set-up here, before anything is loaded
    // from it.
    if (TDataWork::GetSystemPath() != root)
        return false;
    dfg->LoadConfig();
    dfg->LoadTextConfig();
    dfg->LoadThemes();
    return InstallFormRegistry()->LoadFile(QStringLiteral(":/file/jb_from.xml"), nullptr);
}

// One room object of a room list reply.
inline QByteArray Room(int serial, const QByteArray& name, int online, const QByteArray& thumb)
{
    // Name and thumb are pasted in unescaped, so they must hold no quotes or backslashes.
    return "{\"serial\":" + QByteArray::number(serial) + ",\"name\":\"" + name + "\",\"online\":" +
           QByteArray::number(online) + ",\"thumb\":\"" + thumb + "\"}";
}

// `total` is sent as given, not summed from the rooms' own online numbers.
inline QByteArray RoomList(const QList<QByteArray>& rooms, int total = 0)
{
    QByteArray list;
    // The comma depends on what is already collected: rooms A and B give "A,B", and no rooms give
    // an empty array.
    for (const QByteArray& room : rooms)
        list += (list.isEmpty() ? "" : ",") + room;
    return "{\"error\":0,\"data\":{\"total_online\":" + QByteArray::number(total) + ",\"list\":[" + list + "]}}";
}

// Covers the shapes of a zone: 1 has no children, 10 leads through 2 to 21 (three levels), 20 has
// a single child, and 30 is an image entry instead of rooms.
inline QByteArray Zones()
{
    return "{\"error\":0,\"data\":["
           "{\"id\":1,\"name\":\"Favourites\",\"type\":\"rooms\",\"image_url\":\"\"},"
           "{\"id\":10,\"name\":\"Music\",\"type\":\"rooms\",\"image_url\":\"\",\"children\":["
           "{\"id\":2,\"name\":\"Pop\",\"type\":\"rooms\",\"image_url\":\"\",\"children\":["
           "{\"id\":21,\"name\":\"Idols\",\"type\":\"rooms\",\"image_url\":\"\"}]},"
           "{\"id\":3,\"name\":\"Rock\",\"type\":\"rooms\",\"image_url\":\"\"}]},"
           "{\"id\":20,\"name\":\"Games\",\"type\":\"rooms\",\"image_url\":\"\",\"children\":["
           "{\"id\":5,\"name\":\"Cards\",\"type\":\"rooms\",\"image_url\":\"\"}]},"
           "{\"id\":30,\"name\":\"Poster\",\"type\":\"image\",\"image_url\":\"http://127.0.0.1:1/p.png\"}"
           "]}";
}

// Points the hall at `server` and gives it the default answers.
inline void Serve(TestWebServer& server)
{
    UIMainHall::SetWebBaseOverride(server.BaseUrl());
    server.SetJson("/open/room/categories", Zones());
    server.SetJson("/open/room/sites", RoomList({Room(101, "Lobby", 7, "/thumbs/a.png")}, 7));
    // Here the room sits under a "room" key in a plain array, unlike the room list, where it
    // stands bare in data.list.
    server.SetJson("/open/room/favoriteList", "{\"error\":0,\"data\":[{\"room\":" + Room(555, "Fav", 3, "") + "}]}");
    server.SetJson("/open/room/favorite", "{\"error\":0}");
}

// The own user and the rooms of a chat server on loopback `port`.
inline void SetChatRooms(int self, const std::vector<int>& roomids, int port)
{
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->ModifySelf([self](tagMemberInfo& own) {
        own.userid = self;
        own.nickname = "me";
        own.uuid = "uuid";
        own.mw_pwd = "pw";
    });
    // The rooms share one address and port and differ by id alone.
    for (int roomid : roomids) {
        RoomInfo room;
        room.roomid = roomid;
        room.port = port;
        room.address = "127.0.0.1";
        dfg->SetRoomInfo(room);
    }
    dfg->SetChatHost("127.0.0.1", port);
}

} // namespace hallfixture
