// The image button: its object name is reported on a left press only, and the
// hover picture shows only while the pointer is over it.

#include "ui/uibutton.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Drives buttons that are not shown: QTest makes the presses, and enter and leave events go
// straight to the widget.
class TestUIButton : public QObject {
    Q_OBJECT
private slots:
    void leftPressReportsName();
    void hoverSwapsPicture();
};

void TestUIButton::leftPressReportsName()
{
    UIButton button;
    button.setObjectName(QStringLiteral("btn_send"));
    button.resize(40, 20);
    // With mouse tracking on, Qt delivers move events even while no button is held.
    QVERIFY(button.hasMouseTracking());
    QSignalSpy clicked(&button, &UIButton::buttonclicked);

    // The right press comes first, so the count of 1 after the left press can only come from the
    // left one.
    QTest::mousePress(&button, Qt::RightButton);
    QCOMPARE(clicked.count(), 0);
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<QObject*>(), &button);
    QCOMPARE(clicked.at(0).at(1).toString(), QStringLiteral("btn_send"));
}

void TestUIButton::hoverSwapsPicture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString normal = dir.filePath(QStringLiteral("n.png"));
    const QString hover = dir.filePath(QStringLiteral("h.png"));
    // The pixels are never set; the two pictures are told apart by size alone, 3x2 against 5x4.
    QImage(3, 2, QImage::Format_RGB32).save(normal);
    QImage(5, 4, QImage::Format_RGB32).save(hover);

    UIButton button;
    button.SetImages(normal, hover);
    QCOMPARE(button.Picture().size(), QSize(3, 2));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.Picture().size(), QSize(5, 4));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    // Leaving must bring the normal picture back without a second SetImages.
    QCOMPARE(button.Picture().size(), QSize(3, 2));
}

QTEST_MAIN(TestUIButton)
#include "tst_uibutton.moc"
