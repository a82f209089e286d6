/*
 * Exercises the room list's cards: the life of each card's QMovie, late or broken thumbnails,
 * playback by visibility, click signals and the hover zoom. Cards are added with AddRoom and their
 * movies read back through MovieOf, with guarded pointers showing when a movie has been deleted.
 * grab() forces a paint, the moment at which a new or changed thumbnail file is picked up. Each
 * test builds its own list, and those that need a file use their own name in the shared temporary
 * directory, so they don't depend on each other's order.
 */
#include "core/tdatawork.h"
#include "shell/roomlistwidget.h"

#include <QMovie>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A QVERIFY that fails here marks the test as failed but returns from this helper only, so the
// caller still runs on.
void WritePicture(const QString& path, int side = 32)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "PNG"));
}

// Guarded pointers let the caller ask after Clear whether the movies still exist, without touching
// freed memory.
QList<QPointer<QMovie>> Movies(const RoomListWidget& list)
{
    QList<QPointer<QMovie>> movies;
    for (int i = 0; i < list.count(); ++i)
        movies.append(RoomListWidget::MovieOf(list.item(i)));
    return movies;
}
} // namespace

class TestRoomList : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

private slots:
    void clearFreesEveryMovie()
    {
        const QString picture = dir.filePath("a.png");
        WritePicture(picture);
        RoomListWidget list;
        for (int i = 0; i < 20; ++i)
            list.AddRoom(picture, i, QString::number(100 + i), QString("room %1").arg(i));
        QCOMPARE(list.count(), 20);
        const QList<QPointer<QMovie>> movies = Movies(list);
        for (const auto& movie : movies)
            QVERIFY(movie && movie->isValid() && movie->cacheMode() == QMovie::CacheAll);
        // The ids are 100 + i, so the card at row 3 carries "103".
        QCOMPARE(list.item(3)->data(CardRole::Id).toString(), QString("103"));
        // Each card also stores a pointer to its own item, so code that holds only the model data
        // can get back to the item.
        QCOMPARE(list.item(3)->data(CardRole::Item).value<QListWidgetItem*>(), list.item(3));

        // The movies are checked without running the event loop, so Clear has to delete them
        // before it returns; a deferred deletion would fail here.
        list.Clear();
        QCOMPARE(list.count(), 0);
        for (const auto& movie : movies)
            QVERIFY(movie.isNull());
    }

    void thumbnailArrivingLater()
    {
        const QString late = dir.filePath("late.png");
        RoomListWidget list;
        list.resize(600, 600);
        list.AddRoom(late, 0, "7", "late");
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QPointer<QMovie> first = RoomListWidget::MovieOf(list.item(0));
        // A card whose file is missing still owns a movie, but an invalid one.
        QVERIFY(first && !first->isValid());
        list.grab(); // paints the fallback, no file yet
        // Painting while the file is absent must not replace the movie, otherwise each repaint
        // would create another.
        QCOMPARE(RoomListWidget::MovieOf(list.item(0)), first.data());

        WritePicture(late);
        list.grab(); // the next paint shows a movie of the file
        // The list may reload the same movie or put a new one in its place; the test accepts both
        // and checks for freeing only in the second case.
        QMovie* second = RoomListWidget::MovieOf(list.item(0));
        QVERIFY(second && second->isValid());
        if (second != first.data())
            QTRY_VERIFY(first.isNull()); // a replaced movie is freed
        QVERIFY(!second->currentPixmap().isNull()); // the card shows the picture, not the logo
    }

    void brokenThumbnailIsTriedOnce()
    {
        const QString broken = dir.filePath("broken.png");
        RoomListWidget list;
        list.resize(600, 600);
        list.AddRoom(broken, 0, "8", "broken");
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QPointer<QMovie> original = RoomListWidget::MovieOf(list.item(0));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>not a picture</html>");
        file.close();
        list.grab(); // the file exists now: one new movie is tried
        QPointer<QMovie> retried = RoomListWidget::MovieOf(list.item(0));
        // The new attempt is a different object and again invalid, since the file exists but holds
        // no image.
        QVERIFY(retried && retried != original.data() && !retried->isValid());
        QTRY_VERIFY(original.isNull());
        // Unchanged file: no more attempts, however often the card is painted.
        for (int i = 0; i < 5; ++i)
            list.grab();
        // The same pointer after five paints shows that no further movie was made for the
        // unchanged file.
        QCOMPARE(RoomListWidget::MovieOf(list.item(0)), retried.data());
        // Once the file holds a picture, the card shows it.
        WritePicture(broken);
        // Rewriting the file ends the standstill: a single paint is enough to swap the failed
        // movie for a valid one.
        list.grab();
        QVERIFY(RoomListWidget::MovieOf(list.item(0))->isValid());
    }

    void onlyVisibleCardsPlay()
    {
        const QString picture = dir.filePath("p.png");
        WritePicture(picture);
        RoomListWidget list;
        // A viewport this small fits one column of the 230 by 260 grid and little more than one
        // row. Card 29 then starts about 29 * 260 = 7540 pixels down, far out of view.
        list.resize(300, 300);
        for (int i = 0; i < 30; ++i)
            list.AddRoom(picture, i, QString::number(i), "r");
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_COMPARE(list.gridSize(), QSize(230, 260));
        // Called directly so that the play states can be checked at once, without waiting for the
        // list to update them by itself.
        list.updateMoviePlayState();
        QCOMPARE(RoomListWidget::MovieOf(list.item(0))->state(), QMovie::Running);
        QCOMPARE(RoomListWidget::MovieOf(list.item(29))->state(), QMovie::NotRunning);
        list.scrollToItem(list.item(29));
        QTRY_COMPARE(RoomListWidget::MovieOf(list.item(29))->state(), QMovie::Running);
        // Checked without waiting, so card 0 must have stopped by the time card 29 is seen
        // running.
        QCOMPARE(RoomListWidget::MovieOf(list.item(0))->state(), QMovie::NotRunning);
    }

    void clickReportsTheRoom()
    {
        RoomListWidget list;
        list.AddRoom(QString(), 0, "4321", "x");
        QSignalSpy clicked(&list, &RoomListWidget::roomClicked);
        QSignalSpy doubled(&list, &RoomListWidget::roomDoubleClicked);
        // The base class signals are emitted by hand, which tests the wiring to the room signals
        // without mouse events or a visible list.
        emit list.itemClicked(list.item(0));
        emit list.itemDoubleClicked(list.item(0));
        // A null item must be ignored: the click count below stays at 1.
        list.onItemClicked(nullptr);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QString("4321"));
        QCOMPARE(doubled.count(), 1);
    }

    void hoverZoomsInAndOut()
    {
        RoomListWidget list;
        list.AddRoom(QString(), 0, "1", "a");
        list.AddRoom(QString(), 0, "2", "b");
        RoomListDelegate* delegate = list.Delegate();
        const QModelIndex a = list.model()->index(0, 0);
        const QModelIndex b = list.model()->index(1, 0);
        delegate->SetHoveredIndex(a);
        // No event loop runs until the wait further down, so the timer is active but cannot add
        // ticks between the manual ones.
        QVERIFY(delegate->Animating());
        QCOMPARE(delegate->Progress(a), 0.0);
        // The ticks are driven by hand here: 0.08 per tick, 13 ticks to the end.
        for (int i = 0; i < 12; ++i)
            delegate->updateAnimations();
        // 0.08 has no exact binary form, so the sum of twelve steps is compared with a tolerance.
        QVERIFY(qAbs(delegate->Progress(a) - 0.96) < 1e-9);
        delegate->updateAnimations();
        delegate->updateAnimations();
        // -1 means that no animation is running for the index. The thirteenth tick would reach
        // 1.04, past the end at 1, and the extra tick must not start it again.
        QCOMPARE(delegate->Progress(a), -1.0); // finished: the hovered card stays zoomed
        // Moving on: the new card zooms in while the old one zooms out.
        delegate->SetHoveredIndex(b);
        delegate->updateAnimations();
        // One tick moves both cards: the old one falls from 1 to 0.92 while the new one rises from
        // 0 to 0.08.
        QVERIFY(qAbs(delegate->Progress(a) - 0.92) < 1e-9);
        QVERIFY(qAbs(delegate->Progress(b) - 0.08) < 1e-9);
        // Leaving the list zooms the last card out; finished cards stop the timer.
        delegate->SetHoveredIndex(QModelIndex());
        // Here the real timer does the work, as the waiting macro runs the event loop.
        QTRY_VERIFY(!delegate->Animating());
        QCOMPARE(delegate->Progress(b), -1.0);
        // Clearing the list forgets the hovered card.
        delegate->SetHoveredIndex(a);
        // Hovering has just started an animation, so Clear is tested in mid-zoom. It must drop the
        // index and stop the timer, since the row they refer to is gone.
        list.Clear();
        QVERIFY(!delegate->HoveredIndex().isValid());
        QVERIFY(!delegate->Animating());
    }
};

QTEST_MAIN(TestRoomList)
#include "tst_roomlistwidget.moc"
