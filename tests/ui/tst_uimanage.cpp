// The form registry and builder against the fixture layouts file.

#include "testpaths.h"
#include "core/logger.h"
#include "ui/testinstall.h"
#include "ui/tpanelbase.h"
#include "ui/uibutton.h"
#include "ui/uiimage.h"
#include "ui/uimanage.h"
#include "ui/uistyles.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {
// Every built widget in a stable order, with what the form set on it.
QString Describe(QWidget* root)
{
    // Writes one line for each descendant: class, name, geometry, text, style sheet and parent
    // name. findChildren walks the tree in child order, so two equal builds give equal text and a
    // widget made in another order shows up as a difference.
    QStringList lines;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QString text;
        // Widgets of other kinds keep an empty text, so a combo box is described without its
        // items.
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            text = button->text();
        const QRect g = widget->geometry();
        // The last three strings go in with a single arg call, so a percent sign followed by a
        // digit in a text or style sheet is not taken for a place marker.
        lines << QStringLiteral("%1|%2|%3,%4,%5,%6|%7|%8|%9")
                     .arg(widget->metaObject()->className(), widget->objectName())
                     .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                     .arg(text, widget->styleSheet(), widget->parentWidget() ? widget->parentWidget()->objectName() : QString());
    }
    return lines.join('\n');
}

QString DescribeNode(const FormNode& node, int depth = 0)
{
    // One line per record, indented by one space per level, as parentTag/tag#name followed by the
    // attributes in stored order. The order is left unsorted so that a change in it is seen.
    QString out = QString(depth, ' ') + node.parentTag + '/' + node.tag + '#' + node.name;
    for (const auto& attribute : node.attributes)
        out += ' ' + attribute.first + '=' + attribute.second;
    out += '\n';
    for (const FormNode& child : node.children)
        out += DescribeNode(child, depth + 1);
    return out;
}

template <typename T>
T* Find(uimanage& ui, const char* name)
{
    // Gives null both for an unknown name and for an object of another type, so callers check the
    // pointer before they use it.
    return qobject_cast<T*>(ui.FindWidget(QString::fromLatin1(name)));
}
} // namespace

// Most tests build a TPanelBase from a form name and look its widgets up through Registry(). The
// tests for broken files and text inputs write a layouts file of their own and use a private
// uimanage instead.
class tst_uimanage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buildsControlsWithAttributes();
    void repeatedBuildsAreIdentical();
    void layoutFormFillsItsLayout();
    void unknownFormLeavesWindowEmpty();
    void duplicateFormNameFindsFirst();
    void badFileIsRefused_data();
    void badFileIsRefused();
    void missingPictureLeavesWidgetBlank();
    void textInputsTakeTheirAttributes_data();
    void textInputsTakeTheirAttributes();
    void focusChainWraps();
    void parseIntList_data();
    void parseIntList();

private:
    // A member, because QTemporaryDir deletes its folder when destroyed and the prepared files
    // must last through all the tests.
    QTemporaryDir home;
    // Guards logLines, which the logger's hook fills and badFileIsRefused clears and reads.
    std::mutex logMutex;
    QStringList logLines;
};

void tst_uimanage::initTestCase()
{
    // A failure here ends the run: QtTest skips the test functions when initTestCase fails.
    QVERIFY(testinstall::Prepare(home));
    CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines << QString::fromStdString(line);
    });
}

void tst_uimanage::cleanupTestCase()
{
    // The hook holds a pointer to this object, so it is taken out before the object goes away.
    CLogger::GetInstance()->SetCaptureHook(nullptr);
}

