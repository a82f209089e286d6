// The emoticon picker over a throw-away installation: cells per size, paging
// and its navigation, tabs, a missing folder, the preview's side, and a
// click that inserts the picture into the text box and hides the picker.

#include "room/temojiwidget.h"
#include "roomtestutil.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QtTest>

namespace {

// Counts the cells that would show if the picker itself did, so the result doesn't depend on
// whether the picker's own window is visible. Hidden surplus cells are left out, which makes this
// number differ from Cells().size().
int ShownCells(const TEmojiWidget& picker)
{
    int shown = 0;
    for (const TEmojeButton* cell : picker.Cells())
        shown += cell->isVisibleTo(const_cast<TEmojiWidget*>(&picker)) ? 1 : 0;
    return shown;
}

// The image names in a document, in order.
QStringList ImageNames(const QTextDocument* document)
{
    // Neighbouring characters of the same format form one fragment, so two copies of the same
    // picture side by side would give a single name.
    QStringList names;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                names.append(format.toImageFormat().name());
        }
    }
    return names;
}

// Writes e000.png, e001.png and so on. The number is padded to three digits so that name order is
// also number order up to 999. Stops with false at the first picture that can't be saved, which
// also catches a folder that could not be made.
bool WritePictures(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    for (int i = 0; i < count; ++i) {
        if (!image.save(QStringLiteral("%1/e%2.png").arg(folder).arg(i, 3, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

} // namespace

// The tests share one installation, written once and only read afterwards. Each test builds its
// own picker, so no page, tab or size carries over from one to the next.
class TestTEmojiWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void paging_data();
    void paging();
    void switchingTabsReturnsToTheFirstPage();
    void resizingKeepsOrMakesCells();
    void previewTakesTheOtherSide_data();
    void previewTakesTheOtherSide();
    void clickInsertsThePictureAndHides();

private:
    QTemporaryDir home;
};

void TestTEmojiWidget::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    const QString root = home.path() + "/data/Emotions/";
    // Emptied first, because the expected pages rest on exactly 100 files: 72 + 28 at 72 cells a
    // page, or seven pages at 15.
    QDir(root + "mr").removeRecursively();
    QVERIFY(WritePictures(root + "mr", 100));
    QVERIFY(WritePictures(root + "jd", 3));
    // A sub-folder is not a picture; "ffz" and the others stay missing.
    QVERIFY(QDir().mkpath(root + "jd/nested"));
}

void TestTEmojiWidget::paging_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("turns"); // page turns: positive forward, negative back
    QTest::addColumn<int>("perPage");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    QTest::newRow("520x300, first page") << QSize(520, 300) << "mr" << 0 << 72 << 72 << "1/2" << false << true;
    QTest::newRow("520x300, second page: 28 shown, 44 hidden")
        << QSize(520, 300) << "mr" << 1 << 72 << 28 << "2/2" << true << false;
    // The first click reaches page 2 and disables the button; the other four must change nothing.
    QTest::newRow("past the last page stays there") << QSize(520, 300) << "mr" << 5 << 72 << 28 << "2/2" << true
                                                    << false;
    QTest::newRow("back before the first page") << QSize(520, 300) << "mr" << -1 << 72 << 72 << "1/2" << false
                                                << true;
    // Three files at one cell a page make three pages, so one turn forward stops in the middle
    // with both buttons enabled.
    QTest::newRow("30x30: one cell") << QSize(30, 30) << "jd" << 1 << 1 << 1 << "2/3" << true << true;
    // Three files for four cells: the last cell stays hidden. Counting the nested folder as a file
    // would show four.
    QTest::newRow("two by two") << QSize(100, 122) << "jd" << 0 << 4 << 3 << "1/1" << false << false;
    QTest::newRow("missing folder: one empty page") << QSize(520, 300) << "ffz" << 1 << 72 << 0 << "1/1" << false
                                                    << false;
}

void TestTEmojiWidget::paging()
{
    QFETCH(QSize, size);
    QFETCH(QString, category);
    QFETCH(int, turns);
    QFETCH(int, perPage);
    QFETCH(int, shown);
    QFETCH(QString, label);
    QFETCH(bool, prev);
    QFETCH(bool, next);
    TEmojiWidget picker(nullptr);
    picker.setGeometry(QRect(QPoint(40, 40), size));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.size(), size); // callers size it, whatever its controls want
    picker.SelectCategory(category);
    for (int i = 0; i < qAbs(turns); ++i)
        QTest::mouseClick(turns > 0 ? picker.NextButton() : picker.PrevButton(), Qt::LeftButton);
    QCOMPARE(TEmojiWidget::CellsPerPage(picker.size()), perPage);
    // At least, not exactly: the picker may hold hidden cells beyond those a page needs.
    QVERIFY(picker.Cells().size() >= perPage);
    QCOMPARE(ShownCells(picker), shown);
    QCOMPARE(picker.PageLabel()->text(), label);
    QCOMPARE(picker.PrevButton()->isEnabled(), prev);
    QCOMPARE(picker.NextButton()->isEnabled(), next);
    // Shown cells carry the category's files of this page, in order.
    const QStringList files = picker.Files(category);
    // The label counts pages from 1. For "2/2" at 72 a page, first is (2 - 1) * 72 = 72, so cells
    // 0 to 27 must carry files 72 to 99.
    const int first = (label.section('/', 0, 0).toInt() - 1) * perPage;
    for (int i = 0; i < shown; ++i)
        QCOMPARE(picker.Cells().at(i)->property("file").toString(), files.at(first + i));
}

