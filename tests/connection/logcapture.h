#pragma once
// Collects the logger's lines while alive, for tests that check what was logged.

#include "core/logger.h"

#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture()
    {
        CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { CLogger::GetInstance()->SetCaptureHook({}); }

    // Number of captured lines that contain `text`.
    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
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

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
