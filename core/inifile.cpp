/*
 * Parses sectioned key = value text into nested maps and writes it back as a whole. Load replaces
 * what the object held; the getters read the maps and the setters change them in memory only, so a
 * change reaches the disk when Save is called. One line holds one setting, which is why Load skips
 * lines with a stray CR or NUL and SetString refuses such texts.
 */
#include "core/inifile.h"

#include "core/logger.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

QString FsName(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), int(path.size())));
}

// Strips one matching pair of quotes; a value whose ends differ stays as it is. Load trims before
// calling this, so spaces inside the quotes survive.
std::string Unquote(const std::string& value)
{
    if (!value.empty() && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
        if (value.size() < 2)
            return std::string(); // a lone quote character
        return value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace

std::string IniFile::Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // The cast is needed: isspace() is undefined for negative values, which bytes above 127 become
    // where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool IniFile::HasLineBreak(const std::string& text)
{
    // The explicit length 3 brings the NUL into the set; without it the string would end before
    // that byte.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IniFile::Load(const std::string& path)
{
    if (path.empty())
        return false;
    QFile file(FsName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    sections_.clear();
    comments_.clear();

    bool open = false;
    std::string section;
    int number = 0;
    for (const QByteArray& raw : data.split('\n')) {
        ++number;
        // Trim also takes the CR of a CRLF line end, so only a CR within the line is refused
        // below.
        const std::string line = Trim(raw.toStdString());
        if (line.empty())
            continue;
        if (HasLineBreak(line)) {
            // A stray CR or a NUL inside a line: never carry it into a value.
            CLogger::GetInstance()->Log(LogLevel::Warn, "config file %s line %d ignored: control byte",
                                        path.c_str(), number);
            continue;
        }
        if (line[0] == ';' || line[0] == '#') {
            comments_[number] = line;
        } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // An empty name, "[]", makes the keys below it be skipped until the next header. A
            // section that appears twice is merged, and one without keys is still recorded, so
            // Save writes it.
            section = Trim(line.substr(1, line.size() - 2));
            open = true;
            if (!section.empty())
                sections_[section];
        } else {
            // Only the first equals sign splits: "a = b = c" gives key a and value "b = c".
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = Trim(line.substr(0, eq));
            if (!open || section.empty() || key.empty())
                continue;
            // A repeated key keeps its last value. A comment behind a value is not cut off: "5 ;
            // note" is stored whole.
            sections_[section][key] = Unquote(Trim(line.substr(eq + 1)));
        }
    }
    return true;
}

bool IniFile::Save(const std::string& path) const
{
    if (path.empty())
        return false;
    QByteArray out;
    for (const auto& c : comments_) {
        out.append(c.second.data(), int(c.second.size()));
        out.append('\n');
    }
    for (const auto& s : sections_) {
        out.append('[').append(s.first.data(), int(s.first.size())).append("]\n");
        for (const auto& kv : s.second) {
            out.append(kv.first.data(), int(kv.first.size()));
            out.append(" = ");
            out.append(kv.second.data(), int(kv.second.size()));
            out.append('\n');
        }
        out.append('\n');
    }
    // Temporary file and rename: a failed write never leaves a half-written config.
    // Unbuffered: a buffered save file commits a short write (a full disk) as if
    // it were whole; written straight through, write() reports the shortfall.
    QSaveFile file(FsName(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "cannot write config file %s", path.c_str());
        return false;
    }
    if (file.write(out) != out.size()) {
        // commit() after cancelWriting() discards the temporary file and leaves the config on disk
        // as it was.
        file.cancelWriting();
        file.commit();
        CLogger::GetInstance()->Log(LogLevel::Warn, "config file write failed, file kept: %s", path.c_str());
        return false;
    }
    if (!file.commit()) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "config file write failed, file kept: %s", path.c_str());
        return false;
    }
    return true;
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& def) const
{
    const auto s = sections_.find(section);
    if (s == sections_.end())
        return def;
    const auto k = s->second.find(key);
    return k == s->second.end() ? def : k->second;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const
{
    // A missing key and an empty value look the same here, and both give the default.
    const std::string value = GetString(section, key, std::string());
    if (value.empty())
        return def;
    const char* begin = value.c_str();
    char* end = nullptr;
    // Cleared first because strtol() sets errno on overflow but does not reset it on success.
    errno = 0;
    const long n = std::strtol(begin, &end, 10);
    // A long can be wider than an int, hence the extra range check. Trailing text is ignored:
    // "12abc" gives 12, while "abc" gives the default.
    if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return def;
    return int(n);
}

bool IniFile::SetString(const std::string& section, const std::string& key, const std::string& value)
{
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        // The texts themselves are not logged: they may hold the very line breaks refused.
        CLogger::GetInstance()->Log(LogLevel::Warn, "config setting refused: empty name, CR, LF or NUL");
        return false;
    }
    sections_[section][key] = value;
    return true;
}

bool IniFile::SetInt(const std::string& section, const std::string& key, int value)
{
    // The number turns into digits and perhaps a minus sign, so a refusal can only come from the
    // section or key.
    return SetString(section, key, std::to_string(value));
}