void tst_uimanage::buildsControlsWithAttributes()
{
    TPanelBase page(QStringLiteral("form_basic"));
    uimanage& ui = page.Registry();

    QCOMPARE(page.size(), QSize(400, 300));
    QCOMPARE(page.windowTitle(), QStringLiteral("Basic form"));
    QCOMPARE(page.font().pixelSize(), 14); // inherited from the root

    QLabel* title = Find<QLabel>(ui, "label_title");
    QVERIFY(title);
    QCOMPARE(title->geometry(), QRect(10, 20, 120, 24)); // blanks after the commas
    QCOMPARE(title->text(), QStringLiteral("Hello"));
    // A pixel inside the picture is read, since a label whose picture failed to load would have no
    // red there.
    QCOMPARE(Find<QLabel>(ui, "label_picture")->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5),
             QColor(Qt::red));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor("#05528B"));
    QCOMPARE(title->parentWidget(), &page);

    QCOMPARE(Find<QLabel>(ui, "label_styled")->styleSheet(), QStringLiteral("QLabel{color: #123456;}"));
    QCOMPARE(Find<QLabel>(ui, "label_raw")->styleSheet(), QStringLiteral("QLabel{color: #FF0000;border:none}"));

    auto* ok = Find<QPushButton>(ui, "btn_ok");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(200, 250, 80, 30));
    QCOMPARE(ok->styleSheet(), QStringLiteral("QPushButton{color: red;}"));
    std::vector<QPushButton*> buttons;
    // The count is checked before buttons[0] is read; QCOMPARE leaves the function on a mismatch,
    // so the index stays in range. UIButton objects are not counted here but have a list of their
    // own.
    QCOMPARE(ui.GetButtons(buttons), 2);
    QCOMPARE(buttons[0], ok);
    std::vector<UIButton*> kitButtons;
    QCOMPARE(ui.GetUIButtons(kitButtons), 1);
    QCOMPARE(kitButtons[0]->objectName(), QStringLiteral("btn_close"));

    auto* password = Find<QLineEdit>(ui, "edit_a");
    QVERIFY(password);
    QCOMPARE(password->echoMode(), QLineEdit::Password); // "TRUE" compared in lower case
    QCOMPARE(password->text(), QStringLiteral("abc"));
    QCOMPARE(Find<QLineEdit>(ui, "edit_b")->styleSheet(), LINEEDIT_STYLE); // every built line edit wears it

    auto* sizes = Find<QComboBox>(ui, "com_size");
    QVERIFY(sizes);
    QCOMPARE(sizes->count(), 3);
    QCOMPARE(sizes->itemText(2), QStringLiteral("22"));
    QCOMPARE(sizes->currentText(), QStringLiteral("20"));
    QVERIFY(!sizes->isEditable());
    QCOMPARE(Find<QComboBox>(ui, "com_none")->currentIndex(), -1); // select beyond the items

    // Inside a uiwidget without layout a label stays on the window, a line edit joins the panel.
    auto* panel = Find<UIWidget>(ui, "panel");
    QVERIFY(panel);
    QCOMPARE(panel->BackgroundColor(), QColor("#FFFFFF"));
    QCOMPARE(Find<QLabel>(ui, "in_panel_label")->parentWidget(), &page);
    QCOMPARE(Find<QLineEdit>(ui, "in_panel_edit")->parentWidget(), panel);

    // Unknown and no-object tags build nothing; an unnamed select button keeps no name.
    QVERIFY(!ui.FindWidget(QStringLiteral("ghost")));
    QVERIFY(!ui.FindWidget(QStringLiteral("ghost_rect")));
    // An empty name is a valid key for widgets and finds the unnamed one. FindForm differs: it
    // refuses an empty name.
    auto* select = qobject_cast<UISelectButton*>(ui.FindWidget(QString()));
    QVERIFY(select);
    QVERIFY(select->objectName().isEmpty());
}

