// Emoticon catalogue: folder walk, codes to image tags and back.

#include "core/tdatawork.h"

#include <QtTest>

// Converts emoticon codes to image tags and back through TDataWork, using a small picture tree in
// a temporary folder. initTestCase builds the tree, points OSTRA_HOME at it and loads the
// catalogue into the TDataWork singleton, which the later slots share. The two table-driven slots
// take one direction each and roundTrip chains them. The last slot moves the folder away and back,
// and must reload after both moves to leave the catalogue as it was.
class TestEmoticons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void toHtml_data();
    void toHtml();
    void toCodes_data();
    void toCodes();
    void roundTrip();
    void missingFolderGivesEmptyCatalogue();

private:
    QString Emotions() const { return home.path() + "/data/Emotions"; }
    // Emotions() ends without a slash, so file has to bring its own: "/top.gif", not "top.gif".
    QString Tag(const QString& file) const { return "<IMG src='" + Emotions() + file + "'>"; }
    QTemporaryDir home;
};

static void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GIF89a");
}

void TestEmoticons::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("OSTRA_HOME", home.path().toUtf8());
    QDir root(home.path());
    QVERIFY(root.mkpath("data/Emotions/a"));
    QVERIFY(root.mkpath("data/Emotions/b"));
    Touch(Emotions() + "/a/smile.gif");
    Touch(Emotions() + "/b/smile.gif"); // same name later in the sorted walk: this one
    Touch(Emotions() + "/b/wink.png");
    Touch(Emotions() + "/top.gif");
    // The link points to a listed picture, so following links would turn :[linked.png] into a tag;
    // the table expects that code to stay as text.
    QVERIFY(QFile::link(Emotions() + "/b/wink.png", Emotions() + "/linked.png"));
    TDataWork::GetInstance()->LoadEmoticons();
}

void TestEmoticons::toHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("code in text") << "hi :[smile.gif]!" << "hi " + Tag("/b/smile.gif") + "!";
    QTest::newRow("without colon") << "[wink.png]" << Tag("/b/wink.png");
    QTest::newRow("top folder") << ":[top.gif]:[top.gif]" << Tag("/top.gif") + Tag("/top.gif");
    QTest::newRow("unknown kept") << "a :[nothing] b" << "a :[nothing] b";
    QTest::newRow("empty brackets") << ":[] []" << ":[] []";
    QTest::newRow("symbolic link not listed") << ":[linked.png]" << ":[linked.png]";
    // The inner pair is the code; the outer brackets stay as plain text around the tag.
    QTest::newRow("nested brackets") << "[[smile.gif]]" << "[" + Tag("/b/smile.gif") + "]";
    QTest::newRow("no codes") << "plain <b>text</b>" << "plain <b>text</b>";
}

void TestEmoticons::toHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TDataWork::GetInstance()->EmoticonsToHtml(text), expected);
}

void TestEmoticons::toCodes_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    // Only the last part of the path decides: this folder is not the catalogue's, yet smile.gif is
    // still recognised.
    QTest::newRow("single quotes") << "x<IMG src='/any/where/smile.gif'>y" << "x:[smile.gif]y";
    QTest::newRow("double quotes, attributes")
        << "<img class=\"e\" src = \"C:\\pics\\wink.png\" width=20/>" << ":[wink.png]";
    QTest::newRow("unknown picture kept") << "<img src='other.gif'>" << "<img src='other.gif'>";
    QTest::newRow("known after unknown")
        << "<img src='other.gif'><img src='top.gif'>" << "<img src='other.gif'>:[top.gif]";
    QTest::newRow("blank only") << "  \n " << "";
    QTest::newRow("empty") << "" << "";
}

void TestEmoticons::toCodes()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(TDataWork::GetInstance()->HtmlToEmoticons(html), expected);
}

void TestEmoticons::roundTrip()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // The codes carry their colon on purpose: "[wink.png]" is accepted too but would come back as
    // ":[wink.png]", so the texts would differ.
    const QString text = "go :[smile.gif] and :[wink.png], not :[nothing]";
    const QString html = dfg->EmoticonsToHtml(text);
    // Without this check, two conversions that both did nothing would pass the comparison below.
    QVERIFY(html.contains("<IMG src='"));
    QCOMPARE(dfg->HtmlToEmoticons(html), text);
}

void TestEmoticons::missingFolderGivesEmptyCatalogue()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // Reloading has to drop the old entries, not just add to them, or smile.gif would still be
    // converted.
    QVERIFY(QDir().rename(Emotions(), home.path() + "/data/moved"));
    dfg->LoadEmoticons();
    QCOMPARE(dfg->EmoticonsToHtml(":[smile.gif]"), QString(":[smile.gif]"));
    QCOMPARE(dfg->HtmlToEmoticons("<img src='smile.gif'>"), QString("<img src='smile.gif'>"));
    QVERIFY(QDir().rename(home.path() + "/data/moved", Emotions()));
    dfg->LoadEmoticons();
    QCOMPARE(dfg->EmoticonsToHtml(":[smile.gif]"), Tag("/b/smile.gif"));
}

QTEST_GUILESS_MAIN(TestEmoticons)
#include "tst_emoticons.moc"
