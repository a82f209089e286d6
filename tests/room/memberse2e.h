#pragma once
// The member column of a room window as the end-to-end tests see it: places
// in a room window of Client's size, grabs of the screen, clicks and keys on
// rows, the search line, and the last line of a chat pane naming a text.

#include "room/roome2eclient.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>

namespace memberse2e {

using roome2e::Client;

// Places in the member column of a room window of Client's size.
const QPoint kSearchButton(1209, 82);
constexpr int kRowX = 1099;
constexpr int kFirstRowY = 116; // the centre of the first row, no search line shown
constexpr int kRowHeight = 40;
constexpr int kSearchedRowY = 140; // the first row under the search line
constexpr int kColumnLeft = 950, kColumnWidth = 290;
// The tab bar of the member column and its three tabs (all, managers, microphones).
const QRect kTabBar(946, 69, 240, 26);
inline QPoint TabCentre(int tab) { return QPoint(kTabBar.x() + 40 + 80 * tab, kTabBar.center().y()); }
// The name line of a row.
inline QRect NameLine(int row) { return QRect(990, kFirstRowY - kRowHeight / 2 + 2 + row * kRowHeight, 180, 17); }
// Rows as the test screen shows them (its resolution scales the 40 points
// of a row): the top of the first, and the distance from one to the next.
constexpr int kRowsTop = 97;
constexpr double kRowPitch = 41.5;
inline int RowCentreY(int row) { return kRowsTop + int(row * kRowPitch + kRowPitch / 2); }
// A row's band without its edges, no search line shown.
inline QRect RowBand(int row) { return QRect(kColumnLeft, kRowsTop + int(row * kRowPitch) + 3, kColumnWidth, 34); }

// A part of the screen, in the coordinates of a window at `windowAt`.
inline QImage Grab(const QPoint& windowAt, const QRect& part)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + part.x(), windowAt.y() + part.y(), part.width(), part.height())
                        .toImage()
                  : QImage();
}

// The first row under the search line as the screen shows it.
inline QImage SearchedRow(const QPoint& windowAt)
{
    return Grab(windowAt, QRect(kColumnLeft, kSearchedRowY - kRowHeight / 2 + 2, kColumnWidth, kRowHeight - 4));
}

// Whether a picture is one colour throughout (no row drawn there).
inline bool Plain(const QImage& image)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
        }
    }
    return true;
}

// The text of the last line of a pane that contains `text`.
inline QString LineWith(Client& client, const QString& role, const QString& text)
{
    return client.pages.value(role)
        ->Eval(QStringLiteral("(function(){var t=%1;var l=[].slice.call(document.getElementById('lines').children)"
                              ".filter(function(e){return e.textContent.indexOf(t)>=0}).pop();"
                              "return l?l.textContent:'';})()")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
        .toString();
}

// Clicks a place of the column (a row makes its member the chat target),
// says `text` and returns the line of it in the private pane.
inline QString SayToRowAt(Client& client, const QPoint& at, const QString& text)
{
    client.Raise();
    client.Click(at);
    QTest::qWait(300);
    client.Say(text);
    QString line;
    e2e::waitFor([&] { return !(line = LineWith(client, "private", text)).isEmpty(); }, 10000);
    return line;
}

inline QString SayTo(Client& client, int row, const QString& text)
{
    return SayToRowAt(client, QPoint(kRowX, kFirstRowY + row * kRowHeight), text);
}

inline void RightClick(Client& client, const QPoint& at)
{
    client.Raise();
    e2e::xdo({"mousemove", "--window", client.Window(), QString::number(at.x()), QString::number(at.y()), "click", "3"});
    QTest::qWait(800);
}

// Shows the search line (which takes the keys) and types `text` into it.
inline void Search(Client& client, const QString& text)
{
    client.Raise();
    client.Click(kSearchButton);
    QTest::qWait(300);
    e2e::typeText(text);
    QTest::qWait(800);
}

// Saves the whole screen as `name`.png in the folder OSTRA_E2E_SHOTS names, if any.
inline void Shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("OSTRA_E2E_SHOTS");
    if (!dir.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

} // namespace memberse2e
