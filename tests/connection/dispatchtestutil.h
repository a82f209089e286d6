#pragma once
// Feeding payloads to a connection's dispatcher the way the receive thread
// does, and reading back what it posted.

#include "connection/workhandler.h"
#include "connectiontestutil.h"
#include "tools/testchatserver/responses.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <QtTest>

#include <cstring>
#include <memory>

// The payload sits in a buffer of exactly its size, so a read past it is caught
// by AddressSanitizer; an empty payload is passed as null, like the socket does.
inline void Feed(WorkHandler& conn, int mainid, const testresp::Payload& payload)
{
    tagMsgDataInfo info;
    info.mainid = mainid;
    info.socket = 9;
    info.datalen = int(payload.size());
    std::unique_ptr<char[]> bytes(payload.empty() ? nullptr : new char[payload.size()]);
    if (!payload.empty())
        std::memcpy(bytes.get(), payload.data(), payload.size());
    conn.OnResponse_DataNotify(info, bytes.get());
}

inline testresp::Payload FromBytes(const QByteArray& bytes)
{
    return testresp::Payload(bytes.begin(), bytes.end());
}

inline QByteArray ToBytes(const testresp::Payload& payload)
{
    return QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size()));
}

inline void DeliverEvents(EventRecorder& receiver)
{
    QCoreApplication::sendPostedEvents(&receiver, OstraEvents::MainEventType);
}

// The record exactly: every expected key with its value (int or UTF-8 text,
// QByteArray for raw bytes), and no other key.
inline bool SameRecord(const MsgData& record, const QVariantMap& expected, QString* why)
{
    if (int(record.ints.size() + record.strings.size()) != expected.size() || !record.list.empty()) {
        *why = QString("record holds %1 ints and %2 texts, expected %3 keys")
                   .arg(record.ints.size()).arg(record.strings.size()).arg(expected.size());
        return false;
    }
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (it.value().type() == QVariant::Int) {
            if (!record.ints.count(key) || record.ints.at(key) != it.value().toInt()) {
                *why = QString("int %1 is %2, expected %3").arg(it.key()).arg(record.GetInt(key)).arg(it.value().toInt());
                return false;
            }
        } else {
            const QByteArray want = it.value().type() == QVariant::ByteArray ? it.value().toByteArray()
                                                                           : it.value().toString().toUtf8();
            if (!record.strings.count(key) || record.strings.at(key) != want.toStdString()) {
                *why = QString("text %1 is '%2', expected '%3'")
                           .arg(it.key(), QString::fromStdString(record.GetString(key)), QString(want));
                return false;
            }
        }
    }
    return true;
}
