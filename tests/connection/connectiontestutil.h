#pragma once
// Small helpers of the connection tests: a thread-safe list of reported
// states and a receiver object that records the mainEvents posted to it.

#include "core/mainevent.h"

#include <QObject>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class StateLog {
public:
    void Add(int code, const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.emplace_back(code, text ? text : "");
    }
    std::vector<std::pair<int, std::string>> States() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& s : States())
            codes.push_back(s.first);
        return codes;
    }
    int Count() const { return int(States().size()); }
    int CountOf(int code) const
    {
        int n = 0;
        for (const auto& s : States())
            n += s.first == code;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> states_;
};

struct RecordedEvent {
    int code;
    int slot;
    int source;
    uint64_t seq;
};

// Lives on the GUI thread; events reach it through the event loop.
class EventRecorder : public QObject {
public:
    std::vector<RecordedEvent> events;

protected:
    void customEvent(QEvent* e) override
    {
        auto* ev = AsMainEvent(e);
        if (!ev)
            return;
        events.push_back({ ev->code, ev->slot, ev->source, ev->seq });
    }
};
