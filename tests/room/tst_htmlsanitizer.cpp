// The allow-list sanitizer of chat content, over a table of hostile and
// ordinary fragments.

#include "room/htmlsanitizer.h"

#include <QRegularExpression>
#include <QtTest>

// Runs SanitizeChatHtml over one shared table of fragments in three ways: exact output, a pattern
// over the tags that are left, and a second pass that must change nothing. The two other data
// functions call sanitize_data, so a row added there runs through all three checks, and its
// expected text has to be stable when it is sanitized again. The nesting limit is checked apart,
// on a generated input outside the table.
class TestHtmlSanitizer : public QObject {
    Q_OBJECT

private slots:
    void sanitize_data();
    void sanitize();
    void outputHoldsOnlyAllowedMarkup_data() { sanitize_data(); }
    void outputHoldsOnlyAllowedMarkup();
    void sanitizingTwiceChangesNothing_data() { sanitize_data(); }
    void sanitizingTwiceChangesNothing();
    void deepNestingIsCapped();
};

void TestHtmlSanitizer::sanitize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Ordinary content.
    QTest::newRow("plain text") << "hello 你好" << "hello 你好";
    QTest::newRow("allowed tags") << "<b>b</b><i>i</i><u>u</u><span>s</span>" << "<b>b</b><i>i</i><u>u</u><span>s</span>";
    QTest::newRow("upper-case tags") << "<B>x</B>" << "<b>x</b>";
    // The two adjacent literals join to "a<br>b<br>cd": a line break has no closing form, so </br>
    // is dropped and adds no third break.
    QTest::newRow("line breaks") << "a<br/>b<BR>c</br>d" << "a<br>b<br>c" "d";
    QTest::newRow("composer envelope")
        << "<font style='font-family:SimSun;font-size:18px; color:#FF0000'><b>ab</b></font>"
        << "<font style='font-family:SimSun;font-size:18px;color:#FF0000'><b>ab</b></font>";
    // The quotes around the family name go because the attribute is written back in single quotes,
    // and font-weight goes while the other three properties stay.
    QTest::newRow("rich-text span")
        << "<span style=\" font-family:'Microsoft YaHei'; font-size:18px; font-weight:600; color:#ff0000;\">x</span>"
        << "<span style='font-family:Microsoft YaHei;font-size:18px;color:#ff0000'>x</span>";
    QTest::newRow("rgb colour") << "<span style='color:rgb(1, 2, 3)'>x</span>"
                                << "<span style='color:rgb(1, 2, 3)'>x</span>";
    QTest::newRow("emoticon code kept as text") << "hi :[smile.png]" << "hi :[smile.png]";
    QTest::newRow("placeholder text kept") << "%1 %2 %10" << "%1 %2 %10";

    // Scripts and handlers.
    QTest::newRow("img onerror") << "<img src=x onerror=alert(1)>hi" << "hi";
    QTest::newRow("img onerror quoted") << "<IMG SRC=\"x\" ONERROR=\"alert('x')\">" << "";
    // Script and style lose their content with the tags, while other unlisted elements, such as
    // svg, a and div below, lose just the tags and keep their text.
    QTest::newRow("script") << "<script>alert(1)</script>ok" << "ok";
    // With no closing tag, everything after the opening one counts as script, so nothing behind it
    // may come out as text.
    QTest::newRow("script unterminated") << "a<script>alert(1)" << "a";
    QTest::newRow("script close with space") << "<script>x</script >y" << "y";
    QTest::newRow("script inside allowed") << "<b>a<script>b</script>c</b>" << "<b>ac</b>";
    QTest::newRow("handler on allowed tag") << "<b onclick=alert(1) onmouseover='x'>t</b>" << "<b>t</b>";
    QTest::newRow("javascript link") << "<a href='javascript:alert(1)'>click</a>" << "click";
    QTest::newRow("svg onload") << "<svg onload=alert(1)>x</svg>" << "x";
    QTest::newRow("iframe srcdoc") << "<iframe srcdoc='<script>alert(1)</script>'></iframe>z" << "z";
    // Without dropping the content, the rule text itself would show up in the chat line.
    QTest::newRow("style element") << "<style>*{display:none}</style>v" << "v";
    QTest::newRow("event in attribute with gt")
        << "<span style=\"color:red\" title=\"a>b\" onclick=x>t</span>" << "<span style='color:red'>t</span>";

    // Styles.
    QTest::newRow("url in style") << "<span style=\"color:red;background:url(javascript:x)\">t</span>"
                                  << "<span style='color:red'>t</span>";
    // When no declaration survives, the whole attribute goes, not just its value, so the result is
    // a bare <font>.
    QTest::newRow("expression") << "<font style='color:expression(alert(1))'>t</font>" << "<font>t</font>";
    // &#114; is the letter r, yet the value must not come back as red: an entity inside a style
    // costs the declaration.
    QTest::newRow("entity in style") << "<font style='color:&#114;ed'>t</font>" << "<font>t</font>";
    QTest::newRow("family breaking out") << "<font style=\"font-family:a'><script>x</script>\">t</font>"
                                         << "<font>t</font>";
    QTest::newRow("quote closing the style") << "<span style='color:red' ' onclick='x'>t</span>"
                                             << "<span style='color:red'>t</span>";

    // Nesting.
    QTest::newRow("misnested") << "<b><i>x</b>y</i>" << "<b><i>x</i></b>y";
    // Tags still open at the end are closed innermost first, so the fragment can't spill its
    // formatting into what follows it.
    QTest::newRow("unclosed") << "<b><u>x" << "<b><u>x</u></b>";
    QTest::newRow("stray close tags") << "x</b></font></div>" << "x";
    // A tag that never reaches its > is dropped up to the end of the input, not turned into text.
    QTest::newRow("unterminated tag") << "a<b style='color:red" << "a";
    QTest::newRow("unknown wrapper keeps text") << "<div><p>p</p></div>" << "p";

    // Entities and text.
    QTest::newRow("escaped markup stays text") << "&lt;script&gt;" << "&lt;script&gt;";
    // References are decoded first and the result is escaped again: &#60; becomes < and leaves as
    // &lt;, so it can't form a tag.
    QTest::newRow("numeric entity markup") << "&#60;img src=x onerror=alert(1)&#62;"
                                           << "&lt;img src=x onerror=alert(1)&gt;";
    QTest::newRow("hex entity") << "&#x3C;b&#x3e;" << "&lt;b&gt;";
    // Exactly one round of decoding: &amp;lt; becomes &lt;, whose & is escaped back. A second
    // round would show the reader < in place of &lt;.
    QTest::newRow("double-escaped stays") << "&amp;lt;" << "&amp;lt;";
    QTest::newRow("unknown entity") << "&bogus; &" << "&amp;bogus; &amp;";
    // 128512 is U+1F600, beyond 16 bits, so the QString must hold it as a surrogate pair and not
    // as one cut-off unit.
    QTest::newRow("astral entity") << "&#128512;" << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("null entity") << "&#0;" << QString(QChar(0xFFFD));
    QTest::newRow("nbsp") << "a&nbsp;b" << "a&nbsp;b";
    QTest::newRow("quotes in text") << "\"'" << "&quot;&#39;";
    // A < before a space or a digit starts no tag and stays as escaped text, unlike the
    // unterminated <b above.
    QTest::newRow("lone angle brackets") << "1 < 2 > 0 <3" << "1 &lt; 2 &gt; 0 &lt;3";
    QTest::newRow("comment") << "a<!-- <script>alert(1)</script> -->b" << "ab";
    QTest::newRow("doctype") << "<!DOCTYPE html>a<?xml x?>b" << "ab";
    // QStringLiteral takes its length at compile time, so the null and the c behind it reach the
    // sanitizer; a plain char pointer would end at the null.
    QTest::newRow("control characters") << QStringLiteral("a\u0001b\u0000c") << "abc";
}

