#pragma once
// One blocking download of a picture into a file, as the app context's download
// worker runs it: its own network manager and event loop on the calling thread,
// certificate checks on, redirects followed, a limit on the time without
// progress, the size and total bounds of a picture, and a temporary file that
// replaces the target only when the transfer completed with some bytes.

#include <QString>

#include <atomic>

// Any thread with no running event loop of its own to protect (it spins a local
// one). Given up once nothing arrived for `timeoutMs`, or past a picture's
// size (AnswerLimit::kPicture) or total bound (TransferKind::Picture). 0 when the file was
// saved, -1 otherwise (each failure logged). A set `cancel` flag abandons the
// transfer within a fraction of a second.
int DownloadResource(const QString& url, const QString& savePath, int timeoutMs,
                     const std::atomic<bool>* cancel = nullptr);
