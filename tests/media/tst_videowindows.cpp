// The video windows: the tile's frame routing, tool bar and preview, the
// public panel's slots, signal connections and meters, the private window's
// close requests, the level meter's bars and the invitation's countdown.

#include "testpaths.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/dialog_videolink.h"
#include "media/engine/mediapipeline.h"
#include "media/previewvideo.h"
#include "media/soundframe.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "media/twndvideo.h"
#include "ui/uimanage.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <mutex>


namespace {

// The user who is logged in. 10004 and 10005 stand for others, so own and remote cases differ by
// id as well as by stream.
constexpr int kSelf = 10002;

// A one-coloured frame keeps its colour when it is scaled, so the tests can tell which picture is
// shown from a single pixel.
QPixmap Solid(const QColor& colour)
{
    QPixmap pixmap(32, 24);
    pixmap.fill(colour);
    return pixmap;
}

// Stored both as the own user and in the member list, so that the windows find the nickname "me"
// by id just as they do for others.
void SetSelf(int userid, const char* nickname, int role = 0)
{
    tagMemberInfo self(userid);
    self.nickname = nickname;
    self.role = role;
    TDataWork::GetInstance()->SetSelf(self);
    TDataWork::GetInstance()->UpdateMember(self);
}

// The region a widget's paints covered, and how many there were.
class PaintLog : public QObject {
public:
    // Watches from outside through an event filter, so the widget needs no subclass.
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    // In the coordinates of the watched widget. It grows with each paint until a test empties it.
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        // Returning false passes the event on; true would swallow the paint and leave the widget
        // undrawn.
        return false;
    }
};

void AddMember(int userid, const char* nickname)
{
    tagMemberInfo member(userid);
    member.nickname = nickname;
    TDataWork::GetInstance()->UpdateMember(member);
}

} // namespace

// Each test builds its own windows and feeds them either by calling their slots or by emitting the
// signals of the CAVZego singleton, which the panel and the private window connect to. No engine
// stream is needed. Users and configuration live in TDataWork and are shared by the whole run, so
// initTestCase() has to come first.
class TestVideoWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tileFrameRouting_data();
    void tileFrameRouting();
    void tileToolBarAndClick();
    void switchVideoOnlyHidesThePicture();
    void framesRepaintOnlyTheTile_data();
    void framesRepaintOnlyTheTile();
    void onePreviewPerTileShowsItsFrames();
    void previewZoomSizes();
    void meterValues_data();
    void meterValues();
    void meterBarsPainted();
    void meterScaleOfEngineSpectrum_data();
    void meterScaleOfEngineSpectrum();
    void panelTitlesFollowTheSlots();
    void panelSpectrumRouting_data();
    void panelSpectrumRouting();
    void closingOneSlotKeepsTheOthersFrames();
    void privateWindowAsksItsRoom();
    void invitationCountdown();
    void newInvitationRefusesTheOlderOne();
};

