/*
 * Shows the themes as a grid of thumbnails and applies the one that is double-clicked. The
 * button's index travels through Select to OnSelect, which stores it in TDataWork, updates this
 * dialog, posts SkinChanged and writes the choice to config.ini. That index is both the grid
 * position and the theme number, so cells must be filled in theme order.
 */
#include "shell/dialog_skin.h"

#include "core/inifile.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"

#include <QPainter>

UIThemeButton::UIThemeButton(int themeIndex, const QPixmap& picture, QWidget* parent)
    : QWidget(parent)
    , index(themeIndex)
    , thumbnail(picture)
{
    setMouseTracking(true);
}

void UIThemeButton::enterEvent(QEvent*)
{
    hovered = true;
    update();
}

void UIThemeButton::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void UIThemeButton::mouseDoubleClickEvent(QMouseEvent*)
{
    emit Select(index);
}

void UIThemeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!thumbnail.isNull())
        painter.drawPixmap(rect(), thumbnail);
    if (hovered) {
        painter.setPen(QColor(0, 255, 0));
        // A one-pixel outline is drawn one pixel wider and higher than its rectangle; without the
        // shrink the right and bottom edges would fall outside the widget.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        painter.drawRect(r);
    }
}

dialog_skin::dialog_skin(QWidget* parent)
    : TDialogBase(QStringLiteral("dialog_skin"), parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // One dialog per press: it goes when it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildThemeGrid();
}

// Four large cells in the first row, eight small ones in each later row, with one-pixel gaps.
// Width 405 gives (405 - 5) / 4 = 100 and (405 - 9) / 8 = 49, so the first row starts at x 1, 102,
// 203 and 304 and the second at y 102. A count of 0 gives an empty list.
QList<QRect> dialog_skin::GridCells(int width, int count)
{
    QList<QRect> cells;
    const int first = (width - 5) / 4;
    const int later = (width - 9) / 8;
    int y = 1;
    for (int row = 0; cells.size() < count; ++row) {
        const int size = row == 0 ? first : later;
        const int perRow = row == 0 ? 4 : 8;
        int x = 1;
        for (int column = 0; column < perRow && cells.size() < count; ++column) {
            cells.append(QRect(x, y, size, size));
            x += size + 1;
        }
        y += size + 1;
    }
    return cells;
}

void dialog_skin::BuildThemeGrid()
{
    auto* panel = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("main_panel")));
    if (!panel)
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    // The minimum width stands in while the panel has no width of its own.
    const int width = panel->width() > 0 ? panel->width() : panel->minimumWidth();
    const QList<QRect> cells = GridCells(width, TDataWork::kThemeCount);
    for (int i = 0; i < cells.size(); ++i) {
        const ThemeInfo theme = dfg->GetTheme(i);
        auto* button = new UIThemeButton(i, QPixmap(theme.thumbnail), panel);
        button->setGeometry(cells[i]);
        connect(button, &UIThemeButton::Select, this, &dialog_skin::OnSelect);
        buttons.append(button);
    }
}

void dialog_skin::OnSelect(int index)
{
    TDataWork* dfg = TDataWork::GetInstance();
    // Stored first, so that the update and the handlers of SkinChanged find the new theme in
    // TDataWork.
    dfg->SetThemeIndex(index);
    UpdateSkin();
    dfg->PostToMain(MainCode::SkinChanged, MsgData());

    const std::string path = (TDataWork::GetSystemPath() + QStringLiteral("/config.ini")).toLocal8Bit().toStdString();
    IniFile ini;
    ini.Load(path); // a missing file starts empty
    ini.SetInt("default", "skin", dfg->GetThemeIndex());
    // A failed write is only logged; the theme stays applied for this run.
    if (!ini.Save(path))
        CLogger::GetInstance()->Log(LogLevel::Error, "config.ini not written: %s", path.c_str());
}
