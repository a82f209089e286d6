// The fonts of the chat input and of the notice composer: applying one keeps
// every part of it in that box's own user settings, and loading gives it back.

#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/editfont.h"
#include "roomtestutil.h"

#include <QTextEdit>
#include <QtTest>

// Applies a font to a text box through ApplyAndStoreFont and checks that every part lands in the
// user settings named by a StoredFontKeys set, then reads it back with LoadStoredFont. Each set
// runs once as the tested one and once as the one that must stay untouched. The key sets travel
// through the data table as pointers, which is why their type is declared to Qt's meta system
// here.
Q_DECLARE_METATYPE(const StoredFontKeys*)

class TestEditFont : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void storedInItsOwnSettings_data();
    void storedInItsOwnSettings();

private:
    QTemporaryDir home;
};

void TestEditFont::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    roomtest::SetSelf(10001, "owner");
}

void TestEditFont::storedInItsOwnSettings_data()
{
    QTest::addColumn<const StoredFontKeys*>("keys");
    QTest::addColumn<const StoredFontKeys*>("other");
    QTest::newRow("chat input") << &kRoomInputFontKeys << &kNotifyFontKeys;
    QTest::newRow("notice composer") << &kNotifyFontKeys << &kRoomInputFontKeys;
}

void TestEditFont::storedInItsOwnSettings()
{
    QFETCH(const StoredFontKeys*, keys);
    QFETCH(const StoredFontKeys*, other);
    UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    *config = UserConfig();
    // A copy taken after the reset to defaults, so settings stored by the previous row do not
    // count as the starting state.
    const UserConfig before = *config;
    // Each style on its own, so that a swapped setting shows.
    for (int style = 0; style < 3; ++style) {
        InputFont font;
        font.family = QStringLiteral("Noto Sans CJK SC");
        font.bold = style == 0;
        font.italic = style == 1;
        font.underline = style == 2;
        // Three different channel values, so swapped channels would show.
        font.color = QColor(1, 2, 3);
        // 20, 21 and 22 in turn, so a value left from the previous pass does not match.
        font.pixelSize = 20 + style;
        QTextEdit edit;
        ApplyAndStoreFont(&edit, font, *keys);
        // The key set holds pointers to members of UserConfig: keys->family is evaluated first and
        // then picks the setting in config.
        QCOMPARE(config->*keys->family, font.family);
        QCOMPARE(config->*keys->bold, font.bold);
        QCOMPARE(config->*keys->italic, font.italic);
        QCOMPARE(config->*keys->underline, font.underline);
        QCOMPARE(config->*keys->color, font.color);
        QCOMPARE(config->*keys->pixelSize, font.pixelSize);
        const InputFont loaded = LoadStoredFont(*keys);
        QCOMPARE(loaded.family, font.family);
        // Compared as one list, so a style stored under another's key fails: the first pass
        // expects true, false, false.
        QCOMPARE(QList<bool>({loaded.bold, loaded.italic, loaded.underline}),
                 QList<bool>({font.bold, font.italic, font.underline}));
        QCOMPARE(loaded.color, font.color);
        QCOMPARE(loaded.pixelSize, font.pixelSize);
        QCOMPARE(edit.font().pixelSize(), font.pixelSize);
        // The other box's font is left alone.
        QCOMPARE(config->*other->pixelSize, before.*other->pixelSize);
        QCOMPARE(config->*other->bold, before.*other->bold);
        QCOMPARE(config->*other->italic, before.*other->italic);
        QCOMPARE(config->*other->underline, before.*other->underline);
    }
}

QTEST_MAIN(TestEditFont)
#include "tst_editfont.moc"