void TestVideoWindows::initTestCase()
{
    qRegisterMetaType<std::string>("std::string");
    // Set before the configuration is loaded, so that it is read from the install folder of the
    // source tree.
    qputenv("OSTRA_HOME", (TestSourceDir() + QStringLiteral("/install")).toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    QVERIFY(dfg->LoadTextConfig());
    dfg->LoadThemes();
    // The form descriptions are loaded before any test creates a window.
    QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
    SetSelf(kSelf, "me");
    // A member with a known nickname for the titles. 10005 is left out of the list on purpose in
    // no test that reads a name from it.
    AddMember(10004, "bee");
}

// A tile with an empty stream id is the own one and takes captured frames; any other takes only
// remote frames of exactly its id. The prefix row guards the comparison: "1001_7_1" is the start
// of "1001_7_10", which is another microphone.
void TestVideoWindows::tileFrameRouting_data()
{
    QTest::addColumn<QString>("tileStream");
    QTest::addColumn<bool>("captured");
    QTest::addColumn<QString>("frameStream");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own tile, captured") << "" << true << "" << true;
    QTest::newRow("own tile, remote") << "" << false << "1001_7_1" << false;
    QTest::newRow("remote tile, its stream") << "1001_7_1" << false << "1001_7_1" << true;
    QTest::newRow("remote tile, other stream") << "1001_7_1" << false << "1001_7_2" << false;
    QTest::newRow("remote tile, prefix") << "1001_7_1" << false << "1001_7_10" << false;
    QTest::newRow("remote tile, captured") << "1001_7_1" << true << "" << false;
}

void TestVideoWindows::tileFrameRouting()
{
    QFETCH(QString, tileStream);
    QFETCH(bool, captured);
    QFETCH(QString, frameStream);
    QFETCH(bool, taken);
    TWndVideo tile([](int) {}, false, nullptr);
    // The same user in every row, so only the stream id decides.
    tile.userid = 7;
    tile.streamId = tileStream.toStdString();
    QSignalSpy updates(&tile, &TWndVideo::NotifyUpdataFrameData);
    const QPixmap frame = Solid(Qt::green);
    if (captured)
        tile.onCapturedVideoFrameData(frame);
    else
        tile.onRemoteVideoFrameData(frameStream.toStdString(), frame);
    // The signal and the stored picture have to agree: a frame that is not taken must leave both
    // untouched.
    QCOMPARE(updates.count(), taken ? 1 : 0);
    QCOMPARE(!tile.current.isNull() && tile.current.toImage() == frame.toImage(), taken);
}

void TestVideoWindows::tileToolBarAndClick()
{
    // Declared before the tile because the tile's callback writes to it by reference.
    QList<int> clicks;
    TWndVideo tile([&clicks](int id) { clicks << id; }, false, nullptr);
    tile.resize(200, 150);
    tile.show();
    // Enter and leave events are sent by hand, so the test does not depend on where the real
    // pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&tile, &enter);
    QVERIFY(!tile.ToolBar()->isVisible()); // nobody shown: no tool bar
    // An empty tile has no user to report, so its click must not reach the callback.
    QTest::mouseClick(&tile, Qt::LeftButton);
    QVERIFY(clicks.isEmpty());
    tile.userid = 7;
    QApplication::sendEvent(&tile, &enter);
    QVERIFY(tile.ToolBar()->isVisible());
    // The bar takes the full width of the tile and the top 20 pixels.
    QCOMPARE(tile.ToolBar()->geometry(), QRect(0, 0, 200, 20));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    QVERIFY(!tile.ToolBar()->isVisible());
    // y 100 is well below the bar, so the click lands on the picture.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 100)); // on the canvas
    QCOMPARE(clicks, QList<int>{7});
    QCOMPARE(tile.ToolBar()->findChildren<QPushButton*>().size(), 3);
    QVERIFY(!tile.AudioButton()->icon().isNull()); // cut from the shipped sprite
    // The second argument adds the close button, the fourth one on the bar.
    TWndVideo closable([](int) {}, true, nullptr);
    QCOMPARE(closable.ToolBar()->findChildren<QPushButton*>().size(), 4);
    QSignalSpy closes(&closable, &TWndVideo::NotifyCloseWnd);
    closable.CloseButton()->click();
    QCOMPARE(closes.count(), 1);
}

void TestVideoWindows::switchVideoOnlyHidesThePicture()
{
    TWndVideo tile([](int) {}, false, nullptr);
    tile.resize(64, 48);
    tile.placeholder = Solid(Qt::blue);
    tile.userid = 7;
    tile.videoHidden = false;
    tile.streamId = "1001_7_1";
    tile.show();
    tile.onRemoteVideoFrameData("1001_7_1", Solid(Qt::green));
    // In a tile of 64 by 48 this point is near the middle and below the 20 pixels of the tool bar,
    // so it shows the picture and nothing else.
    QCOMPARE(tile.grab().toImage().pixelColor(32, 30), QColor(Qt::green));
    // The button flips videoHidden and the canvas with it. The stream id is left alone, which is
    // why later frames still find the tile.
    tile.VideoButton()->click();
    QVERIFY(tile.videoHidden);
    QVERIFY(!tile.Canvas()->isVisible());
    QVERIFY(tile.grab().toImage().pixelColor(32, 30) != QColor(Qt::green));
    tile.VideoButton()->click();
    QVERIFY(tile.Canvas()->isVisible());
    // The old green frame must not come back when the picture is switched on again, since it would
    // be out of date.
    QCOMPARE(tile.grab().toImage().pixelColor(32, 30), QColor(Qt::blue)); // the placeholder until the next frame
    tile.onRemoteVideoFrameData("1001_7_1", Solid(Qt::green));
    QCOMPARE(tile.grab().toImage().pixelColor(32, 30), QColor(Qt::green)); // the stream went on
}

// Four ways for a tile to stop covering its area. In each of them the window behind has to be
// painted there again, or stale pixels would stay.
void TestVideoWindows::framesRepaintOnlyTheTile_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("the picture switched off") << "switch";
    QTest::newRow("the window hides it") << "hidden";
    QTest::newRow("nobody shown") << "reset";
    QTest::newRow("a frame with holes") << "translucent";
}

