#include "media/cavzego.h"
#include "room/tuiroom.h"
#include "settingsfixture.h"
#include "shell/devicepages.h"
#include "shell/dialog_setting.h"
#include "shell/settingspages.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "ui/tfbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

using settingsfixture::UserCfg;

class TestDialogSetting : public QObject {
    Q_OBJECT
private:
    // Holds the installation folder for the whole run; it is deleted with the test object.
    QTemporaryDir home;
    TestWebServer web;
    QStringList boxes; // texts of the message boxes shown
    QStringList nicknames;

    // These find a field by object name and give null when the page has none of that name and
    // type.
    static QLineEdit* Edit(QWidget* page, const char* name) { return page->findChild<QLineEdit*>(name); }
    static QComboBox* Combo(QWidget* page, const char* name) { return page->findChild<QComboBox*>(name); }

    // The dialog waits for its profile request before a test goes on.
    static void WaitProfile(TestWebServer& server, int before)
    {
        QTRY_COMPARE(server.CountFor("/open/member/profile"), before + 1);
        QTest::qWait(50);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settingsfixture::Prepare(home));
        QVERIFY(web.Listen());
        // Set before any dialog exists, so that profile requests go to the local server.
        SetSettingsWebBase(web.BaseUrl());
        // The request is answered with an error, so no profile data comes from the server;
        // profileFill hands its data to the page directly.
        web.SetJson("/open/member/profile", "{\"error\":1,\"msg\":\"no\"}");
        // Answers each message box with OK in place of the user, so that no test waits for a
        // click.
        ShellBox::SetHook([this](ShellBox::Kind, const QString&, const QString& text) {
            boxes << text;
            return QMessageBox::Ok;
        });
        dialog_setting::SetNicknameSender([this](QWidget*, const QString& nickname) { nicknames << nickname; });
    }
    // Qt Test calls this before every data row too, so a row does not inherit the devices or
    // settings of the one before.
    void init()
    {
        boxes.clear();
        nicknames.clear();
        web.ClearRequests();
        SettingsDevices::SetLister({});
        // Also rewrites user.cfg, which gives commitByPage a known file to compare with.
        settingsfixture::ResetUserConfig();
    }
    // The hook captures this object, so it must be gone before the object is.
    void cleanupTestCase() { ShellBox::SetHook({}); }

    void firstPageAndSwitch()
    {
        dialog_setting dialog(nullptr);
        QCOMPARE(dialog.Pages()->count(), 6);
        QCOMPARE(dialog.Pages()->currentWidget(), static_cast<QWidget*>(dialog.ProfilePage()));
        QVERIFY(dialog.PageButton("btn_info")->IsSelected());
        dialog.PageButton("btn_room")->click();
        QCOMPARE(dialog.Pages()->currentIndex(), 4);
        QVERIFY(!dialog.PageButton("btn_info")->IsSelected());
        // The selection moves: the old button has to let go as the new one takes it.
        QVERIFY(dialog.PageButton("btn_room")->IsSelected());
        QCOMPARE(dialog.windowTitle(), QString("个人资料设置"));
    }

    // A display box toggled, then a commit on some page: stored only when
    // the display page is the one committed; cancel stores nothing.
    void commitByPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("identical"); // user.cfg byte for byte
        QTest::newRow("room display") << "btn_room" << true << true << false;
        QTest::newRow("auto reply") << "btn_response" << true << false << true;
        QTest::newRow("video") << "btn_video" << true << false << false;
        // Video and audio commits may rewrite the file with their own settings, but the display
        // box must stay out of it.
        QTest::newRow("audio") << "btn_auto" << true << false << false;
        QTest::newRow("room display cancelled") << "btn_room" << false << false << true;
    }
    void commitByPage()
    {
        QFETCH(QString, page);
        QFETCH(bool, commit);
        QFETCH(bool, stored);
        QFETCH(bool, identical);
        const QByteArray before = UserCfg();
        dialog_setting dialog(nullptr);
        dialog.show();
        // Changed before the page is switched, so in most rows the pending change lies on a page
        // that is not the one committed.
        dialog.RoomPage()->Box("CheckShiledPublicChat")->setChecked(true);
        dialog.PageButton(page)->click();
        // Calls the handler by button name, the way a click on the form would arrive, with no
        // sender.
        dialog.OnButtonClicked(nullptr, commit ? "btn_commit" : "btn_cancel");
        QVERIFY(!dialog.isVisible());
        // The value is checked in memory here and in the file below, as a commit must keep the two
        // alike; a key absent from the file reads as false.
        QCOMPARE(TDataWork::GetInstance()->GetUserConfig()->room_shield_public_chat, stored);
        const QJsonObject saved = QJsonDocument::fromJson(UserCfg()).object();
        QCOMPARE(saved.value("room_shield_public_chat").toBool(), stored);
        // The flag asks for equality when true; when false it does not demand that the file
        // changed.
        if (identical)
            QCOMPARE(UserCfg(), before);
    }

    // Device boxes: list size × stored position.
    void devices_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        for (int count : {0, 2, 3}) {
            for (int stored : {-1, 1, 5}) {
                // A stored position counts only while it lies inside the list: 1 of 2 devices
                // stays 1, but 1 of 0, or 5 of 3, becomes -1, no selection.
                const int expected = stored >= 0 && stored < count ? stored : -1;
                QTest::addRow("%d devices, stored %d", count, stored) << count << stored << expected;
            }
        }
    }
    void devices()
    {
        QFETCH(int, count);
        QFETCH(int, stored);
        QFETCH(int, expected);
        // `count` is captured by value because the lister stays installed after this function
        // returns, until the next init.
        SettingsDevices::SetLister([count](QStringList& list, int kind) {
            for (int i = 0; i < count; ++i)
                list << QStringLiteral("device %1.%2").arg(kind).arg(i);
            return count;
        });
        UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
        config->audio_input_device_id = config->audio_output_device_id = config->video_input_device_id = stored;
        CAVZego* bridge = CAVZego::GetInstance();
        // 7 is none of the expected results (-1 or 1), so a position still at 7 was not written.
        bridge->SetDevicePositions(7, 7, 7);

        dialog_setting dialog(nullptr);
        for (const char* name : {"com_inauto", "com_outauto"}) {
            QComboBox* box = Combo(dialog.AudioPage(), name);
            QCOMPARE(box->count(), count);
            QCOMPARE(box->currentIndex(), expected);
            // The hint that no device was found belongs to an empty list; a list without a
            // selection shows no hint.
            QCOMPARE(box->placeholderText(), count == 0 ? QString("未检测到设备") : QString());
        }
        QComboBox* camera = Combo(dialog.VideoPage(), "com_video");
        QCOMPARE(camera->count(), count);
        QCOMPARE(camera->currentIndex(), expected);

        dialog.PageButton("btn_auto")->click();
        // Commits the audio page: its two positions reach both the configuration and the bridge,
        // and a stale stored position is replaced by -1.
        dialog.Commit();
        QCOMPARE(config->audio_input_device_id, expected);
        QCOMPARE(config->audio_output_device_id, expected);
        QCOMPARE(bridge->microphoneIndex, expected);
        QCOMPARE(bridge->speakerIndex, expected);
        QCOMPARE(bridge->cameraIndex, 7); // the audio page leaves the camera

        // The same dialog commits a second time, now for the camera, which shows that a commit
        // does not use the dialog up.
        dialog.PageButton("btn_video")->click();
        dialog.Commit();
        QCOMPARE(config->video_input_device_id, expected);
        QCOMPARE(bridge->cameraIndex, expected);
        const QJsonObject saved = QJsonDocument::fromJson(UserCfg()).object();
        // A missing key would read as 0, which is never expected here, so this also proves that
        // the key was written.
        QCOMPARE(saved.value("audio_input_device_id").toInt(), expected);
        QCOMPARE(saved.value("video_input_device_id").toInt(), expected);
    }

    void audioValuesAndFixedLists()
    {
        UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
        // Set before the dialog is built, because the pages take their values from the
        // configuration at that point.
        config->audio_input_volume = 40;
        config->audio_output_volume = 250; // beyond the slider's range
        config->audio_input_enforce = true;
        config->video_format = 8;
        config->video_resolution = 6; // one past the last resolution
        dialog_setting dialog(nullptr);
        auto* input = dialog.AudioPage()->findChild<QSlider*>("slider_auto_1");
        QCOMPARE(input->minimum(), 0);
        QCOMPARE(input->maximum(), 100);
        QCOMPARE(input->value(), 40);
        QVERIFY(dialog.AudioPage()->findChild<QCheckBox*>("auto_2")->isChecked());
        QCOMPARE(Combo(dialog.VideoPage(), "com_video_out_formt")->currentText(), QString("I422 (YUV422Planar)"));
        // The one entry that is a word, not a format's name, is in the interface's language.
        const QString automatic = Combo(dialog.VideoPage(), "com_video_out_formt")->itemText(0);
        // The empty check must come first, as reading the first character of an empty string is
        // not allowed.
        QVERIFY2(!automatic.isEmpty() && automatic.at(0).script() == QChar::Script_Han, qPrintable(automatic));
        // A resolution outside the list selects nothing; it is not pulled back to the last entry.
        QCOMPARE(Combo(dialog.VideoPage(), "com_video_rate")->currentIndex(), -1);

        input->setValue(65);
        dialog.AudioPage()->findChild<QCheckBox*>("auto_3")->setChecked(true);
        dialog.PageButton("btn_auto")->click();
        dialog.Commit();
        QCOMPARE(config->audio_input_volume, 65);
        // This slider was not touched: the 250 was cut to the slider's top, and the commit writes
        // the cut value back.
        QCOMPARE(config->audio_output_volume, 100);
        // The box auto_3, ticked above, is stored as the output mute, as auto_2 stands for the
        // input's enforce setting.
        QVERIFY(config->audio_output_mute);
    }

    void cameraTestWithoutCamera()
    {
        // No names and a count of 0: a machine without a camera.
        SettingsDevices::SetLister([](QStringList&, int) { return 0; });
        dialog_setting dialog(nullptr);
        // The note is empty until a test is asked for, so the text below comes from the click.
        QVERIFY(dialog.VideoPage()->PreviewNote().isEmpty());
        dialog.VideoPage()->findChild<QPushButton*>("btn_preview")->click();
        QCOMPARE(dialog.VideoPage()->PreviewNote(), QString("未检测到摄像头"));
    }

    void birthday_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        // A real date loses its leading zeros: "03" and "05" become "3" and "5".
        QTest::newRow("iso") << "1990-03-05" << "1990" << "3" << "5";
        QTest::newRow("slashes") << "1988/11/20" << "1988" << "11" << "20";
        QTest::newRow("eight digits") << "20011231" << "2001" << "12" << "31";
        QTest::newRow("short parts") << "1995-7-9" << "1995" << "7" << "9";
        // February has no 30th day, yet the parts are kept, and as written: "02" keeps its zero,
        // unlike in a real date.
        QTest::newRow("impossible date") << "1999-02-30" << "1999" << "02" << "30";
        QTest::newRow("spaces") << "  1975/01/02 " << "1975" << "1" << "2";
        // Text with no date in it falls back to 1 January 2000, as does the garbage row.
        QTest::newRow("empty") << "" << "2000" << "1" << "1";
        QTest::newRow("garbage") << "tomorrow" << "2000" << "1" << "1";
    }
    void birthday()
    {
        QFETCH(QString, text);
        QString year, month, day;
        panel_selfInfo::ParseBirthday(text, &year, &month, &day);
        // QTEST compares the variable with the data column of the given name.
        QTEST(year, "year");
        QTEST(month, "month");
        QTEST(day, "day");
    }

    void profileFill_data()
    {
        // The member list's meaning of gender: 1 male ("男", item 0), any other number female.
        QTest::addColumn<QJsonValue>("gender");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("saved");
        QTest::newRow("male") << QJsonValue(1) << 0 << 1;
        QTest::newRow("female") << QJsonValue(0) << 1 << 0;
        QTest::newRow("another number") << QJsonValue(7) << 1 << 0;
        // Inserting an undefined value into a QJsonObject leaves the key out, so this row sends a
        // reply with no gender at all.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 1 << 0; // the box as it was
        // The text "1" is not taken for the number 1, or the box would show item 0.
        QTest::newRow("not a number") << QJsonValue("1") << 1 << 0;
    }
    void profileFill()
    {
        QFETCH(QJsonValue, gender);
        QFETCH(int, shown);
        QFETCH(int, saved);
        dialog_setting dialog(nullptr);
        panel_selfInfo* page = dialog.ProfilePage();
        Combo(page, "com_gender")->setCurrentIndex(1); // a value kept must show as kept
        // The id and the nickname checked below are those of the fixture's logged-in user.
        QCOMPARE(Edit(page, "edit_userid")->text(), QString("10001"));
        QVERIFY(Edit(page, "edit_userid")->isReadOnly());
        QCOMPARE(Combo(page, "com_birth_year")->count(), 70);
        page->SetProfile(QJsonObject{{"signature", "hi"}, {"gender", gender}, {"birthday", "1990/04/03"},
                                     {"province", "浙江"}, {"district", "中国"}, {"nickname", "Server"}});
        QCOMPARE(Combo(page, "com_gender")->currentIndex(), shown);
        // Item and number run opposite ways: item 0 is saved as 1, item 1 as 0. The default of -1
        // keeps a missing gender from passing as 0.
        QCOMPARE(page->ProfileData().value("gender").toInt(-1), saved);
        QCOMPARE(Edit(page, "chat_text")->text(), QString("hi"));
        QCOMPARE(Edit(page, "edit_nickname")->text(), QString("Alice")); // the reply's nickname is not shown
        const QJsonObject data = page->ProfileData();
        // The birthday goes through the three boxes, so "1990/04/03" comes back with dashes and
        // without leading zeros.
        QCOMPARE(data.value("birthday").toString(), QString("1990-4-3"));
        QCOMPARE(data.value("province").toString(), QString("浙江"));
    }
};

QTEST_MAIN(TestDialogSetting)
#include "tst_dialog_setting.moc"
