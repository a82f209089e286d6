// The own user's part of a rejoin's square, as a table of the microphone the
// room holds, the user's last choice, the server's index and whether the room
// can publish on it.

#include "room/micindex.h"
#include "room/ownmic.h"

#include <QtTest>

// Checks the decision taken for the own microphone when the room is joined again, first as a pure
// function over a table, then within the life of one OwnMic object. There the object's wanted
// index and last choice go into SquareOwnMic, and the answer goes back through Squared, so both
// sides must agree on what a leave means. RequestOfKind is checked apart, as the mapping from an
// index to what may be asked for. The declaration here lets Choice be a column type, which QTest
// needs to store and fetch it.
Q_DECLARE_METATYPE(mic::Choice)

class TestOwnMic : public QObject {
    Q_OBJECT
private slots:
    void square_data();
    void square();
    void leaveHoldsUntilTheServerSaysOff();
    void requestOfKind_data();
    void requestOfKind();
};

void TestOwnMic::square_data()
{
    using mic::Choice;
    // In the index columns 0 is no microphone and -1 is any public one, as the row "public
    // dropped: any public" shows.
    QTest::addColumn<int>("wanted");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("authorised"); // the room can publish on the server's index
    QTest::addColumn<bool>("askedOnLink"); // a request of the user's is under way on the list's link
    // The last three columns are the expected answer. A row sets at most one of them: leave the
    // server's index, ask for one (0 asks for nothing), or show the server's.
    QTest::addColumn<bool>("leave");
    QTest::addColumn<int>("ask");
    QTest::addColumn<bool>("showServer");
    QTest::newRow("viewer stays a viewer") << 0 << Choice::None << 0 << true << false << false << 0 << false;
    QTest::newRow("server put the user on") << 0 << Choice::None << 2 << true << false << false << 0 << true;
    QTest::newRow("public kept") << 1 << Choice::None << 1 << true << false << false << 0 << true;
    // The user held 2 but asks for -1: any free public place will do, while private and secret ask
    // for their own index again.
    QTest::newRow("public dropped: any public") << 2 << Choice::None << 0 << true << false << false << -1 << false;
    QTest::newRow("private dropped") << 11 << Choice::None << 0 << true << false << false << 11 << false;
    QTest::newRow("secret dropped: secret") << 12 << Choice::None << 0 << true << false << false << 12 << false;
    // A lost link index is given up without a request, in line with requestOfKind below, which
    // maps link indexes to none.
    QTest::newRow("link dropped: not asked") << 5 << Choice::None << 0 << true << false << false << 0 << false;
    QTest::newRow("request under way, lost") << -1 << Choice::Up << 0 << true << false << false << -1 << false;
    QTest::newRow("secret request under way, lost") << 12 << Choice::Up << 0 << true << false << false << 12 << false;
    QTest::newRow("request under way, granted") << -1 << Choice::Up << 3 << true << false << false << 0 << true;
    // After Down the server's index is neither shown nor kept: it has to be left, even if the room
    // still holds an index itself, as two rows below.
    QTest::newRow("left, server still has it") << 0 << Choice::Down << 1 << true << false << true << 0 << false;
    QTest::newRow("left, server let it go") << 0 << Choice::Down << 0 << true << false << false << 0 << false;
    QTest::newRow("left while held, server has it") << 1 << Choice::Down << 1 << true << false << true << 0 << false;
    QTest::newRow("left while held, server let it go") << 12 << Choice::Down << 0 << true << false << false << 0 << false;
    // The server granted 2, but the room can't publish on it, so the original wish, -1, is asked
    // for again and 2 isn't shown.
    QTest::newRow("granted while down, unauthorised") << -1 << Choice::Up << 2 << false << false << false << -1 << false;
    QTest::newRow("secret granted while down, unauthorised") << 12 << Choice::Up << 12 << false << false << false << 12 << false;
    QTest::newRow("held, unauthorised: asked again") << 2 << Choice::None << 2 << false << false << false << -1 << false;
    QTest::newRow("private held, unauthorised") << 11 << Choice::None << 11 << false << false << false << 11 << false;
    // The same input with authorised true is shown (the row "server put the user on"); here nobody
    // wanted the index, so it is left and not asked for again.
    QTest::newRow("not held, unauthorised: left") << 0 << Choice::None << 2 << false << false << true << 0 << false;
    QTest::newRow("private not held, unauthorised: left") << 0 << Choice::None << 11 << false << false << true << 0 << false;
    // Link indexes are shown even when unauthorised, unlike public, private and secret ones.
    QTest::newRow("link, unauthorised: shown") << 5 << Choice::None << 5 << false << false << false << 0 << true;
    QTest::newRow("left, unauthorised") << 1 << Choice::Down << 1 << false << false << true << 0 << false;
    // Differs from "request under way, lost" just in askedOnLink: the request is already on this
    // link, so a second one must not follow.
    QTest::newRow("own request on the link, server let it go") << -1 << Choice::Up << 0 << true << true << false << 0 << false;
    QTest::newRow("own request on the link, granted") << -1 << Choice::Up << 2 << true << true << false << 0 << true;
    QTest::newRow("own request on the link, unauthorised") << -1 << Choice::Up << 2 << false << true << false << 0 << false;
}