// A frame repaints the tile, not the window behind it; once the tile no
// longer covers itself with a picture, the window shows through again.
void TestVideoWindows::framesRepaintOnlyTheTile()
{
    QFETCH(QString, then);
    QWidget window;
    window.resize(200, 150);
    // Owned by the window, which deletes it.
    auto* tile = new TWndVideo([](int) {}, false, &window);
    tile->setGeometry(20, 10, 64, 48);
    tile->userid = 7;
    tile->videoHidden = false;
    tile->streamId = "1001_7_1";
    window.show();
    // Without this wait, the paints of the window's first showing could mix with those counted
    // below.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintLog behind(&window), tileLog(tile);
    tile->onRemoteVideoFrameData("1001_7_1", Solid(Qt::green));
    // The first frame may still repaint the window, because the tile only now becomes covered. It
    // is waited for and then dropped from the record, so the check applies to the second frame.
    QTRY_VERIFY(tileLog.paints > 0);
    behind.painted = QRegion();
    const int paints = tileLog.paints;
    tile->onRemoteVideoFrameData("1001_7_1", Solid(Qt::red));
    QTRY_VERIFY(tileLog.paints > paints);
    // The tile is a direct child, so its geometry is in the same coordinates as the window's
    // recorded paints.
    QVERIFY(!behind.painted.intersects(tile->geometry()));

    if (then == "switch") {
        tile->VideoButton()->click();
    } else if (then == "hidden") {
        // Sets the field directly, the way an owning window would, so the repaint has to notice
        // the change by itself.
        tile->videoHidden = true;
        tile->update();
    } else if (then == "reset") {
        tile->Reset();
    } else {
        QPixmap holes(32, 24);
        holes.fill(Qt::transparent);
        // A transparent frame is a picture too, but it does not cover the tile, so the window must
        // be drawn beneath it.
        tile->onRemoteVideoFrameData("1001_7_1", holes);
    }
    // Repaints are delivered by the event loop, so the test waits for them instead of checking at
    // once.
    QTRY_VERIFY(behind.painted.contains(tile->geometry()));
}

void TestVideoWindows::onePreviewPerTileShowsItsFrames()
{
    TWndVideo tile([](int) {}, false, nullptr);
    tile.userid = 7;
    tile.videoHidden = false;
    tile.streamId = "1001_7_1";
    tile.show();
    tile.PreviewButton()->click();
    PreviewVideo* preview = tile.Preview();
    QVERIFY(preview && preview->isVisible());
    QVERIFY(preview->windowFlags() & Qt::WindowStaysOnTopHint);
    // While the preview is open it shows the frames and the tile's own canvas is hidden.
    QVERIFY(!tile.Canvas()->isVisible());
    tile.PreviewButton()->click(); // raised again, not a second window
    QCOMPARE(tile.findChildren<PreviewVideo*>().size(), 1);
    tile.onRemoteVideoFrameData("1001_7_1", Solid(Qt::red));
    QCOMPARE(preview->Image().toImage().pixelColor(1, 1), QColor(Qt::red));
    // Buttons are told apart by name, so the test can pass a null button.
    preview->OnButtonClicked(nullptr, QStringLiteral("btn_close"));
    QVERIFY(!preview->isVisible());
    QVERIFY(tile.Canvas()->isVisible());
    // The canvas was hidden for the preview without touching the user's own switch; otherwise
    // closing it would leave the picture off.
    QVERIFY(!tile.videoHidden);
    tile.PreviewButton()->click();
    // The closed preview was hidden and is shown again, so opening it repeatedly does not pile up
    // windows.
    QCOMPARE(tile.findChildren<PreviewVideo*>().size(), 1);
    QVERIFY(preview->isVisible());
}

