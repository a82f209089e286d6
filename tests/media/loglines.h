#pragma once
// Collects every log line while it lives (media bridge tests).

#include "core/logger.h"

#include <mutex>
#include <string>
#include <vector>

// Collects every log line while it lives.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogLines()
    {
        CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogLines() { CLogger::GetInstance()->SetCaptureHook({}); }
    int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};
