// The camera page's test preview against the scripted fake engine: the
// bridge's captured frames fill the preview area while the test runs, the
// newest one shown; hiding the dialog ends the test, and later frames (a
// publish keeping the camera on) no longer reach the page.

#include "connection/zegotoken.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/fakezegoengine.h"
#include "settingsfixture.h"
#include "shell/devicepages.h"
#include "shell/dialog_setting.h"
#include "tools/testchatserver/responses.h"

#include <QPushButton>
#include <QtTest>

#include <cstring>

namespace {

constexpr uint32_t kApp = 1234;

void StoreToken()
{
    const std::string token = "v1.1234." + std::to_string(settingsfixture::kUserId) +
                              ".9999999999.0123456789abcdef0123456789abcdef";
    const auto payload = testresp::ZegoToken(settingsfixture::kUserId, kApp, 3600, token,
                                             "rtmp://127.0.0.1:1935/live/", "rtmp://127.0.0.1:1935/live/");
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

QImage Filled(const QColor& colour)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour at the centre of what the preview shows.
QColor Centre(const QPixmap& shown)
{
    const QImage image = shown.toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestCameraPreview : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    FakeZegoEngine fake;

private slots:
    void initTestCase()
    {
        QVERIFY(settingsfixture::Prepare(home));
        StoreToken();
        CAVZego::GetInstance()->SetEngineApi(&fake);
        SettingsDevices::SetLister({}); // the bridge's (the fake's) cameras
    }

    void framesFillThePreviewUntilHidden()
    {
        dialog_setting dialog(nullptr);
        dialog.show();
        panel_update_video* page = dialog.VideoPage();
        page->findChild<QPushButton*>("btn_preview")->click();
        QVERIFY(CAVZego::GetInstance()->CameraTestActive());
        QCOMPARE(fake.Count("StartPreview 1"), 1);
        fake.Frame("", Filled(Qt::red));
        QCOMPARE(Centre(page->PreviewPicture()), QColor(Qt::red));
        // A played stream's frame is not the camera's.
        fake.Frame("1001_10002_main", Filled(Qt::green));
        QCOMPARE(Centre(page->PreviewPicture()), QColor(Qt::red));
        fake.Frame("", Filled(Qt::blue));
        QCOMPARE(Centre(page->PreviewPicture()), QColor(Qt::blue));
        // The picture fits the preview area.
        const QWidget* area = page->findChild<QWidget*>("panel_video");
        QVERIFY(page->PreviewPicture().width() <= area->width());
        QVERIFY(page->PreviewPicture().height() <= area->height());

        dialog.hide();
        QVERIFY(!CAVZego::GetInstance()->CameraTestActive());
        QCOMPARE(fake.Count("StopPreview"), 1);
        QVERIFY(page->PreviewPicture().isNull());
        fake.Frame("", Filled(Qt::red));
        QVERIFY(page->PreviewPicture().isNull());

        // A second test shows frames again.
        dialog.show();
        page->findChild<QPushButton*>("btn_preview")->click();
        fake.Frame("", Filled(Qt::cyan));
        QCOMPARE(Centre(page->PreviewPicture()), QColor(Qt::cyan));
        dialog.hide();
    }

    void testEndsWhenTheDialogGoesUnhidden_data()
    {
        QTest::addColumn<bool>("withParent"); // else deleted itself
        QTest::newRow("deleted while shown") << false;
        QTest::newRow("deleted with its parent") << true;
    }
    void testEndsWhenTheDialogGoesUnhidden()
    {
        QFETCH(bool, withParent);
        auto* parent = new QWidget;
        auto* dialog = new dialog_setting(nullptr);
        if (withParent)
            dialog->setParent(parent, dialog->windowFlags());
        dialog->show();
        dialog->VideoPage()->findChild<QPushButton*>("btn_preview")->click();
        QVERIFY(CAVZego::GetInstance()->CameraTestActive());
        fake.journal.clear();
        if (withParent)
            delete parent;
        else
            delete dialog;
        QVERIFY(!CAVZego::GetInstance()->CameraTestActive());
        QCOMPARE(fake.Count("StopPreview"), 1);
        if (!withParent)
            delete parent;
    }
};

QTEST_MAIN(TestCameraPreview)
#include "tst_camera_preview.moc"