void TestVideoWindows::previewZoomSizes()
{
    PreviewVideo preview(Solid(Qt::red), nullptr);
    QCOMPARE(preview.size(), QSize(320, 260));
    // Already at the smallest size, so zooming out changes nothing.
    preview.OnButtonClicked(nullptr, QStringLiteral("btn_zoomout"));
    QCOMPARE(preview.size(), QSize(320, 260));
    // Each step adds 80 to the width and 60 to the height: 320 by 260 becomes 400 by 320, and
    // after four steps 640 by 500. The last entry repeats it because the size stops there.
    const QSize sizes[] = {{400, 320}, {480, 380}, {560, 440}, {640, 500}, {640, 500}};
    for (const QSize& size : sizes) {
        preview.OnButtonClicked(nullptr, QStringLiteral("btn_zoomin"));
        QCOMPARE(preview.size(), size);
    }
    QSignalSpy closed(&preview, &PreviewVideo::NotifPreviewVideoClose);
    preview.OnButtonClicked(nullptr, QStringLiteral("btn_close"));
    QCOMPARE(closed.count(), 1);
}

// The meter uses every other value, starting with the first: {1, 9, 2, 9, ...} gives 1, 2, 3, 4.
// In these rows values up to 10 come through unchanged and 1000 becomes 30, while negative values
// and NaN become 0, so no bad number reaches the painting.
void TestVideoWindows::meterValues_data()
{
    QTest::addColumn<QList<float>>("spectrum");
    QTest::addColumn<QList<float>>("bars");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("every other of 8") << QList<float>{1, 9, 2, 9, 3, 9, 4, 9} << QList<float>{1, 2, 3, 4};
    QTest::newRow("1000, 10, 0.5") << QList<float>{1000, 0, 10, 0, 0.5f} << QList<float>{30, 10, 0.5f};
    QTest::newRow("negative and NaN") << QList<float>{-3, 0, nan, 0, -1e9f} << QList<float>{0, 0, 0};
    QTest::newRow("empty") << QList<float>{} << QList<float>{};
}

void TestVideoWindows::meterValues()
{
    QFETCH(QList<float>, spectrum);
    QFETCH(QList<float>, bars);
    SoundFrame meter(nullptr, QString());
    // An earlier spectrum with two bars; the empty row would still show them if the new one did
    // not replace it.
    meter.SetSpectrum({5, 5, 5, 5}); // replaced, not added to
    meter.SetSpectrum(spectrum);
    const QList<float>& data = meter.Chart()->Data();
    QCOMPARE(data.size(), bars.size());
    for (int i = 0; i < bars.size(); ++i)
        QVERIFY2(std::fabs(data.at(i) - bars.at(i)) < 1e-4f, qPrintable(QString::number(data.at(i))));
}

void TestVideoWindows::meterBarsPainted()
{
    BarChart chart;
    chart.resize(40, 20);
    // Four values over 40 pixels make slots 10 wide. The height is 20, so 50 percent is a bar of
    // 10 pixels, from y 10 down.
    chart.SetData({50, 0, 100, 200});
    const QImage image = chart.grab().toImage();
    const QColor green(0, 185, 0);
    // Slot 10 wide: a bar from x+1.25 to x+8.75, growing from the bottom.
    QCOMPARE(image.pixelColor(5, 15), green);      // 50: the lower half
    QVERIFY(image.pixelColor(5, 5) != green);
    QVERIFY(image.pixelColor(15, 19) != green);    // 0: nothing
    QCOMPARE(image.pixelColor(25, 1), green);      // 100: the whole height
    QVERIFY(image.pixelColor(20, 10) != green);    // the gap between bars
    QCOMPARE(image.pixelColor(35, 0), green);      // 200: cut at the top
    // Empty data has to clear the bars instead of leaving the last ones standing.
    chart.SetData({});
    QVERIFY(chart.grab().toImage().pixelColor(5, 15) != green);
}

