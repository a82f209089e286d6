// The points exchange of the web side: "read" tells the rate and the points
// held; "points" (1 up to the points held) turns points into coins at the
// rate and tells the member's rooms the new balances.

#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/webreply.h"
#include "tools/platformserver/webservice.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace platform_web {

namespace {
constexpr int64_t kRate = 1; // coins per point
} // namespace

QByteArray WebService::OnExchange(const WebRequest& request, int*)
{
    const QUrlQuery form = Params(request);
    const platform_demo::Account* a = Authenticate(form);
    if (!a)
        return Fail(401, QStringLiteral("登录已失效"));
    platform_demo::Wallet& wallet = shared_.Wallets();
    if (Field(form, "action") != QLatin1String("read")) {
        bool ok = false;
        const qint64 points = Field(form, "points").toLongLong(&ok);
        if (!ok || points < 1 || !wallet.Exchange(*a, points, kRate))
            return Fail(1, QStringLiteral("积分不足"));
        if (chat_)
            chat_->PushBalance(a->userid);
    }
    const platform_demo::Wallet::Balance b = wallet.Of(*a);
    return Ok(QJsonObject { { "rate", double(kRate) }, { "points", double(b.points) }, { "coins", double(b.coins) } });
}

} // namespace platform_web
