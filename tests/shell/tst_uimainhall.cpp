/*
 * Drives the main hall window against a local web server and checks what it requests, shows and
 * frees. Most tests build a hall through MakeHall, which waits for the first lists and clears the
 * request log, then change the server's answers, act on the hall and poll until cards, captions or
 * request counts match. The server, the data object and the picture folder are shared by all
 * tests, so the standard answers are set again before each test and the hall is destroyed after
 * it. A reload soon after the last one is refused, which is why tests move the last reload time
 * back first.
 */
#include "connection/logcapture.h"
#include "core/httpmanager.h"
#include "core/logger.h"
#include "core/userconfig.h"
#include "hallfixture.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "shell/lobbytreewidget.h"
#include "shell/roomlistwidget.h"
#include "shell/uisiegeroll.h"
#include "ui/uibutton.h"
#include "ui/uilineedit.h"
#include "ui/uiselectbutton.h"
#include "tools/testchatserver/responses.h"
#include "tools/testwebserver/webserverthread.h"

#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

// The media token the chat server hands out after login.
void StoreMediaToken()
{
    // The payload must be at least as long as the raw block, because the copy below takes the
    // block's full size from it.
    const auto payload = testresp::ZegoToken(4242, 1234, 3600, "v1.1234.4242.9999999999.0123456789abcdef",
                                             "rtmp://127.0.0.1:1935/live/", "rtmp://127.0.0.1:1935/live/");
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

// Resident set size of this process in kB (0 when unknown).
qint64 ResidentKb()
{
    // The file exists on Linux; where it cannot be opened the function answers 0.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label is six characters long, so a line such as "VmRSS:   12345 kB" is cut to "12345
        // kB" and its first word gives 12345.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

class TestMainHall : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer server;
    std::unique_ptr<UIMainHall> hall;

    // A hall whose first loads have been answered.
    void MakeHall()
    {
        // Waiting for both lists matters: a reply to the constructor's own requests that came
        // later could replace the cards a test has just set up. A check that fails in here leaves
        // only this helper, not the test that called it.
        hall.reset(new UIMainHall);
        QTRY_VERIFY(hall->ZoneTree()->topLevelItemCount() > 0);
        QTRY_COMPARE(hall->RoomList()->count(), 1);
        // Forgets the requests made while the hall was built, so a test's counts start from zero.
        server.ClearRequests();
    }
    QStringList CardIds() const
    {
        QStringList ids;
        for (int i = 0; i < hall->RoomList()->count(); ++i)
            ids << hall->RoomList()->item(i)->data(CardRole::Id).toString();
        return ids;
    }
    // Ten seconds back is well beyond the guard's limit, which refreshGuard places between two and
    // four seconds.
    void AllowReload() { hall->SetLastReloadTime(QDateTime::currentDateTime().addSecs(-10)); }

private slots:
    void initTestCase()
    {
        // The home folder and the server's answers have to be in place before the first hall is
        // built, since its constructor already asks for the lists.
        QVERIFY(hallfixture::Prepare(home));
        QVERIFY(server.Listen());
        hallfixture::Serve(server);
        // The uuid and the password are recognisable values that zoneSelection later looks for in
        // the body of the favourites request.
        TDataWork::GetInstance()->ModifySelf([](tagMemberInfo& self) {
            self.userid = 4242;
            self.uuid = "uuid-4242";
            self.mw_pwd = "sentinel-pw";
            self.nickname = "Me";
        });
    }
    // Tests replace answers for shared addresses; setting the standard ones again keeps one test's
    // rooms out of the next.
    void init() { hallfixture::Serve(server); }
    // Qt Test runs this after a failed test too, so a hall with its timer and open requests does
    // not live on into the next test.
    void cleanup() { hall.reset(); }

    void constructionLoadsAndStartsTheEngineBesideIt()
    {
        UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
        // Three different numbers, so that a camera, microphone and speaker index passed on in the
        // wrong place would show in the comparisons below.
        config->video_input_device_id = 2;
        config->audio_input_device_id = 1;
        config->audio_output_device_id = 3;
        CAVZego* zego = CAVZego::GetInstance();
        SlowStartFakeEngine engine;
        zego->SetEngineApi(&engine);
        // The token has to be stored before the hall is built, because the constructor is what
        // starts the engine.
        StoreMediaToken();
        hall.reset(new UIMainHall);
        // The hall is built while the engine's start is still under way.
        QVERIFY(zego->IsStarting());
        // The fake holds the start back until Release is called. A constructor that waited for the
        // engine would never get this far.
        QCOMPARE(engine.Count("CreateEngine"), 0);
        engine.Release();
        QTRY_VERIFY(zego->IsInitialised());
        QCOMPARE(engine.Count("CreateEngine"), 1);
        // The fake engine lives on this test's stack, so the media object is shut down and
        // detached from it before the test goes on; a check that fails further down then leaves no
        // pointer to a dead engine.
        zego->Shutdown();
        zego->SetEngineApi(nullptr);
        TDataWork::GetInstance()->SetZegoTokenBlock(ZegoTokenBlock{}); // later halls start no engine
        QCOMPARE(zego->cameraIndex, 2);
        QCOMPARE(zego->microphoneIndex, 1);
        QCOMPARE(zego->speakerIndex, 3);
        // Three minutes in milliseconds.
        QCOMPARE(hall->RefreshTimer()->interval(), 180000);
        QVERIFY(hall->RefreshTimer()->isActive());
        QVERIFY(hall->CurrentRoomId().isEmpty());
        QVERIFY(hall->Button("btn_backroom")->isHidden());
        QVERIFY(hall->RoomHeader()->isHidden());
        for (const char* name : {"btn_skin", "btn_more", "btn_min", "btn_max", "btn_close", "btn_ranking",
                                 "btn_recharge1", "btn_recharge2", "btn_profile", "btn_backroom", "btn_backhall",
                                 "btn_mall", "btn_admin"})
            QVERIFY2(hall->Button(name), name);

        // The zone list and the room list of zone "2" were asked for.
        QTRY_COMPARE(server.CountFor("/open/room/categories"), 1);
        // The zone list must be asked for exactly once, while the room list may be asked for more
        // than once during construction, so only the latest address is compared.
        QTRY_VERIFY(server.CountFor("/open/room/sites") >= 1);
        QCOMPARE(server.LastFor("/open/room/sites").target, QByteArray("/open/room/sites?category_id=2"));

        // Zone tree: every level, and the caption names zone "2" by its own name.
        QTRY_COMPARE(hall->ZoneTree()->topLevelItemCount(), 4);
        QTreeWidgetItem* pop = hall->ZoneTree()->topLevelItem(1)->child(0);
        QCOMPARE(pop->data(0, ZoneRole::FullPath).toString(), QString("Music>>Pop"));
        QCOMPARE(pop->child(0)->data(0, ZoneRole::FullPath).toString(), QString("Music>>Pop>>Idols"));
        QCOMPARE(hall->NaviCaption()->text(), GetText("lobby_navi_current") + "Pop");

        // Room list: one card, online total shown.
        QTRY_COMPARE(hall->RoomList()->count(), 1);
        QCOMPARE(hall->OnlineLabel()->text(), GetText("hall_online_count") + "7");
        QCOMPARE(hall->RoomList()->item(0)->data(CardRole::Name).toString(), QString("Lobby"));
    }

    void cardsFromTheReply()
    {
        MakeHall();
        server.SetJson("/open/room/sites",
                       hallfixture::RoomList({hallfixture::Room(5, "", 0, "http://h/t/five.gif"),
                                              hallfixture::Room(6, "Six", 12, "http://h/t/"),
                                              hallfixture::Room(7, "Seven", 1, "http://h/t/a\\u0001b.png"),
                                              hallfixture::Room(8, "Eight", 1, "../../x/y.png")}));
        AllowReload();
        QVERIFY(hall->ReloadWithGuard());
        QTRY_COMPARE(CardIds(), QStringList({"5", "6", "7", "8"}));
        RoomListWidget* list = hall->RoomList();
        QCOMPARE(list->item(0)->data(CardRole::Name).toString(), QString("5")); // empty name: the id
        QCOMPARE(RoomListWidget::MovieOf(list->item(0))->fileName(),
                 TDataWork::GetSystemPath() + "/skin/roomlist/five.gif");
        // No file name, or one that leaves the folder: the fallback picture, no path.
        QVERIFY(RoomListWidget::MovieOf(list->item(1))->fileName().isEmpty());
        QVERIFY(RoomListWidget::MovieOf(list->item(2))->fileName().isEmpty());
        // Only the file name counts: the picture stays in our own folder.
        QCOMPARE(RoomListWidget::MovieOf(list->item(3))->fileName(),
                 TDataWork::GetSystemPath() + "/skin/roomlist/y.png");
        QCOMPARE(list->item(1)->data(CardRole::Online).toInt(), 12);
    }

    void refreshReplacesAndFreesCards()
    {
        MakeHall();
        const QString thumb = TDataWork::GetSystemPath() + "/skin/roomlist/a.png";
        hallfixture::WritePicture(thumb, Qt::red);
        // Twelve rooms name the same picture file.
        QList<QByteArray> rooms;
        for (int i = 0; i < 12; ++i)
            rooms << hallfixture::Room(200 + i, "r", i, "/thumbs/a.png");
        server.SetJson("/open/room/sites", hallfixture::RoomList(rooms));
        AllowReload();
        hall->ReloadWithGuard();
        QTRY_COMPARE(hall->RoomList()->count(), 12);
        // A QPointer turns null when its object is destroyed, so these show whether the old movies
        // are really gone after the next refresh without keeping them alive.
        QList<QPointer<QMovie>> old;
        for (int i = 0; i < 12; ++i)
            old << RoomListWidget::MovieOf(hall->RoomList()->item(i));
        AllowReload();
        hall->ReloadWithGuard();
        // Polled, because the old movies need not be destroyed in the same moment as the list is
        // replaced.
        QTRY_VERIFY(std::all_of(old.begin(), old.end(), [](const QPointer<QMovie>& m) { return m.isNull(); }));
        QCOMPARE(hall->RoomList()->count(), 12);
        QCOMPARE(hall->findChildren<QMovie*>().size(), 0); // no movie hangs on a parent
    }

    void staleReplyNeverOverwritesNewerList()
    {
        MakeHall();
        // The first request's answer is held back until the second one has
        // been answered and shown; then it arrives, older and unwanted.
        bool holding = true;
        // Returning false passes other addresses on to the standard answers. The handler captures
        // locals by reference, so it has to be removed before they go out of scope.
        server.SetHandler([&](const WebRequest& request, WebResponse* response) {
            if (request.path != "/open/room/sites")
                return false;
            response->contentType = "application/json";
            if (request.target.contains("category_id=3")) {
                // A nested event loop holds back the answer for zone 3 yet lets the request for
                // zone 4 be served and shown. A plain sleep would block both, and room 900 would
                // never appear.
                QEventLoop wait;
                QTimer poll;
                connect(&poll, &QTimer::timeout, &wait, [&]() {
                    if (hall->RoomList()->count() == 1 &&
                        hall->RoomList()->item(0)->data(CardRole::Id).toString() == "900")
                        wait.quit();
                });
                poll.start(10);
                // Ends the wait if room 900 never shows. It is shorter than the 30 seconds allowed
                // below, so the handler returns before the test gives up.
                QTimer::singleShot(20000, &wait, &QEventLoop::quit);
                wait.exec();
                holding = false;
                response->body = hallfixture::RoomList({hallfixture::Room(300, "old", 1, "")});
            } else {
                response->body = hallfixture::RoomList({hallfixture::Room(900, "new", 1, "")});
            }
            return true;
        });
        // Atomic, so that a log line written from another thread can be counted as well.
        std::atomic<int> dropped{0};
        CLogger::GetInstance()->SetCaptureHook([&dropped](int, const std::string& line) {
            if (line.find("dropped, newer request") != std::string::npos)
                ++dropped;
        });
        // The order is the point of the test: zone 3 is asked first and answered last. Room 900 is
        // shown, then the reply with room 300 comes in and must be thrown away.
        hall->LoadRoomList("3", QString());
        hall->LoadRoomList("4", QString());
        QTRY_VERIFY_WITH_TIMEOUT(!holding, 30000);
        // Proves that the second call did not replace the first before it reached the server;
        // otherwise no late reply would exist.
        QCOMPARE(server.CountFor("/open/room/sites"), 2);
        // The late reply arrives and is dropped.
        QTRY_COMPARE(dropped.load(), 1);
        // The hook refers to the local counter, so it is removed before the test ends.
        CLogger::GetInstance()->SetCaptureHook(nullptr);
        QCOMPARE(CardIds(), QStringList({"900"}));
        server.SetHandler(nullptr);
    }

    void fiftyRefreshesKeepMemoryFlat()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
        MakeHall();
        QList<QByteArray> rooms;
        // The pictures are written to the hall's folder under the file names of the addresses, so
        // the cards find them there and need no answer from port 1.
        for (int i = 0; i < 40; ++i) {
            const QByteArray file = "m" + QByteArray::number(i) + ".png";
            hallfixture::WritePicture(TDataWork::GetSystemPath() + "/skin/roomlist/" + file, QColor(i * 5, 80, 120),
                                      200);
            rooms << hallfixture::Room(1000 + i, "room", i, "http://127.0.0.1:1/t/" + file);
        }
        server.SetJson("/open/room/sites", hallfixture::RoomList(rooms));
        hall->resize(1218, 738);
        hall->show();
        auto refresh = [this](int times) {
            for (int i = 0; i < times; ++i) {
                // After the first round the old list also has 40 cards, so the card count alone
                // would not show that a reload took place; the request count has to rise by one as
                // well.
                const int before = server.CountFor("/open/room/sites");
                AllowReload();
                QVERIFY(hall->ReloadWithGuard());
                QTRY_COMPARE(server.CountFor("/open/room/sites"), before + 1);
                QTRY_COMPARE(hall->RoomList()->count(), 40);
                hall->RoomList()->grab(); // paint the cards in view
                // Carries out pending deleteLater calls at once, so objects released in one round
                // are not counted as growth in later ones.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        };
        // What is allocated once and then kept is in place before the first reading, so the
        // difference covers the 50 measured rounds alone.
        refresh(5); // warm up caches and pools
        const qint64 start = ResidentKb();
        refresh(50);
        const qint64 end = ResidentKb();
        qInfo("resident memory over 50 refreshes of 40 cards: %lld kB -> %lld kB", start, end);
        // Every card owns exactly one live movie; nothing else holds one.
        int movies = 0;
        for (int i = 0; i < hall->RoomList()->count(); ++i)
            movies += RoomListWidget::MovieOf(hall->RoomList()->item(i)) ? 1 : 0;
        QCOMPARE(movies, 40);
        // The readings are in kB, so the limit is 16 MB, or about 327 kB for each of the 50
        // refreshes. The slack allows for the allocator, which need not hand freed memory back to
        // the system.
        QVERIFY2(end - start < 16 * 1024, "memory grows with refreshes");
    }

    void thumbnailsShowAsTheyArrive()
    {
        // A first start: the picture folder is empty when the list is built.
        const QString folder = TDataWork::GetSystemPath() + "/skin/roomlist";
        // Earlier tests leave pictures in this folder, and one found there would hide whether the
        // card picks up a download.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(folder));
        server.SetFile("/thumbs/late.png", hallfixture::PngBytes(Qt::green, 64), "image/png");
        server.SetJson("/open/room/sites",
                       hallfixture::RoomList({hallfixture::Room(301, "Late", 1, server.Url("/thumbs/late.png").toUtf8())}));
        // Built directly and not through MakeHall, because the very first list must already name
        // the picture that is still to be fetched.
        hall.reset(new UIMainHall);
        hall->resize(1218, 738);
        hall->show();
        QVERIFY(QTest::qWaitForWindowExposed(hall.get()));
        QTRY_COMPARE(CardIds(), QStringList({"301"}));
        // The file on disk shows that the download is finished; the card's own movie is checked
        // separately after it.
        QTRY_VERIFY(QFile::exists(folder + "/late.png"));
        // No refresh and nothing that asks for a repaint: the card takes the
        // picture on its own and, being in view, starts it (a still picture
        // stops on its one frame).
        RoomListWidget* list = hall->RoomList();
        QTRY_VERIFY(!RoomListWidget::MovieOf(list->item(0))->currentPixmap().isNull());
        const QRect card = list->visualItemRect(list->item(0));
        const QImage shown = list->viewport()->grab(card).toImage();
        // Half the card's width is used both across and down, which samples the middle of a square
        // at the top of the card and not the middle of the whole card.
        QCOMPARE(shown.pixelColor(card.width() / 2, card.width() / 2), QColor(Qt::green));
    }

    void refreshGuard()
    {
        MakeHall();
        // Two seconds is refused here and four is accepted further down, so the limit lies between
        // them. The direct call, the refresh button and the caption must all respect it.
        hall->SetLastReloadTime(QDateTime::currentDateTime().addSecs(-2));
        QVERIFY(!hall->ReloadWithGuard());
        hall->RefreshButton()->click();
        hall->NaviCaption()->click();
        // A request would go out only once events are processed, so a count of zero means
        // something only after some time has passed.
        QTest::qWait(200);
        QCOMPARE(server.CountFor("/open/room/sites"), 0);
        hall->SetLastReloadTime(QDateTime::currentDateTime().addSecs(-4));
        hall->RefreshButton()->click();
        QTRY_COMPARE(server.CountFor("/open/room/sites"), 1);
        // The reload took the time: a second click right after is refused.
        hall->RefreshButton()->click();
        QTest::qWait(200);
        QCOMPARE(server.CountFor("/open/room/sites"), 1);
    }

    void timerReloadsOnlyOnTheHallPage()
    {
        MakeHall();
        // At 30 ms the timer fires about ten times during the 300 ms wait.
        hall->RefreshTimer()->setInterval(30);
        hall->ShowPage(1); // the room header is shown
        // With the guard out of the way, only the page shown can explain why no request goes out.
        AllowReload();
        QTest::qWait(300);
        QCOMPARE(server.CountFor("/open/room/sites"), 0);
        hall->ShowPage(0);
        // The count stays at one although the timer goes on ticking: the first reload renews the
        // last reload time, and the guard refuses the ticks that follow.
        QTRY_COMPARE(server.CountFor("/open/room/sites"), 1);
        hall->RefreshTimer()->stop();
    }

    void searchKeepsTheZone()
    {
        MakeHall();
        server.SetJson("/open/room/sites", hallfixture::RoomList({hallfixture::Room(77, "Found", 1, "")}));
        // The signal is emitted directly, in place of typing and clicking. The space and the
        // ampersand must be escaped, to %20 and %26; a bare ampersand would end the keyword at "a
        // b".
        emit hall->SearchEdit()->rightButtonClicked(QString("a b&c"));
        QTRY_COMPARE(CardIds(), QStringList({"77"}));
        QCOMPARE(server.LastFor("/open/room/sites").target, QByteArray("/open/room/sites?keyword=a%20b%26c"));
        QCOMPARE(hall->CurrentZoneId(), QString("2"));
        // A refresh after a search goes back to the rooms of the zone and does not repeat the
        // keyword. The two requests counted are the search and this refresh.
        AllowReload();
        hall->ReloadWithGuard();
        QTRY_COMPARE(server.CountFor("/open/room/sites"), 2);
        QCOMPARE(server.LastFor("/open/room/sites").target, QByteArray("/open/room/sites?category_id=2"));
    }

    // Whatever zone was picked, a search shows its cards in place of a zone picture.
    void searchShowsItsCards_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("picture");
        QTest::newRow("rooms zone") << "Music>>Rock" << "3" << "rooms" << "";
        QTest::newRow("image zone") << "Poster" << "30" << "image" << "/zone.png";
    }
    void searchShowsItsCards()
    {
        QFETCH(QString, path);
        QFETCH(QString, zone);
        QFETCH(QString, type);
        QFETCH(QString, picture);
        MakeHall();
        server.SetFile("/zone.png", hallfixture::PngBytes(Qt::red), "image/png");
        // The row holds only a path, which becomes a full address here. An empty one must stay
        // empty, as the server's bare address would count as a picture.
        hall->OnZoneSelected(path, zone, type, picture.isEmpty() ? picture : server.Url(picture));
        // The search must have a picture to replace, so the test waits until it is really shown.
        if (!picture.isEmpty())
            QTRY_VERIFY(!hall->ZonePicture()->pixmap(Qt::ReturnByValue).isNull());
        server.SetJson("/open/room/sites", hallfixture::RoomList({hallfixture::Room(77, "Found", 1, "")}));
        emit hall->SearchEdit()->rightButtonClicked(QString("found"));
        QTRY_COMPARE(CardIds(), QStringList({"77"}));
        QVERIFY(!hall->RoomList()->isHidden());
        QVERIFY(hall->ZonePicture()->isHidden());
        // The keyword changes the cards but not the picked zone, for a zone of rooms and an image
        // zone alike.
        QCOMPARE(hall->CurrentZoneId(), zone);
    }

    void zoneSelection()
    {
        MakeHall();
        // Favourites: a form POST with the user's fields; cards from "room".
        hall->OnZoneSelected("Favourites", "1", "rooms", "");
        // Room 555 comes from the favourites answer, so its card shows that the right reply was
        // read.
        QTRY_COMPARE(CardIds(), QStringList({"555"}));
        const WebRequest favourites = server.LastFor("/open/room/favoriteList");
        QCOMPARE(favourites.method, QByteArray("POST"));
        QVERIFY(favourites.body.contains("uuid=uuid-4242"));
        QVERIFY(favourites.body.contains("password=sentinel-pw"));
        QCOMPARE(hall->NaviCaption()->text(), GetText("lobby_navi_current") + "Favourites");

        // A zone of rooms shows the list again and asks for its rooms.
        hall->OnZoneSelected("Music>>Rock", "3", "rooms", "");
        // The favourites went to another address, so this is the first request for the room list
        // since the hall was built.
        QTRY_COMPARE(server.CountFor("/open/room/sites"), 1);
        QCOMPARE(server.LastFor("/open/room/sites").target, QByteArray("/open/room/sites?category_id=3"));
        QVERIFY(!hall->RoomList()->isHidden());

        // An image zone with a short address only changes the caption and the zone.
        hall->OnZoneSelected("Poster", "30", "image", "http:");
        QCOMPARE(hall->CurrentZoneId(), QString("30"));
        QVERIFY(!hall->RoomList()->isHidden());
        QVERIFY(hall->ZonePicture()->isHidden());
        // With a picture address: the picture replaces the list; a failure says so.
        hall->OnZoneSelected("Poster", "30", "image", server.Url("/missing.png"));
        QVERIFY(hall->RoomList()->isHidden());
        QVERIFY(!hall->ZonePicture()->isHidden());
        QTRY_COMPARE(hall->ZonePicture()->text(), QString("加载失败"));
        // Another zone type reloads nothing on refresh.
        AllowReload();
        // True says only that the guard let the call through, not that a request was sent: the
        // current zone is an image zone and has no rooms to load.
        QVERIFY(hall->ReloadWithGuard());
        QTest::qWait(200);
        // Still the single request made for zone 3.
        QCOMPARE(server.CountFor("/open/room/sites"), 1);
    }

    // Colour at the middle of the zone picture; invalid when none is shown.
    QColor ZonePictureColour() const
    {
        // A label that shows text has no pixmap, so the failure message leads to the invalid
        // colour.
        const QPixmap shown = hall->ZonePicture()->pixmap(Qt::ReturnByValue);
        if (shown.isNull())
            return QColor();
        const QImage image = shown.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    void zonePictureOnlyFromTheWeb()
    {
        MakeHall();
        server.SetFile("/zone.png", hallfixture::PngBytes(Qt::red), "image/png");
        // A local file is never read, whatever the server names.
        const QString local = home.path() + "/local.png";
        // The file exists and is a valid picture. Reading it would turn the label blue, so the
        // failure text can only mean that the address was not followed.
        hallfixture::WritePicture(local, Qt::blue);
        hall->OnZoneSelected("Poster", "30", "image", QUrl::fromLocalFile(local).toString());
        QTRY_COMPARE(hall->ZonePicture()->text(), QString("加载失败"));
        QVERIFY(!ZonePictureColour().isValid());
        // "//host/path" is fetched over http.
        const QString relative = server.Url("/zone.png").mid(QStringLiteral("http:").size());
        QVERIFY(relative.startsWith("//127.0.0.1:"));
        hall->OnZoneSelected("Poster", "30", "image", relative);
        QTRY_COMPARE(ZonePictureColour(), QColor(Qt::red));
        // The earlier local address caused no fetch from the server; this one caused exactly one.
        QCOMPARE(server.CountFor("/zone.png"), 1);
    }

    // An endless answer for a zone picture ends at a picture's size bound
    // while it reads, and is said as a failed picture.
    void endlessZonePictureEndsAtItsBound()
    {
        MakeHall();
        LogCapture log;
        // Built from the limit itself, so a changed bound changes the expected log text with it.
        const std::string refused = "larger than " + std::to_string(AnswerLimit::kPicture) + " bytes";
        // The first function starts the fetch at the address it is given, the second tells when it
        // is over. It asks for both the log line and the message, since a fetch that failed for
        // another reason would show the same message.
        const EndlessFetch run = FetchEndless(
            [this](const QString& url) { hall->OnZoneSelected("Poster", "30", "image", url); },
            [&]() { return log.Has(refused) && hall->ZonePicture()->text() == QString("加载失败"); });
        std::printf("endless zone picture: %s\n", qPrintable(run.Figures()));
        // An empty text means that no fault was found; otherwise it is printed as the reason for
        // the failure.
        QVERIFY2(run.Fault(AnswerLimit::kPicture).isEmpty(), qPrintable(run.Fault(AnswerLimit::kPicture)));
        QVERIFY(!ZonePictureColour().isValid());
    }

    void zonePictureOfTheNewestPick()
    {
        MakeHall();
        // The first zone's picture is answered only when the test says so.
        QTcpServer slow;
        QVERIFY(slow.listen(QHostAddress::LocalHost));
        // The socket can be gone by the time it is used again, and the pointer then reads as null.
        QPointer<QTcpSocket> held;
        connect(&slow, &QTcpServer::newConnection, this, [&] { held = slow.nextPendingConnection(); });
        server.SetFile("/second.png", hallfixture::PngBytes(Qt::red), "image/png");
        hall->OnZoneSelected("First", "30", "image", QStringLiteral("http://127.0.0.1:%1/first.png").arg(slow.serverPort()));
        QTRY_VERIFY(held);
        // The first request must have arrived before the second pick is made; otherwise there
        // would be no older answer to come late.
        QTRY_VERIFY(held->bytesAvailable() > 0);
        hall->OnZoneSelected("Second", "31", "image", server.Url("/second.png"));
        QTRY_COMPARE(ZonePictureColour(), QColor(Qt::red));
        // The late answer of the first pick changes nothing.
        if (held && held->state() == QAbstractSocket::ConnectedState) {
            // A complete and valid reply with a blue picture. If the hall still accepted it the
            // colour would change, so red at the end means that the newest pick won. When the hall
            // has already dropped the connection, this step falls away.
            const QByteArray blue = hallfixture::PngBytes(Qt::blue);
            held->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(blue.size()) + "\r\n\r\n" + blue);
            held->flush();
            held->disconnectFromHost();
        }
        // Gives the late answer time to arrive and be handled before the colour is read again.
        QTest::qWait(300);
        QCOMPARE(ZonePictureColour(), QColor(Qt::red));
    }

    void favouriteStar()
    {
        MakeHall();
        // Shown by hand, as no room has been picked that would call for the star.
        hall->SiegeRoll()->FavoriteButton()->show();
        // The star acts on the press alone, with no release needed. The first press adds the
        // favourite and the next one removes it.
        QTest::mousePress(hall->SiegeRoll()->FavoriteButton(), Qt::LeftButton);
        QTRY_COMPARE(server.CountFor("/open/room/favorite"), 1);
        const WebRequest request = server.LastFor("/open/room/favorite");
        QVERIFY(request.body.contains("action=add"));
        QVERIFY(request.body.contains("serial="));
        QTest::mousePress(hall->SiegeRoll()->FavoriteButton(), Qt::LeftButton);
        // Waiting for the second request before reading the last one keeps the body of the first
        // from being compared.
        QTRY_COMPARE(server.CountFor("/open/room/favorite"), 2);
        QVERIFY(server.LastFor("/open/room/favorite").body.contains("action=remove"));
    }

    void failedRepliesChangeNothing()
    {
        MakeHall();
        const QStringList before = CardIds();
        const QString online = hall->OnlineLabel()->text();
        // Three kinds of bad reply: a reported error whose empty list would clear the cards if it
        // were used, text that is no JSON, and valid JSON that is an array where an object is
        // expected.
        for (const QByteArray& body : {QByteArray("{\"error\":1,\"data\":{\"list\":[]}}"), QByteArray("not json"),
                                       QByteArray("[1,2]")}) {
            server.SetJson("/open/room/sites", body);
            AllowReload();
            hall->ReloadWithGuard();
            QTRY_COMPARE(server.CountFor("/open/room/sites"), 1);
            // The count rises when the request arrives, before the hall has dealt with the answer;
            // the pause covers the rest.
            QTest::qWait(100);
            // Lets the next reply be counted from zero again.
            server.ClearRequests();
            QCOMPARE(CardIds(), before);
            QCOMPARE(hall->OnlineLabel()->text(), online);
        }
    }

    void pagesAndHeaders()
    {
        MakeHall();
        auto* page = new QWidget;
        // The hall itself is page 0, so the first page added becomes page 1.
        hall->AddRoomPage(page);
        hall->ShowPage(1);
        QCOMPARE(hall->CurrentPageIndex(), 1);
        QVERIFY(hall->HallHeader()->isHidden());
        QVERIFY(!hall->RoomHeader()->isHidden());
        // A negative index leads back to the hall page.
        hall->ShowPage(-1);
        QCOMPARE(hall->CurrentPageIndex(), 0);
        QVERIFY(!hall->HallHeader()->isHidden());
        hall->ShowPage(5); // beyond the last page: headers switch, the page stays
        QCOMPARE(hall->CurrentPageIndex(), 0);
        QVERIFY(hall->HallHeader()->isHidden());
    }

    void doublePressInTitleToggles()
    {
        // Written before the hall is built, so that its button finds them. The two colours tell
        // which of the pictures the button shows.
        const QString btn = TDataWork::GetSystemPath() + "/skin/btn/";
        hallfixture::WritePicture(btn + "max_normal.png", Qt::red);
        hallfixture::WritePicture(btn + "restore_normal.png", Qt::blue);
        MakeHall();
        UIButton* max = hall->Button("btn_max");
        QCOMPARE(max->Picture().toImage().pixelColor(1, 1), QColor(Qt::red));
        hall->show();
        QVERIFY(QTest::qWaitForWindowExposed(hall.get()));
        QVERIFY(!hall->isMaximized());
        // Only the second press has to fall in the title strip: the first lands at height 100, the
        // second at 30, and the two still count as a pair.
        QTest::mousePress(hall.get(), Qt::LeftButton, {}, QPoint(600, 100)); // below the strip
        QTest::mouseRelease(hall.get(), Qt::LeftButton, {}, QPoint(600, 100));
        QTest::mousePress(hall.get(), Qt::LeftButton, {}, QPoint(600, 30));  // quick: counts as a double press
        QTest::mouseRelease(hall.get(), Qt::LeftButton, {}, QPoint(600, 30));
        QTRY_VERIFY(hall->isMaximized());
        QCOMPARE(max->Picture().toImage().pixelColor(1, 1), QColor(Qt::blue));
        // The next quick press toggles back.
        QTest::mousePress(hall.get(), Qt::LeftButton, {}, QPoint(600, 30));
        QTRY_VERIFY(!hall->isMaximized());
        QCOMPARE(max->Picture().toImage().pixelColor(1, 1), QColor(Qt::red));
    }
};

QTEST_MAIN(TestMainHall)
#include "tst_uimainhall.moc"