void TestTEmojiWidget::switchingTabsReturnsToTheFirstPage()
{
    TEmojiWidget picker(nullptr);
    picker.resize(520, 300);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.Tabs().size(), 8);
    QVERIFY(picker.Tabs().first()->IsSelected());
    picker.ShowNextPage();
    // CurrentPage counts from 0, so 1 here is the page labelled "2/2".
    QCOMPARE(picker.CurrentPage(), 1);
    UICheckBoxButton* jd = picker.Tabs().at(1);
    QCOMPARE(jd->objectName(), QStringLiteral("jd"));
    QTest::mouseClick(jd, Qt::LeftButton);
    QCOMPARE(picker.CurrentCategory(), QStringLiteral("jd"));
    QCOMPARE(picker.CurrentPage(), 0);
    QCOMPARE(picker.PageLabel()->text(), QStringLiteral("1/1"));
    QCOMPARE(ShownCells(picker), 3);
    for (const UICheckBoxButton* tab : picker.Tabs())
        QCOMPARE(tab->IsSelected(), tab == jd);
    // Back on the first tab, the first page again.
    QTest::mouseClick(picker.Tabs().first(), Qt::LeftButton);
    // This tab was left on its second page; a remembered page would give "2/2".
    QCOMPARE(picker.PageLabel()->text(), QStringLiteral("1/2"));
}

void TestTEmojiWidget::resizingKeepsOrMakesCells()
{
    TEmojiWidget picker(nullptr);
    picker.resize(520, 300);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    picker.resize(218, 164); // 3 rows of 5
    // Polled, since the cells may be laid out only after the resize call has returned. The 100
    // files at 15 a page make the seven pages checked below.
    QTRY_COMPARE(ShownCells(picker), 15);
    QCOMPARE(picker.Cells().size(), 72); // the surplus is kept, hidden
    QCOMPARE(picker.PageLabel()->text(), QStringLiteral("1/7"));
    picker.resize(680, 300); // 6 rows of 16
    QTRY_COMPARE(ShownCells(picker), 96);
    // The 72 cells already there are not enough for 96, so 24 more are made.
    QCOMPARE(picker.Cells().size(), 96);
}

void TestTEmojiWidget::previewTakesTheOtherSide_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("left");
    QTest::newRow("left half: at the right edge") << 0 << 520 - 85;
    // The picker shows 72 cells in 6 rows at this size, 12 to a row, so cell 11 is the last of the
    // first row.
    QTest::newRow("right half: at 5") << 11 << 5;
}

void TestTEmojiWidget::previewTakesTheOtherSide()
{
    QFETCH(int, cell);
    QFETCH(int, left);
    TEmojiWidget picker(nullptr);
    picker.resize(520, 300);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    TEmojeButton* button = picker.Cells().at(cell);
    // Both rows send this same event yet expect different sides, so the side has to come from the
    // cell's place in the picker, not from the event's coordinates. Sending it directly also keeps
    // the real mouse pointer out of the test.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    QVERIFY(button->IsHovered());
    QVERIFY(picker.Preview()->isVisible());
    QCOMPARE(picker.Preview()->geometry(), QRect(left, 6, 100, 100));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QVERIFY(!button->IsHovered());
    QVERIFY(!picker.Preview()->isVisible());
}

void TestTEmojiWidget::clickInsertsThePictureAndHides()
{
    // Declared before the picker, so it is destroyed after it and the picker's target stays valid
    // throughout.
    QTextEdit target;
    target.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = target.textCursor();
    cursor.setPosition(1);
    // textCursor() hands out a copy; without setting it back, the box's own cursor would not move
    // between "a" and "b".
    target.setTextCursor(cursor);
    TEmojiWidget picker(&target);
    picker.resize(520, 300);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    picker.SelectCategory(QStringLiteral("jd"));
    TEmojeButton* cell = picker.Cells().at(2);
    const QString file = cell->property("file").toString();
    QVERIFY(file.startsWith(home.path() + "/data/Emotions/jd/"));
    QTest::mouseClick(cell, Qt::LeftButton);
    // The picture's name in the document is the full file path the cell carries, and it is there
    // exactly once.
    QCOMPARE(ImageNames(target.document()), QStringList {file});
    // Inserted where the cursor stood.
    QCOMPARE(target.toPlainText(), QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + "b");
    QVERIFY(!picker.isVisible());
}

QTEST_MAIN(TestTEmojiWidget)
#include "tst_temojiwidget.moc"