void TestOwnMic::square()
{
    QFETCH(int, wanted);
    QFETCH(mic::Choice, choice);
    QFETCH(int, server);
    QFETCH(bool, authorised);
    QFETCH(bool, askedOnLink);
    QFETCH(bool, leave);
    QFETCH(int, ask);
    QFETCH(bool, showServer);
    const mic::OwnSquare got = mic::SquareOwnMic(wanted, choice, server, authorised, askedOnLink);
    QCOMPARE(got.leave, leave);
    QCOMPARE(got.ask, ask);
    QCOMPARE(got.showServer, showServer);
}

// A leave holds through a grant that answers the request before it and
// through a square that sent nothing, and ends when the server says off.
void TestOwnMic::leaveHoldsUntilTheServerSaysOff()
{
    mic::OwnMic own;
    own.UserAsked(mic::kAnyPublic, 1);
    own.UserLeft();
    // The grant must not undo the leave: with the choice cleared here, the square below would show
    // index 1 instead of leaving it.
    QVERIFY(!own.ServerSaid(1)); // the grant of the older request
    QCOMPARE(own.LastChoice(), mic::Choice::Down);
    const mic::OwnSquare sent = mic::SquareOwnMic(own.Wanted(), own.LastChoice(), 1, true);
    QVERIFY(sent.leave);
    // Having sent the leave isn't enough to end it; the choice stays Down until the server reports
    // 0.
    own.Squared(sent, 1, 1, 2);
    QCOMPARE(own.LastChoice(), mic::Choice::Down);
    QVERIFY(own.ServerSaid(0));
    QCOMPARE(own.LastChoice(), mic::Choice::None);
    QCOMPARE(own.Wanted(), 0);
}

void TestOwnMic::requestOfKind_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("request");
    // The loops follow the constants, so a changed range is covered without new rows; the index in
    // the name keeps the rows apart.
    for (int i = mic::kPublicFirst; i <= mic::kPublicLast; ++i)
        QTest::addRow("public %d", i) << i << mic::kAnyPublic;
    for (int i = mic::kLinkFirst; i <= mic::kLinkLast; ++i)
        QTest::addRow("link %d", i) << i << mic::kNone;
    QTest::newRow("any public") << mic::kAnyPublic << mic::kAnyPublic;
    QTest::newRow("private") << mic::kPrivate << mic::kPrivate;
    QTest::newRow("secret") << mic::kSecret << mic::kSecret;
    QTest::newRow("none") << 0 << 0;
    // An index outside the known kinds must yield 0, no request, and not be passed on as it is.
    QTest::newRow("unknown") << 9 << 0;
}

void TestOwnMic::requestOfKind()
{
    QFETCH(int, index);
    QFETCH(int, request);
    QCOMPARE(mic::RequestOfKind(index), request);
}

QTEST_APPLESS_MAIN(TestOwnMic)
#include "tst_ownmic.moc"
