// The settings pages and the skin dialog painted from the shipped
// installation folder: every page draws something of its own and every theme
// cell shows its thumbnail. With OSTRA_SCREENSHOT_DIR set the grabs are kept.

#include "core/tdatawork.h"
#include "shell/dialog_setting.h"
#include "shell/dialog_skin.h"
#include "shell/settingsurl.h"
#include "testpaths.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/tfbutton.h"
#include "ui/uimanage.h"

#include <QStackedWidget>
#include <QtTest>

class TestSettingsScreens : public QObject {
    Q_OBJECT
private:
    TestWebServer web;

    static void Keep(const QImage& image, const QString& name)
    {
        // An unset or empty variable keeps nothing. The folder must already exist, as saving an
        // image does not create it.
        const QString dir = qEnvironmentVariable("OSTRA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(dir + "/" + name + ".png");
    }

private slots:
    void initTestCase()
    {
        // The home folder is set before the data object is first asked for, so that loading finds
        // the installation prepared beside the test binary.
        qputenv("OSTRA_HOME", (TestBinaryDir() + QStringLiteral("/ostra_home")).toUtf8());
        TDataWork* dfg = TDataWork::GetInstance();
        QVERIFY(dfg->LoadConfig());
        QVERIFY(dfg->LoadTextConfig());
        dfg->LoadThemes();
        // A missing installation folder fails here with a clear cause, not later as theme cells
        // that look alike.
        QVERIFY(QFile::exists(dfg->GetTheme(27).thumbnail));
        QVERIFY(InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr));
        tagMemberInfo self(10001);
        self.nickname = "Alice";
        dfg->SetSelf(self);
        QVERIFY(web.Listen());
        web.SetJson("/open/member/profile", "{\"error\":0,\"data\":{\"signature\":\"hello\",\"gender\":1}}");
        SetSettingsWebBase(web.BaseUrl());
    }

    void everyPageDrawsItsOwnContent()
    {
        dialog_setting dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(web.CountFor("/open/member/profile"), 1);
        // Each page is compared with all the pages before it, 15 comparisons for six pages. Two
        // equal pages fail under the name of the later one.
        QList<QImage> grabs;
        for (const char* name : {"btn_info", "btn_pwd", "btn_auto", "btn_video", "btn_room", "btn_response"}) {
            dialog.PageButton(name)->click();
            QTest::qWait(50);
            // Only the page stack is compared: in a grab of the whole dialog the buttons alone
            // could make two pages differ. The kept picture does show the whole dialog.
            const QImage page = dialog.Pages()->grab().toImage();
            for (const QImage& other : grabs)
                QVERIFY2(page != other, name);
            grabs << page;
            Keep(dialog.grab().toImage(), QStringLiteral("settings_%1").arg(name));
        }
    }

    void skinCellsShowTheirThumbnails()
    {
        dialog_skin* dialog = new dialog_skin;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QImage image = dialog->grab().toImage();
        Keep(image, "skin");
        // The set holds equal colours once. If the cells all showed one common picture it would
        // end with a single entry, while the check below asks for at least eleven.
        QSet<QRgb> centres;
        for (UIThemeButton* button : dialog->Buttons()) {
            // The grab is of the whole dialog, so the button's own centre has to be translated
            // into the dialog's coordinates before the pixel is read.
            const QPoint centre = button->mapTo(dialog, button->rect().center());
            centres.insert(image.pixel(centre));
        }
        QVERIFY2(centres.size() > 10, "theme cells look alike");
        dialog->close();
    }
};

QTEST_MAIN(TestSettingsScreens)
#include "tst_settings_screens.moc"