void tst_uimanage::repeatedBuildsAreIdentical()
{
    // Both pages are alive at the same time, so neither build can borrow widgets from the other.
    TPanelBase first(QStringLiteral("form_basic"));
    TPanelBase second(QStringLiteral("form_basic"));
    const QString a = Describe(&first);
    // Keeps the comparison below from passing on two empty descriptions.
    QVERIFY(a.contains(QStringLiteral("label_title")));
    QCOMPARE(Describe(&second), a);

    // Two parses of one file give the same records, attribute order included.
    uimanage one;
    uimanage two;
    const QString path = TestSourceDir() + QStringLiteral("/tests/ui/fixtures/layouts.xml");
    // A null target is accepted: the file is parsed into records and no window is needed.
    QVERIFY(one.LoadFile(path, nullptr));
    QVERIFY(two.LoadFile(path, nullptr));
    FormNode nodeOne;
    FormNode nodeTwo;
    QVERIFY(one.FindForm(QStringLiteral("form_basic"), nodeOne));
    QVERIFY(two.FindForm(QStringLiteral("form_basic"), nodeTwo));
    QCOMPARE(DescribeNode(nodeOne), DescribeNode(nodeTwo));
    const QString described = DescribeNode(nodeOne);
    QVERIFY(described.indexOf(QStringLiteral("pos=10, 20")) < described.indexOf(QStringLiteral("text=Hello")));
}

void tst_uimanage::layoutFormFillsItsLayout()
{
    TPanelBase page(QStringLiteral("form_layout"));
    uimanage& ui = page.Registry();
    auto* layout = qobject_cast<QVBoxLayout*>(page.layout());
    QVERIFY(layout);
    // QMargins takes left, top, right and bottom, so four different numbers catch a swapped pair.
    QCOMPARE(layout->contentsMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(layout->spacing(), 5);
    QCOMPARE(page.font().pixelSize(), 12); // the form overrides the root

    // FindWidget also returns layouts, which are not widgets; hence the direct cast in place of
    // Find with a widget type.
    auto* row = qobject_cast<QHBoxLayout*>(ui.FindWidget(QStringLiteral("row")));
    QVERIFY(row);
    QCOMPARE(row->count(), 3); // l1, the stretch, l2
    // The stretch counts as an item at index 1, so the second label is at index 2.
    QCOMPARE(row->itemAt(0)->widget(), Find<QWidget>(ui, "l1"));
    QCOMPARE(row->itemAt(2)->widget(), Find<QWidget>(ui, "l2"));

    // isVisible is false for any child of a window not yet shown, so the check on shown_label
    // needs the page on screen.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!Find<QWidget>(ui, "hidden_widget")->isVisible());
    QVERIFY(Find<QWidget>(ui, "shown_label")->isVisible());
}

void tst_uimanage::unknownFormLeavesWindowEmpty()
{
    TPanelBase page(QStringLiteral("no_such_form"));
    QVERIFY(page.findChildren<QWidget*>().isEmpty());
    QVERIFY(!page.layout());
    std::vector<QPushButton*> buttons;
    QCOMPARE(page.Registry().GetButtons(buttons), 0);

    // A failed lookup must leave the caller's record alone; the name set here shows whether it was
    // written to.
    FormNode untouched;
    untouched.name = QStringLiteral("kept");
    QVERIFY(!AppFormRegistry()->FindForm(QStringLiteral("no_such_form"), untouched));
    QVERIFY(!AppFormRegistry()->FindForm(QString(), untouched));
    QCOMPARE(untouched.name, QStringLiteral("kept"));
}

void tst_uimanage::duplicateFormNameFindsFirst()
{
    FormNode node;
    QVERIFY(AppFormRegistry()->FindForm(QStringLiteral("dup"), node));
    // The empty child list tells which of the forms sharing this name came back.
    QVERIFY(node.children.isEmpty());
    QCOMPARE(node.tag, QStringLiteral("window"));
    QCOMPARE(node.Attribute(QStringLiteral("font_size")), QStringLiteral("14"));
}

void tst_uimanage::badFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    // Separates a file that is not there from one that is there but has no bytes; the content is
    // empty in both rows.
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    // The form's name comes before the error, so a loader that kept what it had read so far would
    // still find it.
    QTest::newRow("unclosed") << QByteArray("<window><param a=\"1\"/><from name=\"broken\"><label></from></window>") << true;
    QTest::newRow("garbage") << QByteArray("not xml at all") << true;
    // The form is complete and closed before the error, yet the whole file must be refused with no
    // record kept from it.
    QTest::newRow("trailing junk") << QByteArray("<window><from name=\"broken\"/></window><x>") << true;
}

