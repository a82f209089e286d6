#pragma once
// Collects the logger's lines while alive, for tests that check what was logged.
// The lines live in a block the hook shares: a worker thread that took the hook
// just before the capture ends still writes into live memory.

#include "core/logger.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture()
    {
        CLogger::GetInstance()->SetCaptureHook([state = state_](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->lines.push_back(line);
        });
    }
    ~LogCapture() { CLogger::GetInstance()->SetCaptureHook({}); }

    // Number of captured lines that contain `text`.
    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        int n = 0;
        for (const std::string& line : state_->lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->lines.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
