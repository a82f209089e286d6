// The points exchange dialog: the input checks (64-bit numbers, at least 1),
// the shown points and rate, the own balances written where the room's
// labels read them, a reply freeing only its own request, and no uuid or
// password in any output.

#include "room/dialog_exchange.h"
#include "roomtestutil.h"
#include "ui/uimanage.h"

#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QtTest>

namespace {
// Every Qt message text since the last clear, in order; inputs() searches it for the two secret
// markers.
QStringList output;
// The handler that was active before Capture. Capture calls it without a null check, so it must
// hold the value returned by the install call.
QtMessageHandler previous = nullptr;
// Records the text, then hands the message on, so the test log still shows it.
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    output << text;
    previous(type, context, text);
}
} // namespace

// The test slots share the TDataWork singleton, so its balances carry over from one slot to the
// next: after successfulExchange the own coins stand at 7000000000. A slot that needs a starting
// balance reads the present one instead of assuming it. Replies are handed straight to the
// dialog's handlers, so no result depends on a server answering.
class TestDialogExchange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void inputs_data();
    void inputs();
    void successfulExchange();
    void refusedExchangeTellsWhy_data();
    void refusedExchangeTellsWhy();
    void olderReplyFreesOnlyItsOwn();
    void captionsBesideTheirFields();

private:
    // Looked up by name at run time, so the spelling has to match the form's. The cast gives null
    // for a widget of another type, and callers use the result unchecked.
    QLineEdit* Edit(dialog_exchange& d)
    {
        return qobject_cast<QLineEdit*>(d.Registry().FindWidget(QStringLiteral("edit_exchage_value")));
    }
    QString Label(dialog_exchange& d, const char* name)
    {
        return qobject_cast<QLabel*>(d.Registry().FindWidget(QLatin1String(name)))->text();
    }
    // The directory is deleted with this object; as a member it outlasts every test slot.
    QTemporaryDir home;
};

void TestDialogExchange::initTestCase()
{
    previous = qInstallMessageHandler(Capture);
    QVERIFY(roomtest::Prepare(home));
    // Loaded before the first dialog is built, as the tests find their widgets by the names in
    // this form.
    QVERIFY(InstallFormRegistry()->LoadFile(TestSourceDir() + QStringLiteral("/resources/jb_from.xml"), nullptr));
    // The same id is looked up again in successfulExchange, so the two must change together.
    tagMemberInfo self(4242);
    // The uuid and the password share the word SENTINEL, so one search finds either.
    self.uuid = "uuid-SENTINEL-0001";
    self.mw_pwd = "pw-SENTINEL-0002";
    TDataWork::GetInstance()->SetSelf(self);
    // A loopback address, so a request that does get started stays on this machine.
    TDataWork::GetInstance()->SetConfigValue(QStringLiteral("open_consume_exchange_url"),
                                             QStringLiteral("http://127.0.0.1:9/open/consume/exchange"));
}

void TestDialogExchange::inputs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // "" when sent
    QTest::newRow("empty") << "" << "chanage_noempty1";
    QTest::newRow("zero") << "0" << "chanage_noempty2";
    QTest::newRow("negative") << "-5" << "chanage_noempty2";
    // The whole text has to be a number: the leading 12 is not taken on its own.
    QTest::newRow("not a number") << "12abc" << "chanage_noempty2";
    // 99999999999 is above 4294967295, the largest unsigned 32-bit value, so it is sent only if
    // the check parses 64 bits.
    QTest::newRow("beyond 32 bits") << "99999999999" << "";
}

void TestDialogExchange::inputs()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    dialog_exchange dialog;
    QStringList refused;
    // Collects the keys instead of showing them; comparing the whole list below also catches a
    // second refusal for one click.
    dialog.refuse = [&refused](const QString& key) { refused << key; };
    Edit(dialog)->setText(text);
    // Cleared after the setup, so the search covers just the commit and the load that follow.
    output.clear();
    dialog.OnButtonClicked(nullptr, QStringLiteral("btn_commit"));
    QCOMPARE(refused, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // A request is in flight exactly when nothing was refused. This has to be checked before
    // LoadData, which starts a request of its own.
    QCOMPARE(dialog.InFlight() != nullptr, refusal.isEmpty());
    dialog.LoadData();
    for (const QString& line : qAsConst(output))
        QVERIFY2(!line.contains(QStringLiteral("SENTINEL")), qPrintable(line));
}

void TestDialogExchange::successfulExchange()
{
    dialog_exchange dialog;
    QStringList shown;
    dialog.tell = [&shown](const QString& text) { shown << text; };
    QSignalSpy told(&dialog, &dialog_exchange::broadcastUpdateGlod);
    // The null client stands for no request. The points 1234.6 are rounded to 1235 for both the
    // field and the label, and the rate 0.125 becomes 12.50%.
    dialog.OnReadReply(nullptr, true, R"({"error":0,"data":{"rate":0.125,"points":1234.6}})");
    QCOMPARE(Edit(dialog)->text(), QStringLiteral("1235"));
    QCOMPARE(Label(dialog, "label_charm"), QStringLiteral("1235"));
    QCOMPARE(Label(dialog, "label_rate"), QStringLiteral("12.50%"));
    // 7000000000 does not fit 32 bits, so a narrowing anywhere on the way to the balances shows.
    // Coins end up in nk and points in nb.
    dialog.OnExchangeReply(nullptr, true, R"({"error":0,"data":{"rate":1,"points":35,"coins":7000000000}})");
    QCOMPARE(told.count(), 1);
    QVERIFY(Edit(dialog)->text().isEmpty());
    tagMemberInfo own;
    // The balances are read back both from the member list and from the own record, since both
    // have to be updated.
    QVERIFY(TDataWork::GetInstance()->GetMemberInfoById(4242, own));
    QCOMPARE(own.nk, int64_t(7000000000));
    QCOMPARE(own.nb, int64_t(35));
    QCOMPARE(TDataWork::GetInstance()->GetSelf().nk, int64_t(7000000000));
    QVERIFY(shown.isEmpty());
}