// Volume is an amplitude factor: 0.4 is about -8 dB, so its band lies near -25 dB, and 0.01 is -40
// dB, so near -57. The bounds are wide because the exact band level depends on the analyser.
void TestVideoWindows::meterScaleOfEngineSpectrum_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<float>("least");  // the tallest bar, in percent of the meter
    QTest::addColumn<float>("most");
    // A sine's band sits some 17 dB below full scale (the analyser's window).
    QTest::newRow("the engine's test tone") << 0.4 << 45.0f << 70.0f;
    QTest::newRow("full scale") << 1.0 << 55.0f << 80.0f;
    QTest::newRow("quiet, -40 dB") << 0.01 << 18.0f << 35.0f;
    QTest::newRow("silence") << 0.0 << 0.0f << 0.0f;
}

// The spectrum the engine's analyser reports for a tone, fed to the meter:
// the meter's bars span its height the way its formula expects.
void TestVideoWindows::meterScaleOfEngineSpectrum()
{
    QFETCH(double, volume);
    QFETCH(float, least);
    QFETCH(float, most);
    // The callback can run on a thread of the pipeline while the test reads the bands, so both
    // sides take this lock.
    std::mutex mutex;
    std::vector<float> bands;
    MediaPipeline::Callbacks cb;
    // Captures the mutex and the bands by reference. They are declared before the pipeline and so
    // outlive it.
    cb.spectrum = [&](const std::vector<float>& b) {
        std::lock_guard<std::mutex> lock(mutex);
        bands = b;
    };
    // A finite tone: 100 buffers at the source's default of 1024 samples are about 2.1 seconds at
    // 48 kHz. With sync=false the sink does not wait for the clock, so it passes faster than that.
    const std::string description = "audiotestsrc wave=sine freq=880 num-buffers=100 volume="
                                    + QByteArray::number(volume).toStdString()
                                    + " ! audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! "
                                    + SpectrumElement() + " ! fakesink sync=false";
    std::unique_ptr<MediaPipeline> pipe = MediaPipeline::Create(description, cb);
    QVERIFY(pipe);
    QVERIFY(pipe->Play());
    // The lambda is called anew at each try and holds the lock only for that moment, so the
    // callback can get in between.
    QTRY_VERIFY([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !bands.empty();
    }());
    // The pipeline is taken down before the bands are read without the lock; from here on nothing
    // writes to them.
    pipe.reset();
    QCOMPARE(int(bands.size()), kSpectrumBands);
    SoundFrame meter(nullptr, QString());
    meter.SetSpectrum(QList<float>(bands.begin(), bands.end()));
    // Only the tallest bar is compared, so the test need not know which band holds 880 Hz.
    float tallest = 0;
    for (float v : meter.Chart()->Data())
        tallest = std::max(tallest, v);
    QVERIFY2(tallest >= least && tallest <= most, qPrintable(QString::number(tallest)));
}

