// The hall's "btn_skin": one skin dialog per press, freed when closed; a
// double-clicked theme repaints the hall through event 705 and is kept in
// config.ini for the next start.

#include "core/inifile.h"
#include "hallfixture.h"
#include "shell/dialog_skin.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

class TestMainWindowSkin : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    TestWebServer web;

    // Theme 12 gets (114, 120, 108). Red reaches 254 at index 32, so a higher index would leave
    // QColor's 0 to 255 range.
    static QColor Colour(int index) { return QColor(30 + index * 7, 180 - index * 5, 60 + index * 4); }

    // Hidden dialogs are counted too, because topLevelWidgets() holds each top-level widget that
    // still exists. A dialog that was closed but not freed would therefore raise the count.
    static QList<dialog_skin*> SkinDialogs()
    {
        QList<dialog_skin*> out;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<dialog_skin*>(top))
                out << dialog;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(hallfixture::Prepare(home));
        // Themes whose key colours differ.
        QDir().mkpath(home.filePath("skin/res_theme"));
        for (int i = 0; i < TDataWork::kThemeCount; ++i) {
            hallfixture::WritePicture(home.filePath(QStringLiteral("skin/res_theme/pf%1.png").arg(i)), Colour(i));
            hallfixture::WritePicture(home.filePath(QStringLiteral("skin/res_theme/%1x.png").arg(i)), Colour(i));
        }
        TDataWork::GetInstance()->LoadThemes();
        QVERIFY(web.Listen());
        hallfixture::Serve(web);
    }

    void skinButtonRepaintsTheHallAndKeepsTheChoice()
    {
        IniFile ini;
        ini.SetString("default", "app", "OstraClient");
        ini.SetString("default", "update", "0");
        // The app and update keys are saved before the window exists, so the checks below can show
        // that storing a theme keeps the other entries.
        QVERIFY(ini.Save(home.filePath("config.ini").toStdString()));

        MainWindow window;
        window.show();
        window.OnButtonClicked(nullptr, "btn_skin");
        QCOMPARE(SkinDialogs().size(), 1);
        // The guarded pointer turns null when the dialog is deleted, which is how the test sees
        // the freeing later on.
        QPointer<dialog_skin> dialog = SkinDialogs().first();
        QVERIFY(dialog->isVisible());

        const QColor before = window.SkinColor();
        QTest::mouseDClick(dialog->Buttons()[12], Qt::LeftButton);
        QTRY_COMPARE(window.SkinColor(), QColor(TDataWork::GetInstance()->GetTheme(12).colorName));
        QVERIFY(window.SkinColor() != before);

        IniFile stored;
        QVERIFY(stored.Load(home.filePath("config.ini").toStdString()));
        // The default of -1 keeps a missing key apart from a stored theme 0.
        QCOMPARE(stored.GetInt("default", "skin", -1), 12);
        QCOMPARE(stored.GetString("default", "app", ""), std::string("OstraClient"));
        QCOMPARE(stored.GetString("default", "update", ""), std::string("0"));

        // The next start takes the stored theme.
        TDataWork::GetInstance()->SetThemeIndex(0);
        // The index in memory was just moved to 0, so the 12 read next has to come from what
        // LoadThemes finds on disk.
        TDataWork::GetInstance()->LoadThemes();
        QCOMPARE(TDataWork::GetInstance()->GetThemeIndex(), 12);

        dialog->close();
        // Deletion may wait for the event loop after close(), so this polls instead of checking
        // once.
        QTRY_VERIFY(dialog.isNull());
        window.OnButtonClicked(nullptr, "btn_skin");
        QCOMPARE(SkinDialogs().size(), 1);
        SkinDialogs().first()->close();
    }
};

QTEST_MAIN(TestMainWindowSkin)
#include "tst_mainwindow_skin.moc"