// A refused or failed exchange says why and changes nothing: the balances
// stay and so do the typed points.
void TestDialogExchange::refusedExchangeTellsWhy_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("refused with a reason") << true << QByteArray(R"({"error":1,"msg":"积分不足"})") << "积分不足";
    QTest::newRow("refused without one") << true << QByteArray(R"({"error":3})") << "服务器失败";
    QTest::newRow("not an answer") << true << QByteArray("<html>") << "服务器失败";
    // Error 0 alone is not enough: one negative balance rejects the whole answer, so the valid 5
    // coins are not taken either.
    QTest::newRow("balance below zero")
        << true << QByteArray(R"({"error":0,"data":{"rate":1,"points":-1,"coins":5}})") << "服务器失败";
    // The body is a technical text with an address in it; the user gets the fixed network message
    // instead.
    QTest::newRow("transfer failed") << false << QByteArray("Error transferring http://127.0.0.1/x - server replied: "
                                                            "Internal Server Error")
                                     << "网络连接失败";
}

void TestDialogExchange::refusedExchangeTellsWhy()
{
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    dialog_exchange dialog;
    QStringList told;
    dialog.tell = [&told](const QString& text) { told << text; };
    QSignalSpy updated(&dialog, &dialog_exchange::broadcastUpdateGlod);
    // Puts 35 in the label and the field; the 500 typed afterwards differs from it, so a reset to
    // the loaded points would show.
    dialog.OnReadReply(nullptr, true, R"({"error":0,"data":{"rate":1,"points":35}})");
    const int64_t coins = TDataWork::GetInstance()->GetSelf().nk;
    Edit(dialog)->setText(QStringLiteral("500"));
    dialog.OnExchangeReply(nullptr, ok, body);
    QCOMPARE(told, QStringList{shown});
    QCOMPARE(updated.count(), 0);
    QCOMPARE(Edit(dialog)->text(), QStringLiteral("500"));
    QCOMPARE(Label(dialog, "label_charm"), QStringLiteral("35"));
    QCOMPARE(TDataWork::GetInstance()->GetSelf().nk, coins);
}

void TestDialogExchange::olderReplyFreesOnlyItsOwn()
{
    dialog_exchange dialog;
    dialog.LoadData();
    // A QPointer turns null once its object is deleted, which tells the freed request from the
    // live one.
    QPointer<HttpClient> first = dialog.InFlight();
    dialog.LoadData();
    QPointer<HttpClient> second = dialog.InFlight();
    QVERIFY(first && second && first != second);
    dialog.OnReadReply(first, false, QByteArray());
    // deleteLater acts only when its event is delivered, and no event loop runs here, so the
    // deferred deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(second);
    QCOMPARE(dialog.InFlight(), second.data());
}

// Each caption on the row of what it names, below the title bar, and
// every label inside the white panel.
void TestDialogExchange::captionsBesideTheirFields()
{
    dialog_exchange d;
    d.show();
    // Positions are read only after the window is exposed, when the layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* panel = qobject_cast<QWidget*>(d.Registry().FindWidget(QStringLiteral("main_panel")));
    QVERIFY(panel);
    const QRect white(panel->mapTo(&d, QPoint(0, 0)), panel->size());
    // The widgets may have different parents, so each rectangle is mapped to dialog coordinates
    // before comparing.
    auto rectOf = [&d](QWidget* w) { return QRect(w->mapTo(&d, QPoint(0, 0)), w->size()); };
    QHash<QString, QRect> captions;
    for (QLabel* label : d.findChildren<QLabel*>()) {
        // A label counts as a caption by its trailing colon, and its text is the key.
        if (label->text().endsWith(QLatin1Char(':')))
            captions.insert(label->text(), rectOf(label));
    }
    QVERIFY(captions.contains(QStringLiteral("当前积分:")));
    QWidget* edit = Edit(d);
    auto* charm = qobject_cast<QWidget*>(d.Registry().FindWidget(QStringLiteral("label_charm")));
    auto* rate = qobject_cast<QWidget*>(d.Registry().FindWidget(QStringLiteral("label_rate")));
    QVERIFY(charm && rate);
    // On the row: the caption's middle within its field's height (the title
    // row above the panel follows the font, so a few pixels may differ).
    auto onRow = [&](const QString& caption, QWidget* field) {
        // A caption not in the map gives a null rectangle with its middle at 0, which fails the
        // check for a field further down.
        const int middle = captions.value(caption).center().y();
        const QRect r = rectOf(field);
        // Both ends are excluded: a field with top 100 and height 30 has bottom 129 and accepts
        // 101 to 128.
        return middle > r.top() && middle < r.bottom();
    };
    QVERIFY(onRow(QStringLiteral("兑换积分:"), edit));
    QVERIFY(onRow(QStringLiteral("兑换比例:"), rate));
    QVERIFY(onRow(QStringLiteral("K豆总数:"), charm));
    for (const QRect& r : captions)
        QVERIFY2(white.contains(r), qPrintable(QStringLiteral("%1,%2 outside the panel").arg(r.x()).arg(r.y())));
    QVERIFY(white.contains(rectOf(charm)) && white.contains(rectOf(rate)) && white.contains(rectOf(edit)));
}

QTEST_MAIN(TestDialogExchange)
#include "tst_dialog_exchange.moc"