void TestVideoWindows::panelTitlesFollowTheSlots()
{
    QWidget room;
    auto* panel = new TPublicVideo(&room);
    panel->resize(262, 220);
    room.show();
    // Slots are 0 and 1. Other numbers are ignored, and user id 0 means an empty slot.
    panel->OpenSlot(10004, 2); // no such slot
    QCOMPARE(panel->SlotUserId(0), 0);
    panel->SetSlotStreamId("x", 3);
    QVERIFY(panel->SlotStreamId(0).empty());
    panel->OpenSlot(10004, 0);
    QVERIFY(panel->TitleBar(0)->isVisible());
    QCOMPARE(panel->NameLabel(0)->text(), QStringLiteral("bee"));
    // Nicknames are chosen by users, so they are shown as plain text and markup in them has no
    // effect.
    QCOMPARE(panel->NameLabel(0)->textFormat(), Qt::PlainText);
    // One open slot gets the whole 262 pixels; two get 131 each, and closing one gives the width
    // back.
    QCOMPARE(panel->TitleBar(0)->maximumWidth(), 262);
    panel->OpenSlot(kSelf, 1);
    QVERIFY(panel->TitleBar(1)->isVisible());
    QCOMPARE(panel->TitleBar(0)->maximumWidth(), 131);
    QCOMPARE(panel->TitleBar(1)->maximumWidth(), 131);
    // The link user is the one in slot 1, and 0 when that slot is empty.
    QCOMPARE(panel->GetLinkUserId(), kSelf);
    panel->CloseSlot(1);
    QVERIFY(!panel->TitleBar(1)->isVisible());
    QCOMPARE(panel->TitleBar(0)->maximumWidth(), 262);
    QCOMPARE(panel->GetLinkUserId(), 0);
    // Closing the microphone empties its partner too.
    panel->OpenSlot(kSelf, 1);
    panel->CloseSlot(0);
    QCOMPARE(panel->SlotUserId(0), 0);
    QCOMPARE(panel->GetLinkUserId(), 0);
    QVERIFY(!panel->Tile(1)->isVisible());
    QVERIFY(!panel->TitleBar(0)->isVisible());
    // With both slots empty the panel must not listen to the bridge any more.
    QCOMPARE(panel->MediaConnectionCount(), 0);
}

// An empty spectrumStream stands for the captured sound, which belongs to the slot of the own
// user, whichever that is. Remote sound goes by stream id. With -1 no slot matches and both meters
// must stay empty.
void TestVideoWindows::panelSpectrumRouting_data()
{
    QTest::addColumn<int>("user0");
    QTest::addColumn<QString>("stream0");
    QTest::addColumn<int>("user1");
    QTest::addColumn<QString>("stream1");
    QTest::addColumn<QString>("spectrumStream"); // "" for the captured one
    QTest::addColumn<int>("meter");              // -1: none
    QTest::newRow("own in slot 0") << kSelf << "" << 0 << "" << "" << 0;
    QTest::newRow("own in slot 1") << 10004 << "1001_10004_1" << kSelf << "" << "" << 1;
    QTest::newRow("own nowhere") << 10004 << "1001_10004_1" << 0 << "" << "" << -1;
    QTest::newRow("remote slot 0") << 10004 << "1001_10004_1" << kSelf << "" << "1001_10004_1" << 0;
    QTest::newRow("remote slot 1") << kSelf << "" << 10004 << "1001_10004_4" << "1001_10004_4" << 1;
    QTest::newRow("remote unknown") << 10004 << "1001_10004_1" << 0 << "" << "1001_9_1" << -1;
}

void TestVideoWindows::panelSpectrumRouting()
{
    QFETCH(int, user0);
    QFETCH(QString, stream0);
    QFETCH(int, user1);
    QFETCH(QString, stream1);
    QFETCH(QString, spectrumStream);
    QFETCH(int, meter);
    QWidget room;
    auto* panel = new TPublicVideo(&room);
    panel->OpenSlot(user0, 0);
    panel->SetSlotStreamId(stream0.toStdString(), 0);
    // User 0 means that slot 1 stays closed.
    if (user1) {
        panel->OpenSlot(user1, 1);
        panel->SetSlotStreamId(stream1.toStdString(), 1);
    }
    // The signals are emitted on the singleton the panel is connected to, so the connections are
    // tested along with the routing.
    CAVZego* media = CAVZego::GetInstance();
    if (spectrumStream.isEmpty())
        emit media->NotifyCapturedAudioSpectrum({40, 0, 40});
    else
        emit media->NotifyRemoteAudioSpectrum(spectrumStream.toStdString(), {40, 0, 40});
    // Of {40, 0, 40} the meter keeps the first and the third value, hence 2 bars in the matching
    // slot and 0 in the other.
    for (int slot = 0; slot < 2; ++slot)
        QCOMPARE(panel->Meter(slot)->Chart()->Data().size(), slot == meter ? 2 : 0);
}

