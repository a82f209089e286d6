// Built-in configuration, UI texts and message templates: loaded once on the
// GUI thread at start-up, read-only afterwards (lookups never insert).

#include "core/tdatawork.h"

#include "core/logger.h"

#include <QFile>
#include <QXmlStreamReader>

#include <fstream>

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Reads the children of the root element of a resource in document order.
// `child` is called for each child element with the reader positioned on it;
// it must consume the element. False when the file is missing or broken.
bool ReadChildren(const QString& path, const std::function<void(QXmlStreamReader&)>& child)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CLogger::GetInstance()->Log(LogLevel::Error, "cannot open %s",
                                    path.toUtf8().constData());
        return false;
    }
    // The reader pulls its data from file as it goes, so file must stay open for as long as xml is
    // used.
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) {
        CLogger::GetInstance()->Log(LogLevel::Error, "%s has no root element",
                                    path.toUtf8().constData());
        return false;
    }
    // The loop ends at the root's end tag as well as on an error, hence the hasError check after
    // it. A child callback that stops inside its element would make the next call continue at the
    // wrong depth.
    while (xml.readNextStartElement())
        child(xml);
    if (xml.hasError()) {
        CLogger::GetInstance()->Log(LogLevel::Error, "%s line %lld: %s",
                                    path.toUtf8().constData(),
                                    static_cast<long long>(xml.lineNumber()),
                                    xml.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

// Each attribute becomes one pair, so an element can yield several: Host="a" Port="1" gives
// ("host", "a") and ("port", "1") when lowerNames is set.
void AppendAttributes(const QXmlStreamReader& xml, Pairs& out, bool lowerNames)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString name = attribute.qualifiedName().toString();
        out.append({lowerNames ? name.toLower() : name, attribute.value().toString()});
    }
}

} // namespace

QString TDataWork::ConfigResourceFor(bool release)
{
    return release ? QStringLiteral(":/file/release.xml") : QStringLiteral(":/file/version.xml");
}

QString TDataWork::ConfigResourcePath()
{
#ifdef OSTRA_RELEASE
    return ConfigResourceFor(true);
#else
    return ConfigResourceFor(false);
#endif
}

bool TDataWork::LoadConfig()
{
    // Pairs are collected aside and stored only after a complete read. A failed load therefore
    // leaves the configuration empty, not half filled, and values set earlier through
    // SetConfigValue are gone in either case.
    configPairs.clear();
    Pairs pairs;
    const bool ok = ReadChildren(ConfigResourcePath(), [&pairs](QXmlStreamReader& xml) {
        AppendAttributes(xml, pairs, true);
        xml.skipCurrentElement();
    });
    if (!ok)
        return false;
    configPairs = pairs;
    return true;
}

bool TDataWork::LoadTextConfig()
{
    QList<QPair<QString, TextPairList>> groups;
    const bool ok = ReadChildren(QStringLiteral(":/file/text_config.xml"),
                                 [&groups](QXmlStreamReader& xml) {
        // The group name must be copied before the inner loop moves the reader on to the children.
        const QString group = xml.name().toString();
        TextPairList items;
        bool hasChildren = false;
        while (xml.readNextStartElement()) {
            hasChildren = true;
            AppendAttributes(xml, items, false);
            xml.skipCurrentElement();
        }
        // An element without children is not recorded, so it cannot block a later group of the
        // same name that has some.
        if (hasChildren)
            groups.append({group, items});
    });
    textGroups.clear();
    if (!ok)
        return true;

    for (const auto& group : groups) {
        // The first group of a name wins; later ones are ignored whole, not merged.
        if (textGroups.contains(group.first))
            continue; // a group of that name was stored before
        textGroups.insert(group.first, group.second);
    }
    // take removes "normal" from the groups: its entries are reached through GetUiText, and
    // GetTextGroup("normal") returns an empty list.
    const TextPairList normal = textGroups.take(QStringLiteral("normal"));
    for (const TextPair& item : normal) {
        // The first text of a key wins. uiTexts is not cleared in this method, so a repeated load
        // keeps the texts it already holds.
        if (!uiTexts.contains(item.first))
            uiTexts.insert(item.first, item.second);
    }
    return true;
}

void TDataWork::SetTextInfo(TextInfoList list)
{
    for (const TextInfoEntry& entry : list) {
        // The first text of an id wins, also across calls. Ids that ParseId could not read are all
        // 0, so only the first of those is kept.
        if (!textInfos.contains(entry.id))
            textInfos.insert(entry.id, QString::fromStdString(entry.text));
    }
}

QString TDataWork::GetConfigValue(const QString& name) const
{
    for (const auto& pair : configPairs) {
        // The comparison is exact and stored names are in lower case, so callers must pass a
        // lower-case name. Of repeated names the first in file order counts.
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

void TDataWork::SetConfigValue(const QString& name, const QString& value)
{
    const QString key = name.toLower();
    for (auto& pair : configPairs) {
        // Changes the first match, which is the one GetConfigValue returns.
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    configPairs.append({key, value});
}

QString TDataWork::GetUiText(const QString& key) const
{
    return uiTexts.value(key);
}

QString TDataWork::GetTemplate(int id) const
{
    return textInfos.value(id);
}

int TDataWork::UiTextCount() const
{
    return uiTexts.size();
}

int TDataWork::TemplateCount() const
{
    return textInfos.size();
}

TextPairList TDataWork::GetTextGroup(const QString& group) const
{
    return textGroups.value(group);
}

QString GetConfig(const QString& name)
{
    return TDataWork::GetInstance()->GetConfigValue(name);
}

QString GetText(const QString& key)
{
    return TDataWork::GetInstance()->GetUiText(key);
}

QString FailureWords(const QString& key, const QString& serverWords, bool transferOk)
{
    QString reason = serverWords;
    // The server's words take precedence even when the transfer failed. With none, a failed
    // transfer gives the "netfail" text, and a completed one leaves the text of key alone, without
    // the colon.
    if (reason.isEmpty() && !transferOk)
        reason = GetText(QStringLiteral("netfail"));
    QString text = GetText(key);
    if (!reason.isEmpty())
        text += QStringLiteral("：") + reason;
    return text;
}

QString GetTextInfo(int id)
{
    return TDataWork::GetInstance()->GetTemplate(id);
}

namespace {

// One line without its end (a Windows-written file's '\r' included).
bool ReadLine(std::ifstream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    // The file is opened in binary mode, so the '\r' of a Windows line end is still in the line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

int ParseId(const std::string& line)
{
    bool ok = false;
    // Surrounding blanks are allowed: " 12 " gives 12. Text that is no number, or one too large
    // for int, gives 0.
    const int id = QByteArray::fromStdString(line).trimmed().toInt(&ok);
    return ok ? id : 0;
}

} // namespace

int LoadTextInfo(const std::string& path, TextInfoList& list)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return -1;
    std::string idLine;
    bool more = ReadLine(in, idLine);
    while (more) {
        // Empty lines are skipped only where an id is expected; an empty line right after an id is
        // that id's text. The lines "12", "Hello", "", "13", "Bye" give the entries 12 "Hello" and
        // 13 "Bye".
        if (!idLine.empty()) {
            std::string text;
            if (!ReadLine(in, text))
                break; // an id without its text
            list.push_back({ParseId(idLine), text});
        }
        more = ReadLine(in, idLine);
    }
    // Counts the whole list, including entries it held before the call.
    return static_cast<int>(list.size());
}
