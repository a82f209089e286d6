// Chat-line composition: escaping helpers, the template filler and the
// composer of the chat input.

#include "room/chatcompose.h"
#include "room/htmlsanitizer.h"
#include "roomtestutil.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QtTest>

// Checks the steps by which typed input becomes a chat line: escaping for HTML and for script
// strings, filling numbered templates, and turning a QTextDocument into one styled font element.
// The compose tests build their documents through Insert and compare the exact HTML, and two more
// pass that HTML on to the emoticon coder and the sanitizer, so the three have to agree on its
// form. The picture checks cover which names may be shown as dice or colour words.
class TestChatCompose : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void htmlEscape_data();
    void htmlEscape();
    void escapeJsString_data();
    void escapeJsString();
    void fillTemplate_data();
    void fillTemplate();
    void unknownTemplateIsEmpty();
    void compose_data();
    void compose();
    void composeKeepsEmoticonsAsCodes();
    void composedLineSurvivesTheSanitizer();
    void knownPictures_data();
    void knownPictures();

private:
    // QTemporaryDir deletes its directory when destroyed; as a member it outlasts all the test
    // slots, which work on the data prepared in it.
    QTemporaryDir home;
};

void TestChatCompose::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
}

void TestChatCompose::htmlEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Characters outside ASCII become decimal references: U+4F60 is 20320.
    QTest::newRow("markup and CJK") << QStringLiteral("<你>") << "&lt;&#20320;&gt;";
    QTest::newRow("quotes and ampersand") << "a\"b'c&d" << "a&quot;b&#39;c&amp;d";
    QTest::newRow("ascii kept") << "abc 123 %2" << "abc 123 %2";
    // The four UTF-8 bytes are U+1F600, which QString holds as the surrogates D83D and DE00.
    // Escaping goes unit by unit, giving 55357 and 56832 instead of one reference for the code
    // point.
    QTest::newRow("astral as two units") << QString::fromUtf8("\xF0\x9F\x98\x80") << "&#55357;&#56832;";
}

void TestChatCompose::htmlEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(HtmlEscape(text), expected);
}

void TestChatCompose::escapeJsString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing backslash") << "a\\" << "a\\\\";
    QTest::newRow("quote") << "say \"hi\"" << "say \\\"hi\\\"";
    QTest::newRow("line breaks") << "a\r\nb" << "a\\r\\nb";
    // Older JavaScript engines take these two separators as line ends inside a string literal, so
    // left raw they could break the script that carries the line.
    QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << "a\\u2028b\\u2029c";
    // Backslash and quote are two characters in and four out. Escaping the quote first and the
    // backslashes afterwards would double the new backslash too and give five, ending the string
    // early.
    QTest::newRow("escaped quote not doubled") << "\\\"" << "\\\\\\\"";
    QTest::newRow("apostrophe untouched") << "it's" << "it's";
}

void TestChatCompose::escapeJsString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(EscapeJsString(text), expected);
}

void TestChatCompose::fillTemplate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << "%1-%2" << QStringList{"a", "b"} << "a-b";
    // Inserted text is not scanned again. Chained QString::arg calls would put "hi" into the first
    // argument here, letting one user's text pull in another field.
    QTest::newRow("placeholder inside an argument stays")
        << "<b>%1</b> says %2" << QStringList{"%2", "hi"} << "<b>%2</b> says hi";
    QTest::newRow("two digits") << "%10|%1" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}
                                << "ten|1";
    // The number of arguments decides how many digits count: %10 is the tenth of ten, but with a
    // single argument it is %1 followed by a plain 0.
    QTest::newRow("one digit when fewer arguments") << "%10" << QStringList{"x"} << "x0";
    QTest::newRow("missing argument kept") << "%3 and %0" << QStringList{"a"} << "%3 and %0";
    // A doubled percent sign is no escape: the first stays as text and %1 after it is still
    // filled.
    QTest::newRow("percent signs") << "100% %%1" << QStringList{"a"} << "100% %a";
}

void TestChatCompose::fillTemplate()
{
    QFETCH(QString, text);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(FillTemplateText(text, args), expected);
}

void TestChatCompose::unknownTemplateIsEmpty()
{
    QCOMPARE(FillTemplate(999, {"a"}), QString());
    QVERIFY(FillTemplate(10, {"x"}).contains("x"));
}

namespace {

void Insert(QTextCursor& cursor, const QString& text, const QColor& color = QColor(), int pixels = 0,
            bool bold = false)
{
    QTextCharFormat format;
    if (color.isValid())
        format.setForeground(color);
    if (pixels > 0) {
        QFont font;
        font.setPixelSize(pixels);
        // Copies just the pixel size set above. Taking all the font's properties would also mark
        // family, weight and the rest as chosen in the text, and the composer could no longer be
        // tested on size alone.
        format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    }
    if (bold)
        format.setFontWeight(QFont::Bold);
    cursor.insertText(text, format);
}

} // namespace

