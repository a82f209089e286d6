#pragma once
// Shared set-up of the room tests: a throw-away installation folder with the
// shipped chat pages, templates and a few pictures, the built-in texts, and
// members in the app context. Call Prepare before anything touches the app
// context.

#include "testpaths.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace roomtest {

// Runs a script on a page and waits for its result (an invalid value when
// none comes within 10 s).
inline QVariant Eval(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    for (int waited = 0; !done && waited < 10000; waited += 10)
        QTest::qWait(10);
    if (!done)
        qWarning("script gave no result: %s", qPrintable(script));
    return result;
}

// Web-engine round trips are slow on a loaded machine; wait generously.
constexpr int kGuiWaitMs = 20000;

inline bool CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Lays out the folder (pages, templates, one emoticon), points OSTRA_HOME at
// it and loads texts, templates and emoticons.
inline bool Prepare(QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const QString root = home.path();
    const QString source = TestSourceDir() + QStringLiteral("/install/data/");
    QDir().mkpath(root + "/data/Emotions/mr");
    QDir().mkpath(root + "/skin/dice");
    for (const char* file : {"room.html", "room_sub_screen.html", "speak.html", "chat.js", "chat.css",
                             "textinfo.conf"}) {
        if (!CopyFile(source + file, root + "/data/" + file))
            return false;
    }
    QFile smile(root + "/data/Emotions/mr/smile.png");
    if (!smile.open(QIODevice::WriteOnly))
        return false;
    smile.write("png");
    smile.close();
    qputenv("OSTRA_HOME", root.toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    if (TDataWork::GetSystemPath() != root || !dfg->LoadTextConfig())
        return false;
    TextInfoList templates;
    if (LoadTextInfo((root + "/data/textinfo.conf").toStdString(), templates) <= 0)
        return false;
    dfg->SetTextInfo(templates);
    dfg->LoadEmoticons();
    return true;
}

inline void AddMember(int userid, const char* nickname, const char* alias)
{
    tagMemberInfo member(userid);
    member.nickname = nickname;
    member.alias = alias;
    TDataWork::GetInstance()->UpdateMember(member);
}

inline void SetSelf(int userid, const char* nickname)
{
    tagMemberInfo self(userid);
    self.nickname = nickname;
    TDataWork::GetInstance()->SetSelf(self);
}

} // namespace roomtest
