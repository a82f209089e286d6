#pragma once
// Small process and file helpers shared across subsystems. All run on the calling thread.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <string>

class ProcessLister;

// File name of a URL or path (UTF-8): the decoded URL path's last part, else the raw
// text's last part after '/' or '\'. "c:\pics\a.gif" gives "a.gif". The result may
// still be unsafe ("..", empty): check it with IsSafeFileName before using it in a path.
std::string FileNameFromUrl(const std::string& url);

// False for a name that must not become a file name taken from a server address:
// empty, ".", "..", or holding '/', '\' or a control character.
bool IsSafeFileName(const QString& name);
bool IsSafeFileName(const std::string& utf8Name);

// An address a server handed over (a picture, a page), ready to fetch: only
// http and https with a host; one that starts with "//" gets "http:". An empty
// URL for anything else (file:, data:, a bare path).
QUrl ServerWebUrl(const QString& address);

// First hardware address that is neither empty nor all zeros, e.g. "00:1A:2B:3C:4D:5E";
// empty when there is none.
std::string GetMacAddress();
std::string PickMacAddress(const QStringList& hardwareAddresses);
std::string GetLocalIp();

// Ends every other process whose executable has this file name (case ignored), never the
// own process. True when at least one such process was found.
bool KillOtherInstances(const QString& exeName);
bool KillOtherInstances(const QString& exeName, ProcessLister& lister);

// Length of the longest prefix of at most `max` bytes that does not split a
// UTF-8 character; broken UTF-8 is cut at `max` as it is.
size_t Utf8CutLength(const char* text, size_t len, size_t max);
// The first `maxBytes` bytes of a UTF-8 text, never cutting a character.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// Writes `length` bytes of `buffer` to `path` through a temporary file and a rename, so a
// failed write leaves the old file as it was. Takes ownership of `buffer` (allocated with
// new[]) and releases it in every case. True when the file was written.
bool WriteFile(const std::string& path, char* buffer, size_t length);
