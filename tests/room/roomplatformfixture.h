#pragma once
// A room window against the local platform server's classes on free ports:
// the installation folder, forms and configuration, the server (on the
// built-in demo data or a changed copy of it), one room window with its own
// connection at a time, and the debug output of the run for checks that no
// secret reached it. A test class derives from it next to QObject.

#include "connection/workhandler.h"
#include "room/twndroom.h"
#include "roomframes.h"
#include "roomtestutil.h"
#include "tools/platformserver/platformserver.h"
#include "tools/platformtestutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace roomtest {

// Every debug line of the run, passed on to the handler before it.
class DebugLines {
public:
    static void Start() { previous() = qInstallMessageHandler(Collect); }
    static void Stop() { qInstallMessageHandler(previous()); }
    static const QStringList& All() { return lines(); }

private:
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        lines().append(message);
        if (previous())
            previous()(type, context, message);
    }
};

class PlatformRoomFixture {
protected:
    // The folder, forms, themes and configuration; call first in initTestCase.
    bool PrepareClient()
    {
        if (!Prepare(home) || !InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr))
            return false;
        TDataWork* dfg = TDataWork::GetInstance();
        dfg->LoadThemes();
        return dfg->LoadConfig();
    }

    // Sets `field` of the entry of `list` whose `idKey` is `id` in demo data.
    static void SetDemoField(QJsonObject& demo, const char* list, const char* idKey, int id, const char* field,
                             const QString& value)
    {
        QJsonArray entries = demo.value(list).toArray();
        for (int i = 0; i < entries.size(); ++i) {
            QJsonObject entry = entries.at(i).toObject();
            if (entry.value(idKey).toInt() == id) {
                entry.insert(field, value);
                entries.replace(i, entry);
            }
        }
        demo.insert(list, entries);
    }

    // The built-in demo data with one account's login password replaced.
    static QJsonObject DemoWithPassword(int userid, const char* password)
    {
        QJsonObject demo = QJsonDocument::fromJson(platform_demo::DemoData::BuiltInJson()).object();
        SetDemoField(demo, "accounts", "userid", userid, "password", QString::fromUtf8(password));
        return demo;
    }

    // Starts the server, on `demo` when it is not empty; false when it does not start.
    bool StartServer(const QJsonObject& demo = QJsonObject())
    {
        QString dataDir;
        if (!demo.isEmpty()) {
            QFile file(data.path() + "/demo.json");
            if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(demo).toJson()) <= 0)
                return false;
            file.close();
            dataDir = data.path();
        }
        journal = std::make_shared<JournalLog>();
        server = StartPlatform(journal, dataDir);
        return server != nullptr;
    }

    // Logs `self` into `room` in a new room window; true once the own record
    // came with the member list and the pages are loaded.
    bool OpenRoom(int room, int self, const std::string& password)
    {
        const platform_demo::Account* account = server->Demo().FindUser(self);
        if (!account)
            return false;
        tagMemberInfo me(self);
        me.nickname = account->nickname;
        me.uuid = account->uuid;
        me.mw_pwd = password;
        TDataWork::GetInstance()->SetSelf(me);
        window = new TWndRoom;
        connection = std::make_unique<WorkHandler>(window, 1);
        connection->SetUserId(self);
        connection->Start("127.0.0.1", server->ChatPort(), room);
        connection->JoinRoom(room, self);
        window->resize(1400, 900);
        window->show();
        window->EnterRoom(room, connection.get());
        return QTest::qWaitFor([&] {
            tagMemberInfo found(-1);
            connection->FindMember(self, &found);
            return found.userid == self && window->PagesLoaded();
        }, 3 * kGuiWaitMs);
    }

    // Leaves the room and frees window and connection.
    void CloseRoom() { LeaveRoom(window, connection); }

    QTemporaryDir home;
    QTemporaryDir data;
    std::unique_ptr<PlatformServer> server;
    std::shared_ptr<JournalLog> journal;
    std::unique_ptr<WorkHandler> connection;
    TWndRoom* window = nullptr;
};

} // namespace roomtest