// Two panels' worth of remote slots: closing one must not cut the frames of
// the other, and each signal is connected once per need.
void TestVideoWindows::closingOneSlotKeepsTheOthersFrames()
{
    QWidget room;
    auto* panel = new TPublicVideo(&room);
    panel->OpenSlot(10004, 0);
    panel->SetSlotStreamId("1001_10004_1", 0);
    panel->OpenSlot(10005, 1);
    panel->SetSlotStreamId("1001_10005_4", 1);
    panel->SetSlotStreamId("1001_10005_4", 1); // again: still one connection
    // The spectrum connection is shared by both remote slots. A second one would deliver every
    // spectrum twice.
    QCOMPARE(panel->MediaConnectionCount(), 3); // two tiles' frames, one spectrum
    panel->CloseSlot(1);
    // The connection of tile 1 is gone; that of tile 0 and the shared spectrum remain, since slot
    // 0 still needs them.
    QCOMPARE(panel->MediaConnectionCount(), 2);
    CAVZego* media = CAVZego::GetInstance();
    emit media->NotifyRemoteVideoFrameData("1001_10004_1", Solid(Qt::yellow));
    QCOMPARE(panel->Tile(0)->current.toImage().pixelColor(1, 1), QColor(Qt::yellow));
    emit media->NotifyRemoteAudioSpectrum("1001_10004_1", {30});
    QCOMPARE(panel->Meter(0)->Chart()->Data().size(), 1);
}

void TestVideoWindows::privateWindowAsksItsRoom()
{
    int ownCloses = 0;
    QList<int> userCloses, targets;
    // The window reaches its room only through these callbacks, so the test can record what it
    // asks for.
    TPrivateVideo::RoomCalls calls;
    calls.closeOwnVideo = [&] { ++ownCloses; };
    calls.closeUserVideo = [&](int id) { userCloses << id; };
    calls.chatTarget = [&](int id) { targets << id; };
    // Held by pointer so that the room can be destroyed while a window is still open.
    auto room = std::make_unique<QObject>();
    // A guarded pointer, which turns null when the window deletes itself.
    QPointer<TPrivateVideo> own = new TPrivateVideo(nullptr);
    own->SetRoom(room.get(), calls);
    own->SetUserId(kSelf);
    // An empty id makes this the own window, so it follows the captured sound.
    own->SetStreamId("");
    QCOMPARE(own->NameLabel()->text(), QStringLiteral("me(%1)").arg(kSelf));
    emit CAVZego::GetInstance()->NotifyCapturedAudioSpectrum({50});
    QCOMPARE(own->Meter()->Chart()->Data().size(), 1);
    // The button asks the room to close the video instead of closing the window itself; own and
    // other users go to different callbacks.
    own->Tile()->CloseButton()->click();
    QCOMPARE(ownCloses, 1);
    QPointer<TPrivateVideo> other = new TPrivateVideo(nullptr);
    other->SetRoom(room.get(), calls);
    other->SetUserId(10004);
    other->SetStreamId("1001_10004_11");
    emit CAVZego::GetInstance()->NotifyCapturedAudioSpectrum({50});
    // A window for a remote stream must not show the level of the own microphone.
    QCOMPARE(other->Meter()->Chart()->Data().size(), 0);
    emit CAVZego::GetInstance()->NotifyRemoteAudioSpectrum("1001_10004_11", {50});
    QCOMPARE(other->Meter()->Chart()->Data().size(), 1);
    other->Tile()->CloseButton()->click();
    QCOMPARE(userCloses, QList<int>{10004});
    other->show();
    QTest::mouseClick(other->Tile(), Qt::LeftButton);
    QCOMPARE(targets, QList<int>{10004});
    // The room is gone: the window asks nothing of it.
    room.reset();
    // The callbacks are tied to the life of the room object. Calling them now could reach into a
    // room that is gone, so the click must add nothing.
    other->Tile()->CloseButton()->click();
    QCOMPARE(userCloses.size(), 1);
    other->CloseVideo();
    // The deletion goes through the event loop, so it is waited for.
    QTRY_VERIFY(!other); // deleted when closed
    // This one has no parent and was not closed, so the test frees it.
    delete own.data();
}