void tst_uimanage::badFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.path() + "/layouts.xml";
    if (exists) {
        // The file object lives only inside this block; its destructor flushes and closes the file
        // before LoadFile reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    {
        // The lock ends with this block. LoadFile logs through the hook, which takes the same
        // mutex, and a std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    uimanage registry;
    QWidget target;
    QVERIFY(!registry.LoadFile(path, &target));
    FormNode node;
    QVERIFY(!registry.FindForm(QStringLiteral("broken"), node));
    // The refusal must come before anything is built, so the target window stays without children.
    QVERIFY(target.findChildren<QWidget*>().isEmpty());
    std::lock_guard<std::mutex> lock(logMutex);
    // Exactly one line for the load and the failed lookup together: the refusal is reported once
    // and FindForm adds nothing.
    QCOMPARE(logLines.size(), 1);
    QVERIFY(logLines[0].contains(QStringLiteral("layouts file")));
}

void tst_uimanage::textInputsTakeTheirAttributes_data()
{
    QTest::addColumn<QString>("tag");
    // Qt names the content differently: QLineEdit has text, the multi-line edits have plainText.
    QTest::addColumn<QByteArray>("textProperty");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("takesStyleSheet");
    // The tip comes first, so a later placeholder shows only where the kind takes it.
    QTest::newRow("lineedit") << "lineedit" << QByteArray("text") << "hint" << "tip" << false;
    QTest::newRow("ptextedit") << "ptextedit" << QByteArray("plainText") << "hint" << "tip" << true;
    // Here the tip becomes both tooltip and placeholder text, and the later placeholder attribute
    // does not replace it.
    QTest::newRow("textedit") << "textedit" << QByteArray("plainText") << "tip" << "tip" << true;
    // For this kind the tip never reaches the tooltip, so an empty one is expected.
    QTest::newRow("buttonedit") << "buttonedit" << QByteArray("text") << "hint" << "" << true;
    QTest::newRow("uilineedit") << "uilineedit" << QByteArray("text") << "hint" << "tip" << true;
}

void tst_uimanage::textInputsTakeTheirAttributes()
{
    QFETCH(QString, tag);
    QFETCH(QByteArray, textProperty);
    QFETCH(QString, placeholder);
    QFETCH(QString, tip);
    QFETCH(bool, takesStyleSheet);
    QTemporaryDir dir;
    const QString path = dir.path() + "/layouts.xml";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The tag under test replaces %1, and the attributes are the same for each kind. Tip
        // stands before placeholder, an order the expected values depend on; readonly in capitals
        // must count as true.
        file.write(QStringLiteral("<window><from name=\"f\"><%1 name=\"e\" pos=\"1,2,100,20\" text=\"abc\" "
                                  "readonly=\"TRUE\" tip=\"tip\" placeholder=\"hint\" "
                                  "stylesheet=\"QWidget{margin: 1px;}\"/></from></window>")
                       .arg(tag)
                       .toUtf8());
    }
    uimanage registry;
    QVERIFY(registry.LoadFile(path, nullptr));
    FormNode node;
    QVERIFY(registry.FindForm(QStringLiteral("f"), node));
    QWidget target;
    // The form is built by hand because LoadFile was given no target. The registry then knows the
    // widget by its name.
    registry.BuildForm(node, &target);
    auto* edit = qobject_cast<QWidget*>(registry.FindWidget(QStringLiteral("e")));
    QVERIFY(edit);
    // Reading through property names lets one test serve edit classes that share no base class
    // with these getters.
    QCOMPARE(edit->property(textProperty.constData()).toString(), QStringLiteral("abc"));
    QCOMPARE(edit->property("readOnly").toBool(), true);
    QCOMPARE(edit->property("placeholderText").toString(), placeholder);
    QCOMPARE(edit->toolTip(), tip);
    QCOMPARE(edit->pos(), QPoint(1, 2)); // the line edit's own style sets a height of its own
    QCOMPARE(edit->width(), 100);
    // Compares two booleans: the sheet must match where the kind takes it, and must differ for the
    // plain lineedit, which wears its own style.
    QCOMPARE(edit->styleSheet() == QStringLiteral("QWidget{margin: 1px;}"), takesStyleSheet);
}

