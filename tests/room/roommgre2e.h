#pragma once
// Room management in the real program as the end-to-end tests see it: the
// hall's search and first card, the room header's admin button, places in the
// room management dialog, its boxes, and grabs of the screen.

#include "room/memberse2e.h"

#include <QGuiApplication>
#include <QScreen>

namespace roommgre2e {

using roome2e::Client;
using roome2e::WindowOf;

constexpr int kOwnRoom = 10001;

// The hall's title bar: the search box; in a room the admin button. Both keep
// their distance from the right edge.
constexpr int kSearchFromRight = 420;
constexpr int kAdminFromRight = 312;
constexpr int kTitleButtonY = 37;
const QPoint kFirstCard(362, 216);
// The name row under the first card's picture.
const QRect kFirstCardName(258, 346, 208, 24);

// Places in the room management dialog.
const QPoint kThumbButton(83, 146);
const QRect kThumbPicture(50, 50, 64, 64);
inline QPoint PageButton(int page) { return {76, 213 + page * 40}; }
const QPoint kNameEdit(415, 60);
const QPoint kForbidPublicChat(290, 355);
const QPoint kNoticeEdit(400, 290);
const QPoint kGreetEdit(400, 170);
const QPoint kCommitFromBottomRight(96, 22);
const QPoint kCancelFromBottomRight(40, 22);
// Page 3: the first row and the "删除 " button of each table.
const QPoint kFirstManager(312, 118);
const QPoint kRemoveManager(312, 462);
const QPoint kFirstBlacklisted(567, 118);
const QPoint kRemoveBlacklisted(567, 462);

// A part of a window as the screen shows it.
inline QImage GrabWindow(const QString& window, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window.toULongLong(), part.x(), part.y(), part.width(), part.height()).toImage()
                  : QImage();
}

inline int CountColour(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 30;
        }
    }
    return n;
}

// The program's visible windows other than the main window.
inline QStringList OtherWindows(qint64 pid, const QString& main)
{
    QStringList found;
    for (const QString& w : e2e::xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        if (!w.isEmpty() && w != main && e2e::windowSize(w).width() > 100)
            found << w;
    }
    return found;
}

inline void TypeInto(const QString& window, const QPoint& at, const QString& text)
{
    e2e::xdo({"windowactivate", "--sync", window});
    e2e::clickAt(window, at.x(), at.y());
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    if (!text.isEmpty())
        e2e::typeText(text);
}

// Logs in and shows the hall; its window, "" when the program shows no login
// dialog or no hall.
inline QString LogIn(QProcess* process, const QString& account)
{
    if (WindowOf(process->processId(), QString::fromUtf8("Pelago直播"), 60000).isEmpty())
        return QString();
    QTest::qWait(1500); // keys typed while the fresh dialog settles may be lost
    const QString main = roome2e::LogInToHall(process, account);
    QTest::qWait(4000); // the hall's first load, past its refresh guard
    return main;
}

// Searches the hall for the room by its number (a fresh room list).
inline void SearchRoom(const QString& hall, int room)
{
    e2e::xdo({"windowraise", hall});
    e2e::clickAt(hall, e2e::windowSize(hall).width() - kSearchFromRight, kTitleButtonY);
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(QString::number(room));
    e2e::xdo({"key", "Return"});
    QTest::qWait(2000);
}

// Enters the room of the hall's first card and lays its window out at `at`
// in Client's size.
inline void EnterFirstCard(const QString& hall, const QPoint& at)
{
    e2e::clickAt(hall, kFirstCard.x(), kFirstCard.y());
    QVERIFY2(e2e::waitFor([&] { return e2e::xdo({"getwindowname", hall}) == QString::number(kOwnRoom); }, 20000),
             "room not entered");
    QTest::qWait(2000);
    e2e::xdo({"windowsize", hall, QString::number(Client::kWidth), QString::number(Client::kHeight)});
    e2e::xdo({"windowmove", hall, QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(1000);
}

// Presses the admin button of a room window; the window that opens in `ms`, or "".
inline QString PressAdmin(qint64 pid, const QString& room, int ms = 10000)
{
    e2e::xdo({"windowraise", room});
    e2e::clickAt(room, Client::kWidth - kAdminFromRight, kTitleButtonY);
    QString dialog;
    e2e::waitFor([&] {
        dialog = OtherWindows(pid, room).value(0);
        return !dialog.isEmpty();
    }, ms);
    QTest::qWait(800);
    return dialog;
}

inline void ClickFromBottomRight(const QString& dialog, const QPoint& offset)
{
    const QSize size = e2e::windowSize(dialog);
    e2e::xdo({"windowactivate", "--sync", dialog});
    e2e::clickAt(dialog, size.width() - offset.x(), size.height() - offset.y());
}

// Presses OK on the box titled "提示"; true once it is gone.
inline bool AnswerBox()
{
    const QString box = e2e::findWindow(QString::fromUtf8("提示"), 15000);
    if (box.isEmpty())
        return false;
    const auto gone = [&] {
        return !e2e::xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("提示")}).split('\n').contains(box);
    };
    ClickFromBottomRight(box, QPoint(53, 28));
    return e2e::waitFor(gone, 10000);
}

// Whether a page of the program whose address ends in `file` holds `text`.
inline bool PageHolds(int port, const QString& file, const QString& text)
{
    for (const devtools::Target& target : devtools::Targets(port)) {
        devtools::Page page;
        if (target.url.endsWith(file) && page.Open(port, target.socketPath) &&
            page.Eval("document.body.textContent").toString().contains(text))
            return true;
    }
    return false;
}

} // namespace roommgre2e
