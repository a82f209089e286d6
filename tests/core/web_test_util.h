/*
 * Collects log lines and Qt debug messages in one list while a LogCapture object lives, so that
 * tests can search them. Both hooks find the object through a shared static pointer, so only one
 * may exist at a time. A mutex guards the list, as lines may come from several threads.
 */
#pragma once
// Shared by the web, cache and download tests: captures log lines and debug
// output, and lists what a folder holds.

#include "core/logger.h"

#include <QDir>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture()
    {
        Instance() = this;
        CLogger::GetInstance()->SetCaptureHook([](int, const std::string& line) {
            if (LogCapture* self = Instance())
                self->Add(line);
        });
        // Qt takes a plain function pointer, so the lambda cannot capture this.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
            if (LogCapture* self = Instance())
                self->Add("debug: " + msg.toStdString());
        });
    }
    ~LogCapture()
    {
        // Both hooks go before the pointer is cleared.
        CLogger::GetInstance()->SetCaptureHook(nullptr);
        qInstallMessageHandler(previous_);
        Instance() = nullptr;
    }
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    int Count(const std::string& part) const
    {
        int n = 0;
        // Counts matching lines, not occurrences. Lines() locks and copies, so locking here as
        // well would deadlock.
        for (const std::string& line : Lines())
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    bool Contains(const std::string& part) const { return Count(part) > 0; }

private:
    static std::atomic<LogCapture*>& Instance()
    {
        static std::atomic<LogCapture*> instance{nullptr};
        return instance;
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    QtMessageHandler previous_ = nullptr;
};

// Names in a folder (files and folders, hidden ones too), sorted.
inline QStringList FolderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