void TestHtmlSanitizer::sanitize()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(SanitizeChatHtml(input), expected);
}

// Whatever the input, the only markup left is an allowed tag with at most a
// style attribute in single quotes.
void TestHtmlSanitizer::outputHoldsOnlyAllowedMarkup()
{
    QFETCH(QString, input);
    const QString out = SanitizeChatHtml(input);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The value may hold none of < > " & or a single quote, so it can't end the attribute or the
    // tag early.
    static const QRegularExpression allowed(
        QStringLiteral("^<(/?(font|b|i|u|span)|br)( style='[^'<>\"&]*')?>$"));
    auto it = tag.globalMatch(out);
    while (it.hasNext()) {
        const QString found = it.next().captured(0);
        QVERIFY2(allowed.match(found).hasMatch(), qPrintable(found));
    }
}

void TestHtmlSanitizer::sanitizingTwiceChangesNothing()
{
    QFETCH(QString, input);
    const QString once = SanitizeChatHtml(input);
    // This fails if & is escaped without decoding first, as &lt; would grow to &amp;lt; on the
    // second pass.
    QCOMPARE(SanitizeChatHtml(once), once);
}

void TestHtmlSanitizer::deepNestingIsCapped()
{
    // Of the 100 opening tags 32 are kept and 68 dropped; the equal count of closing tags shows
    // that a dropped one leaves no closer behind.
    const QString out = SanitizeChatHtml(QString("<b>").repeated(100) + "x");
    QCOMPARE(out.count("<b>"), 32);
    QCOMPARE(out.count("</b>"), 32);
}

QTEST_GUILESS_MAIN(TestHtmlSanitizer)
#include "tst_htmlsanitizer.moc"
