#pragma once
// The member calls of the platform's web side: profile load and save,
// password change, picture upload and set-avatar, and the uploaded pictures.
// Every call checks the account's uuid and password, the upload (the object
// storage, a party of its own) the uuid only and no field beyond uuid, path,
// file and acl; a refusal answers "error" and "msg". Runs on the web server's
// thread.

#include "tools/platformserver/demodata.h"
#include "tools/platformserver/profilestore.h"
#include "tools/testwebserver/testwebserver.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <string>

namespace platform_web {

class MemberService {
public:
    using Journal = std::function<void(const std::string& line)>;

    MemberService(const platform_demo::DemoData& demo, platform_demo::ProfileStore& profiles);
    void SetJournal(Journal journal) { journal_ = std::move(journal); }

    // True when the request is one of the member calls; the response is filled.
    // base: the server's own address, that uploaded pictures are named under.
    bool Handle(const WebRequest& request, const QString& base, WebResponse* response);

private:
    QByteArray OnProfile(const WebRequest& request, const QString& base);
    QByteArray OnExtra(const WebRequest& request);
    QByteArray OnPassword(const WebRequest& request);
    QByteArray OnUpload(const WebRequest& request, const QString& base);
    QByteArray OnAvatar(const WebRequest& request, const QString& base);
    const platform_demo::Account* Check(const QString& uuid, const QString& password) const;
    void Note(const std::string& line) const;

    const platform_demo::DemoData& demo_;
    platform_demo::ProfileStore& profiles_;
    Journal journal_;
};

} // namespace platform_web
