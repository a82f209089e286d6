/*
 * Shows managers and blacklisted users in two one-column tables, each with a button that removes
 * an entry. A load fills a table from the server's list. A removal takes the row out at once and
 * sends the request, and a failed one puts the row back. A fill counter per table links the two: a
 * removal remembers its value, and Restore inserts the row again just when no newer list has been
 * shown since. Loads take the room id as an argument, while removals use the page's roomid.
 */
#include "roomfeatures/panel_room_setting.h"

#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "roomfeatures/roommgrcall.h"

#include <QBoxLayout>
#include <QDebug>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

QTableWidgetItem* CentredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A list entry as text: text as it is, a whole number in decimal.
QString EntryText(const QJsonValue& value)
{
    // Accounts may arrive as text or as numbers, and both must end as the text that a removal
    // later sends back. Other types give an empty entry.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return QString();
}

} // namespace

panel_room_setting::panel_room_setting(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_room_setting"), parent)
{
    auto* columns = new QHBoxLayout(this);
    // Holds the addresses of the member pointers, so one loop can build both columns and still set
    // managers, blacklist and the two buttons.
    struct Column {
        QString title;
        QString header;
        QTableWidget** table;
        QPushButton** button;
    };
    const Column list[] = {
        {GetText(QStringLiteral("roommainlist")), QStringLiteral("用户"), &managers, &removeManager},
        {QStringLiteral("房间黑名单列表 "), QStringLiteral("用户ID"), &blacklist, &removeBlacklisted},
    };
    for (const Column& column : list) {
        auto* box = new QVBoxLayout;
        auto* title = new QLabel(column.title, this);
        title->setTextFormat(Qt::PlainText);
        box->addWidget(title);
        *column.table = MakeTable(column.header);
        box->addWidget(*column.table);
        auto* row = new QHBoxLayout;
        *column.button = new QPushButton(QStringLiteral("删除 "), this);
        row->addWidget(*column.button);
        box->addLayout(row);
        columns->addLayout(box);
    }
    // Connected after the loop, because the buttons do not exist before it.
    connect(removeManager, &QPushButton::clicked, this, [this]() { RemoveSelected(managers); });
    connect(removeBlacklisted, &QPushButton::clicked, this, [this]() { RemoveSelected(blacklist); });
}

QTableWidget* panel_room_setting::MakeTable(const QString& header)
{
    auto* table = new QTableWidget(0, 1, this);
    table->setHorizontalHeaderLabels({header});
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void panel_room_setting::LoadManagers(int id)
{
    if (id <= 0)
        return;
    RoomMgrCall::Restart(managerClient, this, "manager list", HttpClient::TypePostForm,
                         QStringLiteral("open_room_management_list_1_url"), {QString::number(id)},
                         RoomMgrCall::Credentials(true),
                         [this](const RoomMgrReply& reply) { Fill(managers, reply, true); });
    // Callers who load the managers get the blacklist too, through its own client and without
    // waiting for the first answer.
    LoadBlacklist(id);
}

void panel_room_setting::LoadBlacklist(int id)
{
    if (id <= 0)
        return;
    const QString uuid = RoomMgrCall::Credentials(false).value(QStringLiteral("uuid")).toString();
    RoomMgrCall::Restart(blacklistClient, this, "blacklist list", HttpClient::TypeGet,
                         QStringLiteral("open_room_blacklist_1_2_action_list_url"), {uuid, QString::number(id)},
                         QVariantMap(), [this](const RoomMgrReply& reply) { Fill(blacklist, reply, false); });
}

void panel_room_setting::Fill(QTableWidget* table, const RoomMgrReply& reply, bool accountObjects)
{
    // A failed load keeps the rows shown and does not raise the counter, so a removal under way
    // can still put its row back.
    if (!reply.Success() || !reply.data.isArray())
        return;
    const QJsonArray entries = reply.data.toArray();
    // Raised before the rows change, which marks the row numbers held by earlier removals as
    // outdated.
    ++Fills(table);
    table->setRowCount(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        // Manager entries are objects and blacklist entries bare values: {"account": 42} and 42
        // both become "42".
        const QString text =
            accountObjects ? EntryText(entry.toObject().value(QStringLiteral("account"))) : EntryText(entry);
        table->setItem(i, 0, CentredItem(text));
    }
}

void panel_room_setting::RemoveSelected(QTableWidget* table)
{
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    // One click removes one entry, even when several are selected.
    QTableWidgetItem* item = selected.first();
    const int row = item->row();
    // Row and text are copied now because removeRow() below deletes the item.
    const QString account = item->text();
    qDebug().noquote() << "remove" << account;
    if (table == managers)
        CancelManager(row, account);
    else
        DeleteBlacklist(row, account);
    // The row goes before the server has answered; Restore brings it back if the removal fails.
    table->removeRow(row);
}

// The answer handler captures the row, the account and the current managerFills by value, so
// Restore can later compare that count with the table's count at the time of the answer.
void panel_room_setting::CancelManager(int row, QString account)
{
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("account"), account);
    RoomMgrCall::Start(this, "manager removal", HttpClient::TypePostForm,
                       QStringLiteral("open_room_management_cancel_1_url"), {QString::number(roomid)}, body,
                       [this, row, account, fills = managerFills](const RoomMgrReply& reply) {
                           Restore(managers, row, account, fills, reply);
                       });
}

void panel_room_setting::DeleteBlacklist(int row, QString account)
{
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("account"), account);
    // This address takes no arguments, so the room id goes in the body, unlike in CancelManager.
    body.insert(QStringLiteral("serial"), QString::number(roomid));
    RoomMgrCall::Start(this, "blacklist removal", HttpClient::TypePostForm,
                       QStringLiteral("open_room_blacklist_delete_url"), {}, body,
                       [this, row, account, fills = blacklistFills](const RoomMgrReply& reply) {
                           Restore(blacklist, row, account, fills, reply);
                       });
}

void panel_room_setting::Restore(QTableWidget* table, int row, const QString& account, quint64 fills,
                                 const RoomMgrReply& reply)
{
    if (reply.Success())
        return;
    // The entry is still there: show it again where it was, unless a list
    // loaded since the removal started already shows what the server holds.
    if (Fills(table) == fills) {
        // Other removals may have shortened the table. If row 4 of five was removed and then
        // another row, 3 remain, so the entry goes in at 3, the end.
        const int at = qBound(0, row, table->rowCount());
        table->insertRow(at);
        table->setItem(at, 0, CentredItem(account));
    }
    // Told in both cases, whether or not the row was put back.
    RoomMgrUi::ShowSaveFailure(reply, this);
}