void TestChatCompose::compose_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // compose() sets just bold and 14 pixels, so the family and the red in these rows' outer
    // element rest on defaults. A change of those defaults breaks the whole table.
    QTest::newRow("bold red 14px") << 0
                                   << "<font style='font-family:SimSun;font-size:14px; color:#FF0000'><b>ab</b></font>";
    QTest::newRow("first paragraph only") << 1 << "<font style='font-family:SimSun;font-size:14px; color:#FF0000'>"
                                                 "<b>one</b></font>";
    // A run gets a span when it differs from the outer font: "a" is red at 14 pixels like the
    // wrapper and stays bare, "g" differs in both size and colour.
    QTest::newRow("styled run") << 2 << "<font style='font-family:SimSun;font-size:14px; color:#FF0000'><b>a"
                                        "<span style='font-size:20px;color:#00FF00'>g</span></b></font>";
    // Double quotes typed by the user come out as apostrophes, not as entities.
    QTest::newRow("markup typed as text") << 3 << "<font style='font-family:SimSun;font-size:14px; color:#FF0000'>"
                                                  "<b>&lt;img onerror=x&gt; &amp; 'q'</b></font>";
    QTest::newRow("blank input") << 4 << "";
}

void TestChatCompose::compose()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    InputFont font;
    font.bold = true;
    font.pixelSize = 14;
    QTextDocument document;
    QTextCursor cursor(&document);
    switch (kind) {
    case 0: Insert(cursor, "ab", Qt::red); break;
    case 1:
        cursor.insertBlock(); // a leading empty paragraph carries nothing
        Insert(cursor, "one");
        cursor.insertBlock();
        Insert(cursor, "two");
        cursor.insertBlock(); // a trailing empty paragraph carries nothing
        break;
    case 2:
        Insert(cursor, "a", Qt::red, 14);
        Insert(cursor, "g", Qt::green, 20);
        break;
    case 3: Insert(cursor, "<img onerror=x> & \"q\""); break;
    // Blanks and a tab count as no input, so not even the empty font element is returned.
    case 4: Insert(cursor, "  \t "); break;
    }
    QCOMPARE(ComposeInputHtml(&document, font), expected);
}

void TestChatCompose::composeKeepsEmoticonsAsCodes()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    Insert(cursor, "hi");
    QTextImageFormat image;
    image.setName(home.path() + "/data/Emotions/mr/smile.png");
    cursor.insertImage(image);
    // Neighbouring images of equal format can share one text fragment, so the composer has to
    // write a picture per character, not per fragment; hence the count of 2 below.
    cursor.insertImage(image);
    const QString html = ComposeInputHtml(&document, InputFont());
    QCOMPARE(html.count("<img src='"), 2);
    const QString coded = TDataWork::GetInstance()->HtmlToEmoticons(html);
    QVERIFY2(coded.contains("hi:[smile.png]:[smile.png]"), qPrintable(coded));
}

// What the composer sends stays inside the sanitizer's allow-list: the
// sanitizer keeps every tag and all the text (it only drops blanks in styles).
void TestChatCompose::composedLineSurvivesTheSanitizer()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    Insert(cursor, "a'b", Qt::blue, 30, true);
    cursor.insertBlock();
    Insert(cursor, "c<d");
    InputFont font;
    font.italic = true;
    font.underline = true;
    font.family = QStringLiteral("微软雅黑");
    const QString html = ComposeInputHtml(&document, font);
    QString withoutBlanks = html;
    // Blanks are taken out of both sides, so the comparison cannot see a change in spacing but
    // still catches a lost tag, style or letter.
    withoutBlanks.remove(' ');
    QString sanitized = SanitizeChatHtml(html);
    sanitized.remove(' ');
    QCOMPARE(sanitized, withoutBlanks);
}

void TestChatCompose::knownPictures_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("dice");
    QTest::addColumn<bool>("known");
    QTest::newRow("dice face") << "6" << true << true;
    QTest::newRow("dice zero") << "0" << true << false;
    QTest::newRow("dice two digits") << "12" << true << false;
    // Accepted names end up in a picture's address inside a chat line, so a name with a quote, a
    // path or an extra digit is refused as a whole, not trimmed to its valid part.
    QTest::newRow("dice with quote") << "1'" << true << false;
    QTest::newRow("dice path") << "../1" << true << false;
    QTest::newRow("colour word") << "sahua.gif" << false << true;
    QTest::newRow("colour word other extension") << "sahua.png" << false << false;
    QTest::newRow("colour word unknown") << "x.gif" << false << false;
    QTest::newRow("colour word path") << "../sahua.gif" << false << false;
    QTest::newRow("colour word quote") << "sahua.gif'onerror='x" << false << false;
}

void TestChatCompose::knownPictures()
{
    QFETCH(QString, content);
    QFETCH(bool, dice);
    QFETCH(bool, known);
    QCOMPARE(dice ? IsKnownDiceFace(content) : IsKnownColourWord(content), known);
}

// QFont and QTextDocument need a GUI application object, which the guiless main would not create.
QTEST_MAIN(TestChatCompose)
#include "tst_chatcompose.moc"
