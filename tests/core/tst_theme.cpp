// Skin themes built from generated background pictures, and the colour helpers.

#include "core/tdatawork.h"

#include <QtTest>

#include <fstream>

// Test functions run in declared order and share the object from GetInstance(), so theme state
// left by one function or data row is still there for the next.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keyColourOfPicture();
    void missingPictureIsWhite();
    void loadThemes_data();
    void loadThemes();
    void lightenColorName_data();
    void lightenColorName();
    void colourHelpers();

private:
    void WriteConfig(const std::string& text);
    QTemporaryDir home;
};

void TestTheme::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before the first TDataWork call; the last check in this function confirms that its paths
    // lie in the temporary folder.
    qputenv("OSTRA_HOME", home.path().toUtf8());
    QVERIFY(QDir(home.path()).mkpath("skin/res_theme"));
    // Theme 3: a gradient whose bottom-right pixel is the documented example.
    QImage image(40, 30, QImage::Format_RGB32);
    // Channels stay in range, at most 39 * 5 = 195 and 29 * 7 = 203. Blue is 90 in every gradient
    // pixel, so no pixel but the corner set below can give the expected key colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 5, y * 7, 90));
    image.setPixelColor(39, 29, QColor(200, 100, 0));
    // PNG is lossless, so the corner reads back as exactly (200, 100, 0).
    QVERIFY(image.save(home.filePath("skin/res_theme/pf3.png")));
    QCOMPARE(TDataWork::GetSystemPath(), home.path());
}

void TestTheme::keyColourOfPicture()
{
    const ThemeInfo theme = TDataWork::GetInstance()->MakeTheme("pf3.png", "3x.png", "#ffffff");
    QCOMPARE(theme.background, home.path() + "/skin/res_theme/pf3.png");
    QCOMPARE(theme.thumbnail, home.path() + "/skin/res_theme/3x.png");
    QCOMPARE(theme.colorName, QString("#c86400"));
    // The tints fit a mix with white by weights 30 and 60 out of 255, rounded: red 200 * 30 / 255
    // + 225 = 248.5 gives 249.
    QCOMPARE(theme.tint30, QColor(249, 237, 225));
    QCOMPARE(theme.tint60, QColor(242, 219, 195));
    // The light colours move each channel towards 255 by 50 to 80 percent and drop the fraction:
    // red 200 + 55 * 0.5 = 227.5 gives 227.
    QCOMPARE(theme.light50, QColor(227, 177, 127));
    QCOMPARE(theme.light60, QColor(233, 193, 153));
    QCOMPARE(theme.light70, QColor(238, 208, 178));
    QCOMPARE(theme.light80, QColor(244, 224, 204));
}

void TestTheme::missingPictureIsWhite()
{
    const ThemeInfo theme = TDataWork::GetInstance()->MakeTheme("pf9.png", "9x.png", "#ffffff");
    QCOMPARE(theme.background, home.path() + "/skin/res_theme/pf9.png");
    QCOMPARE(theme.colorName, QString("#ffffff"));
    for (const QColor& c : {theme.tint30, theme.tint60, theme.light50, theme.light60,
                            theme.light70, theme.light80})
        QCOMPARE(c, QColor(Qt::white));
}

void TestTheme::WriteConfig(const std::string& text)
{
    // Binary mode keeps each "\n" as written, and the stream closes on return, so the file is
    // complete before LoadThemes() reads it.
    std::ofstream out(home.filePath("config.ini").toStdString(), std::ios::binary | std::ios::trunc);
    out << text;
}

void TestTheme::loadThemes_data()
{
    QTest::addColumn<QString>("config"); // empty: no config.ini at all
    QTest::addColumn<int>("index");
    QTest::newRow("no config.ini") << QString() << 5;
    QTest::newRow("no skin key") << "[default]\nother=1\n" << 5;
    QTest::newRow("skin 3") << "[default]\nskin=3\n" << 3;
    QTest::newRow("not a number") << "[default]\nskin=blue\n" << 5;
    QTest::newRow("above the themes") << "[default]\nskin=40\n" << 27;
    QTest::newRow("negative") << "[default]\nskin=-2\n" << 0;
}

void TestTheme::loadThemes()
{
    QFETCH(QString, config);
    QFETCH(int, index);
    QFile::remove(home.filePath("config.ini"));
    if (!config.isEmpty())
        WriteConfig(config.toStdString());
    TDataWork* dfg = TDataWork::GetInstance();
    QCOMPARE(dfg->LoadThemes(), 0);
    QCOMPARE(dfg->GetThemeIndex(), index);
    // Index -1 stands for the current theme.
    QCOMPARE(dfg->GetTheme(-1).background, dfg->GetTheme(index).background);
    QCOMPARE(dfg->GetTheme(27).background, home.path() + "/skin/res_theme/pf27.png");
    QCOMPARE(dfg->GetTheme(3).colorName, QString("#c86400"));
    // Only pf3.png exists in the folder, so every other theme has the white of a missing picture.
    QCOMPARE(dfg->GetThemeColor(), index == 3 ? QString("#c86400") : QString("#ffffff"));
    // No theme outside the list is ever read.
    QCOMPARE(dfg->GetTheme(99).background, dfg->GetTheme(27).background);
    // The last index is 27, so 28 is clamped. The next row then starts from 27 and shows that
    // LoadThemes() sets the index anew.
    dfg->SetThemeIndex(28);
    QCOMPARE(dfg->GetThemeIndex(), 27);
}

void TestTheme::lightenColorName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("black by half") << "#000000" << 0.5 << "#7f7f7f";
    QTest::newRow("white stays white") << "#ffffff" << 0.3 << "#ffffff";
    QTest::newRow("exact tenths") << "#c86400" << 0.8 << "#f4e0cc";
    QTest::newRow("by nothing") << "#123456" << 0.0 << "#123456";
    // The fallback is upper case while computed names are lower case, and the comparison tells
    // them apart.
    QTest::newRow("invalid name") << "notacolour" << 0.5 << "#FFFFFF";
}

void TestTheme::lightenColorName()
{
    QFETCH(QString, name);
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(LightenColorName(name, amount), expected);
}

void TestTheme::colourHelpers()
{
    QCOMPARE(InvertColorName("#ff8000"), QString("#007fff"));
    QCOMPARE(InvertColorName("#000000"), QString("#ffffff"));
    QCOMPARE(LightenColorToName(QColor(), 0.5), QString("#FFFFFF"));
    QCOMPARE(LightenColor(QColor(), 0.5), QColor("#FFFFFF"));
    const QColor lightened = LightenColor(QColor(10, 20, 30, 40), 0.5);
    QCOMPARE(lightened, QColor(132, 137, 142, 255)); // alpha becomes opaque
}

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
