// Skin changes reach every open page; dialogs take the skin current when built.

#include "ui/skinmanager.h"
#include "ui/tdialogbase.h"
#include "ui/testinstall.h"
#include "ui/tpanelbase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A page that follows the skin, connected as the hall connects its pages.
class SkinPage : public TPanelBase {
    Q_OBJECT
public:
    explicit SkinPage(QWidget* parent = nullptr)
        : TPanelBase(QStringLiteral("form_basic"), parent)
    {
        UpdateSkin();
    }
    QString colour;
    int updates = 0;

public slots:
    void UpdateSkin()
    {
        colour = TDataWork::GetInstance()->GetThemeColor();
        ++updates;
    }
};

class tst_skinmanager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(testinstall::Prepare(home));
    }

    void notifyWithoutReceivers()
    {
        QSignalSpy spy(SkinManager::GetInstance(), &SkinManager::skinChanged);
        SkinManager::GetInstance()->NotifySkinChanged();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(SkinManager::GetInstance(), SkinManager::GetInstance());
    }

    void changeReachesEveryPage()
    {
        TDataWork* dfg = TDataWork::GetInstance();
        dfg->SetThemeIndex(3);
        SkinPage first;
        SkinPage second;
        SkinManager* skins = SkinManager::GetInstance();
        QVERIFY(QObject::connect(skins, SIGNAL(skinChanged()), &first, SLOT(UpdateSkin())));
        QVERIFY(QObject::connect(skins, SIGNAL(skinChanged()), &second, SLOT(UpdateSkin())));
        first.show();
        second.show();
        QCOMPARE(first.colour, testinstall::ThemeColor(3).name());

        // A dialog connected the same way repaints with the new theme too.
        TDialogBase dialog(QStringLiteral("form_basic"));
        QVERIFY(QObject::connect(skins, SIGNAL(skinChanged()), &dialog, SLOT(UpdateSkin())));
        QCOMPARE(dialog.ThemeColor(), testinstall::ThemeColor(3));
        TDialogBase unconnected(QStringLiteral("form_basic"));

        dfg->SetThemeIndex(7);
        skins->NotifySkinChanged();
        QCOMPARE(first.colour, testinstall::ThemeColor(7).name());
        QCOMPARE(second.colour, testinstall::ThemeColor(7).name());
        QCOMPARE(first.updates, 2);
        QCOMPARE(dialog.ThemeColor(), testinstall::ThemeColor(7));
        QCOMPARE(dialog.ThemePicture().toImage().pixelColor(0, 0), testinstall::ThemeColor(7));
        // Dialogs that are not connected keep the theme they were built with.
        QCOMPARE(unconnected.ThemeColor(), testinstall::ThemeColor(3));

        // A page added after the change receives later changes only.
        SkinPage late;
        QVERIFY(QObject::connect(skins, SIGNAL(skinChanged()), &late, SLOT(UpdateSkin())));
        QCOMPARE(late.updates, 1);
        QCOMPARE(late.colour, testinstall::ThemeColor(7).name());
    }

    void dialogBuiltLaterTakesCurrentSkin()
    {
        TDataWork::GetInstance()->SetThemeIndex(11);
        TDialogBase dialog(QStringLiteral("form_basic"));
        QCOMPARE(dialog.ThemeColor(), testinstall::ThemeColor(11));
        QVERIFY(!dialog.ThemePicture().isNull());
        TDialogBase plain{QString()}; // no controls over the paint
        plain.resize(40, 40);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        // The theme colour fills the dialog; the 4x4 picture sits at (1, 1).
        const QImage shot = plain.grab(QRect(30, 30, 2, 2)).toImage();
        QCOMPARE(shot.pixelColor(0, 0), testinstall::ThemeColor(11));
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(tst_skinmanager)
#include "tst_skinmanager.moc"
