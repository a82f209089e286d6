/*
 * Builds the header strip and turns the latest siege record into its announcement. SetSiege stores
 * the record and UpdateText formats it through SiegeText for the current time, on arrival and on
 * each timer tick. SiegeText depends only on its arguments and the text template.
 */
#include "shell/uisiegeroll.h"

#include "core/tdatawork.h"
#include "ui/scrollinglabel.h"
#include "ui/uiselectbutton.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QTimer>

UISiegeRoll::UISiegeRoll(QWidget* parent)
    : QWidget(parent), favorite(new UISelectButton(this)), line(new ScrollingLabel(this)), timer(new QTimer(this))
{
    auto* layout = new QHBoxLayout(this);
    const QString btn = TDataWork::GetSystemPath() + QStringLiteral("/skin/btn/%1");
    favorite->SetImages(btn.arg(QStringLiteral("favorite_normal.png")), btn.arg(QStringLiteral("favorite_normal.png")),
                        btn.arg(QStringLiteral("favorite_selected.png")));
    favorite->setFixedSize(31, 31);
    favorite->setObjectName(QStringLiteral("btn_favorite"));
    layout->addWidget(favorite);
    line->setText(GetText(QStringLiteral("sign")));
    layout->addWidget(line);
    timer->setInterval(60000);
    connect(timer, &QTimer::timeout, this, &UISiegeRoll::UpdateText);
    timer->start();
}

void UISiegeRoll::SetSiege(MsgData record)
{
    siege = std::move(record);
    UpdateText();
}

QString UISiegeRoll::SiegeText(const MsgData& record, int64_t now)
{
    const int king = record.GetInt("king");
    if (king < 1)
        return QString();
    const int queen = record.GetInt("queen");
    const QString kingText =
        QStringLiteral("%1(%2)").arg(QString::fromStdString(record.GetString("king_name")), QString::number(king));
    const QString queenText =
        QStringLiteral("%1(%2)").arg(QString::fromStdString(record.GetString("queen_name")), QString::number(queen));
    // Not a number, empty or out of range: no held time.
    bool ok = false;
    qint64 won = QString::fromStdString(record.GetString("time")).toLongLong(&ok);
    if (!ok)
        won = 0;
    int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
    if (won > 0) {
        // The distance is taken in either direction, so a server clock ahead of this one gives no
        // negative parts. For example 93784 s become 1 day, 2 hours, 3 minutes and 4 seconds.
        const int64_t d = (won > now) ? (won - now) : (now - won);
        days = d / 86400;
        hours = (d % 86400) / 3600;
        minutes = (d % 3600) / 60;
        seconds = d % 60;
    }
    // One pass over the template: a nickname holding "%2" stays as it is.
    const auto num = [](int64_t v) { return QString::number(v); };
    // The template needs %1 to %7 in this order: king, quantity, queen, days, hours, minutes,
    // seconds.
    return GetText(QStringLiteral("new_siege"))
        .arg(kingText, num(record.GetInt("quantity")), queenText, num(days), num(hours), num(minutes), num(seconds));
}

void UISiegeRoll::UpdateText()
{
    const QString text = SiegeText(siege, QDateTime::currentSecsSinceEpoch());
    // A record without a king leaves the previous text standing, at first the "sign" text from the
    // constructor.
    if (!text.isEmpty())
        line->setText(text);
}