void tst_uimanage::missingPictureLeavesWidgetBlank()
{
    TPanelBase page(QStringLiteral("form_basic"));
    uimanage& ui = page.Registry();
    auto* label = Find<QLabel>(ui, "label_missing");
    QVERIFY(label);
    QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
    auto* logo = Find<UIImage>(ui, "logo");
    QVERIFY(logo);
    QVERIFY(logo->Picture().isNull());
    QCOMPARE(logo->parentWidget(), &page); // a picture never opens a window of its own
    // The counterpart to the blank ones: a picture that does load, and is marked as a circle.
    auto* avatar = Find<UIImage>(ui, "avatar");
    QVERIFY(avatar && !avatar->Picture().isNull() && avatar->IsCircle());

    auto* close = Find<UIButton>(ui, "btn_close");
    QVERIFY(close && !close->Picture().isNull());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(close, &enter); // its hover picture is missing
    // The button goes blank while hovered instead of keeping the normal picture.
    QVERIFY(close->Picture().isNull());

    // Painting everything, the blank ones included, works.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage shot = page.grab().toImage();
    QVERIFY(!shot.isNull());
    const QImage blank = logo->grab().toImage();
    QVERIFY(!blank.isNull());
    // The circle picture is drawn over the window: its centre is blue.
    const QPoint centre = avatar->geometry().center();
    // geometry() counts from the parent and the shot from the page, so the point fits while the
    // avatar sits directly on the page and one pixel of the grab is one widget pixel.
    QCOMPARE(shot.pixelColor(centre), QColor(Qt::blue));
}

void tst_uimanage::focusChainWraps()
{
    TPanelBase page(QStringLiteral("form_basic"));
    uimanage& ui = page.Registry();
    page.show();
    page.activateWindow();
    // Keyboard focus is held only in the active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    auto* first = Find<QLineEdit>(ui, "edit_a");
    auto* second = Find<QLineEdit>(ui, "edit_b");
    auto* last = Find<QLineEdit>(ui, "in_panel_edit");
    first->setFocus();
    // Focus can arrive a few events later; QTRY_VERIFY keeps the event loop running until it does
    // or the time is up.
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Return);
    QTRY_VERIFY(second->hasFocus());
    // Jumps straight to the end of the chain. This edit belongs to the panel and not to the page,
    // yet it is part of the same chain.
    last->setFocus();
    QTRY_VERIFY(last->hasFocus());
    QTest::keyClick(last, Qt::Key_Return); // the chain wraps to the first field
    QTRY_VERIFY(first->hasFocus());
}

void tst_uimanage::parseIntList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("blanks") << "120, 18, 545, 30" << QVector<int>{120, 18, 545, 30};
    // An empty part becomes 0 and keeps its place, so the numbers after it do not shift.
    QTest::newRow("empty parts") << "1,,3" << QVector<int>{1, 0, 3};
    QTest::newRow("not a number") << "#05528B" << QVector<int>{0};
    // Empty text still gives one part, hence a single 0 and not an empty list.
    QTest::newRow("empty") << "" << QVector<int>{0};
}

void tst_uimanage::parseIntList()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, expected);
    QCOMPARE(uimanage::ParseIntList(text), expected);
}

QTEST_MAIN(tst_uimanage)
#include "tst_uimanage.moc"