void TestVideoWindows::invitationCountdown()
{
    QList<QList<int>> answers;
    QWidget room;
    // The answer carries 1 for agreed or 0 for refused, then the requester and the index of the
    // invitation.
    Dialog_VideoLink dialog(&room, [&](int agree, int requester, int index) { answers << QList<int>{agree, requester, index}; });
    dialog.ShowInvite(1, 10004, QStringLiteral("bee<b>"));
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.CountdownRunning());
    auto* tip = dialog.findChild<QLabel*>(QStringLiteral("label_tip"));
    QVERIFY(tip);
    QVERIFY(tip->text().isEmpty());
    // Ticks are called by hand in place of waiting for seconds. The text appears with the first
    // one, which leaves 29 of the 30.
    dialog.Tick();
    QCOMPARE(tip->text(), QString::fromUtf8("来自【bee<b>(10004)】的连麦请求,是否同意?，29秒后自动拒绝"));
    QCOMPARE(tip->textFormat(), Qt::PlainText);
    // Closed without an answer: the countdown still refuses, once, at 30.
    dialog.OnButtonClicked(nullptr, QStringLiteral("btn_close"));
    QVERIFY(!dialog.isVisible());
    // One tick is done; these are the 2nd to the 29th, and still no answer may come. The next is
    // the 30th and refuses.
    for (int i = 2; i < 30; ++i)
        dialog.Tick();
    QVERIFY(answers.isEmpty());
    dialog.Tick();
    QCOMPARE(answers, (QList<QList<int>>{{0, 10004, 1}}));
    QVERIFY(!dialog.CountdownRunning());
    // After the refusal the countdown is over, so an extra tick must not send a second answer.
    dialog.Tick();
    QCOMPARE(answers.size(), 1);
    // A video request, agreed.
    dialog.ShowInvite(12, 10005, QStringLiteral("cee"));
    dialog.Tick();
    QVERIFY(tip->text().startsWith(QString::fromUtf8("【cee(10005)】请求打开您的视频")));
    // An answer by button stops the countdown too; otherwise the requester would get a refusal
    // after the consent.
    dialog.OnButtonClicked(nullptr, QStringLiteral("btn_agree"));
    QCOMPARE(answers.last(), (QList<int>{1, 10005, 12}));
    QVERIFY(!dialog.CountdownRunning());
    QVERIFY(!dialog.isVisible());
}

void TestVideoWindows::newInvitationRefusesTheOlderOne()
{
    QList<QList<int>> answers;
    QWidget room;
    Dialog_VideoLink dialog(&room, [&](int agree, int requester, int index) { answers << QList<int>{agree, requester, index}; });
    dialog.ShowInvite(2, 10004, QStringLiteral("bee"));
    // The dialog holds one invitation, so the older one is refused before its requester is
    // overwritten, and its own index 2 goes into the answer.
    dialog.ShowInvite(3, 10005, QStringLiteral("cee"));
    QCOMPARE(answers, (QList<QList<int>>{{0, 10004, 2}}));
    QCOMPARE(dialog.Requester(), 10005);
    // An invitation of a kind without countdown stops the running one.
    dialog.ShowInvite(11, 10006, QStringLiteral("dee"));
    QVERIFY(!dialog.CountdownRunning());
    // The invitation with index 3 has been refused as well, so no requester is left without an
    // answer.
    QCOMPARE(answers.size(), 2);
    dialog.OnButtonClicked(nullptr, QStringLiteral("btn_reject"));
    QCOMPARE(answers.last(), (QList<int>{0, 10006, 11}));
    QCOMPARE(answers.size(), 3);
}

// A full application with a GUI, which the widgets, pixmaps and grabs here need.
QTEST_MAIN(TestVideoWindows)
#include "tst_videowindows.moc"
