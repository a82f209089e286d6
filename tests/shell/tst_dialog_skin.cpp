/*
 * Exercises the theme chooser from its cell arithmetic up to a real double click. A prepared home
 * directory and a registered receiver come first, because a selection writes config.ini and posts
 * an event. The click test then follows one choice to three places: the shared data object, the
 * receiver's list of codes and the file on disk.
 */
#include "core/inifile.h"
#include "core/mainevent.h"
#include "settingsfixture.h"
#include "shell/dialog_skin.h"

#include <QPointer>
#include <QtTest>

namespace {
// Stands in for the main window: records the codes posted to it.
class Receiver : public QObject {
public:
    QList<int> codes;

protected:
    // Checks the type before the cast, because other custom events need not be mainEvent objects.
    void customEvent(QEvent* event) override
    {
        if (event->type() == static_cast<QEvent::Type>(OstraEvents::MainEventType))
            codes << static_cast<mainEvent*>(event)->code;
    }
};
} // namespace

class TestDialogSkin : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    Receiver receiver;

    QString IniPath() const { return home.filePath("config.ini"); }

private slots:
    void initTestCase()
    {
        QVERIFY(settingsfixture::Prepare(home));
        TDataWork::GetInstance()->SetMainReceiver(&receiver);
    }
    // The receiver is destroyed with this test object, so the shared object must let go of it
    // first.
    void cleanupTestCase() { TDataWork::GetInstance()->SetMainReceiver(nullptr); }

    void gridCells()
    {
        // Four large cells take 1 + 4 * 142 = 569 of the 570 pixels, and eight small ones 1 + 8 *
        // 71 = 569. So 28 cells make one large row and three small ones, with cell 12 opening the
        // second small row.
        const QList<QRect> cells = dialog_skin::GridCells(570, 28);
        QCOMPARE(cells.size(), 28);
        QCOMPARE(cells[0], QRect(1, 1, 141, 141));
        QCOMPARE(cells[1].x(), 1 + 141 + 1);
        QCOMPARE(cells[3].right() + 1, 1 + 4 * 142 - 1);
        QCOMPARE(cells[4], QRect(1, 143, 70, 70));
        QCOMPARE(cells[11].x(), 1 + 7 * 71);
        QCOMPARE(cells[12], QRect(1, 143 + 71, 70, 70));
        QCOMPARE(cells[27], QRect(1 + 7 * 71, 143 + 2 * 71, 70, 70));
    }

    void buildsOneButtonPerTheme()
    {
        dialog_skin dialog;
        QCOMPARE(dialog.Buttons().size(), 28);
        QCOMPARE(dialog.Buttons()[0]->size(), QSize(141, 141));
        QCOMPARE(dialog.Buttons()[27]->geometry(), QRect(1 + 7 * 71, 143 + 2 * 71, 70, 70));
        QCOMPARE(dialog.Buttons()[5]->Index(), 5);
    }

    // A double click makes the theme current, tells the main window and
    // keeps the choice, leaving the file's other keys as they were.
    void doubleClickSelects()
    {
        IniFile ini;
        ini.SetString("default", "app", "ostra");
        ini.SetString("default", "update", "1");
        // Starts from a different theme, so a stored 9 can only come from the click.
        ini.SetInt("default", "skin", 5);
        QVERIFY(ini.Save(IniPath().toStdString()));
        receiver.codes.clear();

        dialog_skin dialog;
        QTest::mouseDClick(dialog.Buttons()[9], Qt::LeftButton);
        QCOMPARE(TDataWork::GetInstance()->GetThemeIndex(), 9);
        QCOMPARE(dialog.ThemeColor(), QColor(TDataWork::GetInstance()->GetTheme(9).colorName));
        // The event is posted, so it arrives only once the event loop runs.
        QTRY_COMPARE(receiver.codes, QList<int>{MainCode::SkinChanged});

        IniFile stored;
        QVERIFY(stored.Load(IniPath().toStdString()));
        QCOMPARE(stored.GetInt("default", "skin", -1), 9);
        QCOMPARE(stored.GetString("default", "app", ""), std::string("ostra"));
        QCOMPARE(stored.GetString("default", "update", ""), std::string("1"));

        // The current theme again repeats every step.
        QTest::mouseDClick(dialog.Buttons()[9], Qt::LeftButton);
        QTRY_COMPARE(receiver.codes.size(), 2);
    }

    void freedWhenClosed()
    {
        QPointer<dialog_skin> dialog = new dialog_skin;
        dialog->show();
        dialog->close();
        // Waits because the deletion may be deferred to the event loop; the QPointer turns null
        // when the dialog is gone.
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestDialogSkin)
#include "tst_dialog_skin.moc"
