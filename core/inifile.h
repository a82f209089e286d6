#pragma once
// IniFile: reads and writes config.ini, the few settings shared with the updater.
// Each user loads the file, sets or reads its key and saves it again; saving sorts
// sections and keys by name and moves comment lines to the top.
// GUI thread; objects are local to one operation.

#include <map>
#include <string>

class IniFile {
public:
    using Keys = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Keys>;

    // False for an empty path or an unreadable file (the object is then unchanged).
    bool Load(const std::string& path);
    // Replaces the file through a temporary file and a rename; false when it cannot be written.
    bool Save(const std::string& path) const;

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const;
    // As std::stoi; the default when missing, empty, not a number or out of range.
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // False (nothing stored) when the section, key or value holds CR, LF or NUL,
    // which would break the line format, or when section or key is empty.
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool SetInt(const std::string& section, const std::string& key, int value);

    static std::string Trim(const std::string& text);
    // True when the text holds CR, LF or NUL.
    static bool HasLineBreak(const std::string& text);

    const Sections& sections() const { return sections_; }
    const std::map<int, std::string>& comments() const { return comments_; }

private:
    Sections sections_;
    std::map<int, std::string> comments_; // line number (from 1) -> comment line, trimmed
};
