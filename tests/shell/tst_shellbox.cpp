// The shell's message boxes: a server's text is shown as it stands, never
// read as markup, and each kind answers with its buttons.

#include "shell/shellbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

class TestShellBox : public QObject {
    Q_OBJECT
private slots:
    void serverTextIsPlain_data();
    void serverTextIsPlain();
};

void TestShellBox::serverTextIsPlain_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("press");
    QTest::newRow("information") << int(ShellBox::Kind::Information) << int(QMessageBox::Ok);
    QTest::newRow("critical") << int(ShellBox::Kind::Critical) << int(QMessageBox::Ok);
    QTest::newRow("question yes") << int(ShellBox::Kind::Question) << int(QMessageBox::Yes);
    QTest::newRow("question no") << int(ShellBox::Kind::Question) << int(QMessageBox::No);
}

void TestShellBox::serverTextIsPlain()
{
    QFETCH(int, kind);
    QFETCH(int, press);
    // What a chat server may send as its error text: a tag that changes the
    // look and a comment that would hide the rest.
    const QString text = QStringLiteral("<font size=7>Official</font> notice<!-- rest hidden");
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QSize size;
    QSize plainSize;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        shown = label->text();
        format = label->textFormat();
        // The lines the label takes at its width.
        size = QSize(label->width(), label->heightForWidth(label->width()));
        QLabel plain;
        plain.setFont(label->font());
        plain.setWordWrap(label->wordWrap());
        plain.setContentsMargins(label->contentsMargins());
        plain.setIndent(label->indent());
        plain.setMargin(label->margin());
        plain.setAlignment(label->alignment());
        plain.setTextFormat(Qt::PlainText);
        plain.setText(text);
        plainSize = QSize(label->width(), plain.heightForWidth(label->width()));
        box->button(QMessageBox::StandardButton(press))->click();
    });
    const QMessageBox::StandardButton answer =
        ShellBox::Show(ShellBox::Kind(kind), nullptr, QStringLiteral("tip"), text);
    QCOMPARE(int(answer), press);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
    // Laid out as the plain characters.
    QCOMPARE(size, plainSize);
}

QTEST_MAIN(TestShellBox)
#include "tst_shellbox.moc"
