#pragma once
// Helpers of the platform server tests: a raw chat client that speaks the
// frame format over a blocking socket, a thread-safe copy of the server's
// journal, and a fixture that runs the chat service over the demo data.

#include "tools/platformserver/chatrequests.h"
#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/demodata.h"
#include "tools/platformserver/platformserver.h"
#include "tools/testchatserver/testchatserver.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class JournalLog {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    bool Has(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    size_t Count(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A chat client on a blocking socket; frames are read on the test's thread.
class RawClient {
public:
    bool Connect(quint16 port)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket_.waitForConnected(5000);
    }
    void Send(int msgid, const std::string& payload, int flag = 0)
    {
        socket_.write(QByteArray::fromStdString(testchat::EncodeFrame(msgid, payload, ++seq_, flag)));
        socket_.waitForBytesWritten(2000);
    }
    void Hello(uint32_t userid, uint32_t roomid)
    {
        testchat::LeWriter w;
        w.U32(userid).U32(roomid).U32(platform_chat::CheckWord(userid));
        Send(1, w.Bytes());
    }
    void LoginById(uint32_t userid, const std::string& password)
    {
        testchat::LeWriter w;
        w.U32(userid).U32(0).U8(1).U8(1).Field(password, 64).Field("00:11:22:33:44:55", 20).Field("127.0.0.1", 20);
        Send(3, w.Bytes());
    }
    void LoginByAlias(const std::string& alias, const std::string& password)
    {
        testchat::LeWriter w;
        w.U16(0).U8(1).Field(alias, 16).Field(password, 64).Field("00:11:22:33:44:55", 20).Field("127.0.0.1", 20);
        Send(3, w.Bytes(), 1);
    }
    void Join(uint32_t userid, uint32_t roomid, const std::string& password)
    {
        testchat::LeWriter w;
        w.U32(userid).U32(roomid).Field(password, 64).Field(password, 64).Zeros(40);
        Send(4, w.Bytes());
    }
    void Chat(uint32_t roomid, uint32_t srcid, uint32_t toid, bool isPrivate, const std::string& text,
              uint32_t type = 0)
    {
        testchat::LeWriter w;
        w.U32(roomid).U32(srcid).U32(toid).U32(type).U32(uint32_t(text.size())).U16(isPrivate ? 1 : 0).U16(0);
        w.Field(text, 1024);
        Send(9, w.Bytes());
    }
    // Waits for the next frame; false on time-out.
    bool Next(testchat::Frame* out, int timeoutMs = 5000)
    {
        for (;;) {
            if (rx_.size() >= 10) {
                const uint32_t length = testchat::LeU32(rx_, 0);
                if (length >= 10 && rx_.size() >= length) {
                    out->msgid = int(testchat::LeU8(rx_, 4));
                    out->seq = testchat::LeU32(rx_, 6);
                    out->payload = rx_.substr(10, length - 10);
                    rx_.erase(0, length);
                    return true;
                }
            }
            // Bytes may already wait in the socket, read while an event loop
            // ran (a web call's wait); waitForReadyRead waits for new ones.
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeoutMs))
                return false;
            const QByteArray bytes = socket_.readAll();
            rx_.append(bytes.constData(), size_t(bytes.size()));
        }
    }
    // Skips frames until one of msgid arrives.
    bool NextOf(int msgid, testchat::Frame* out, int timeoutMs = 5000)
    {
        while (Next(out, timeoutMs)) {
            if (out->msgid == msgid)
                return true;
        }
        return false;
    }
    void Close() { socket_.close(); }

private:
    QTcpSocket socket_;
    std::string rx_;
    uint32_t seq_ = 0;
};

// A client that said hello and joined the room as the user (null when the
// join was not answered).
inline std::unique_ptr<RawClient> JoinedMember(quint16 port, uint32_t userid, int roomid)
{
    auto c = std::make_unique<RawClient>();
    if (!c->Connect(port))
        return nullptr;
    c->Hello(userid, uint32_t(roomid));
    testchat::Frame f;
    if (!c->NextOf(1, &f))
        return nullptr;
    c->Join(userid, uint32_t(roomid), "123456");
    return c->NextOf(4, &f) ? std::move(c) : nullptr;
}

// One byte of a member's record in the member list that follows a join (the
// parts are read until the member's record comes); -1 when it never does.
inline int MemberRecordByte(RawClient& client, uint32_t userid, size_t offset)
{
    testchat::Frame f;
    while (client.NextOf(7, &f)) {
        const int count = int(testchat::LeU8(f.payload, 2));
        for (int i = 0; i < count; ++i) {
            const std::string record = f.payload.substr(3 + size_t(i) * 199, 199);
            if (testchat::LeU32(record, 0) == userid)
                return int(testchat::LeU8(record, offset));
        }
    }
    return -1;
}

// The whole local platform on free ports, its journal copied into *journal
// (null: none); dataDir as the server's option. Null when it does not start.
inline std::unique_ptr<PlatformServer> StartPlatform(std::shared_ptr<JournalLog> journal,
                                                     const QString& dataDir = QString())
{
    PlatformOptions options;
    options.chatPort = 0;
    options.webPort = 0;
    options.quiet = true;
    options.dataDir = dataDir;
    auto server = std::make_unique<PlatformServer>(options);
    if (journal)
        server->SetJournal([journal](const std::string& line) { journal->Add(line); });
    QString error;
    if (!server->Start(&error)) {
        qWarning("platform server: %s", qPrintable(error));
        return nullptr;
    }
    return server;
}

// The chat service over the built-in demo data, in a home folder of its own:
// the test class calls SetUpCase from initTestCase, StartService from init and
// StopService from cleanup, so each test function meets a fresh service.
class ChatServiceFixture {
protected:
    void SetUpCase()
    {
        QVERIFY(home_.isValid());
        qputenv("OSTRA_HOME", home_.path().toUtf8());
        QString error;
        QVERIFY2(demo_.Load(platform_demo::DemoData::BuiltInJson(), &error), qPrintable(error));
    }
    void StartService()
    {
        shared_ = std::make_unique<platform_demo::SharedState>();
        chat_ = std::make_unique<platform_chat::ChatService>(demo_, *shared_);
        journal_ = std::make_shared<JournalLog>();
        auto journal = journal_;
        chat_->SetJournal([journal](const std::string& line) { journal->Add(line); });
        QVERIFY(chat_->Start(0));
    }
    void StopService() { chat_.reset(); }

    QTemporaryDir home_;
    platform_demo::DemoData demo_;
    std::unique_ptr<platform_demo::SharedState> shared_;
    std::unique_ptr<platform_chat::ChatService> chat_;
    std::shared_ptr<JournalLog> journal_;
};
