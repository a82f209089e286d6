/*
 * Shows the emoticons of one category as a paged grid in a popup and inserts the chosen one into
 * the target editor. The file lists are read once, in the constructor; after that the current
 * category and page decide what is seen. FillPage brings the two together: it grows the pool of
 * cells, places them, gives each a file or hides it, and updates the page bar. Each cell carries
 * its path in the "file" property and hands it over in its signals, for the preview on hover and
 * the insertion on release.
 */
#include "room/temojiwidget.h"

#include "core/tdatawork.h"

#include <QBoxLayout>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextImageFormat>

#include <algorithm>

namespace {

// Category name and the icon of its tab, in tab order.
const struct {
    // The folder under data/Emotions; it is also the tab's object name, by which SelectCategory
    // finds the category.
    const char* name;
    const char* icon;
} kCategories[] = {{"mr", "e1"}, {"jd", "e6"}, {"ffz", "e7"}, {"hz", "e5"},
                   {"ppb", "e2"}, {"ts", "e8"}, {"tsj", "e4"}, {"yct", "e3"}};

const char kNavEnabled[] =
    "QPushButton{background:rgba(255,255,255,210); border:1px solid rgba(176,190,204,220);border-radius:6px; "
    "color:#3E4A56; padding:0 6px;}QPushButton:hover{background:rgba(244,249,253,235); border:1px solid "
    "rgba(120,185,233,220);}QPushButton:pressed{background:rgba(232,241,248,235);}";
const char kNavDisabled[] = "QPushButton{background:rgba(243,246,249,180); border:1px solid rgba(213,220,227,180);"
                            "border-radius:6px; color:#A4AFB8; padding:0 6px;}";

// The regular files of a folder as absolute paths, in the file system's order.
QStringList ListFolder(const QString& path)
{
    // A folder that does not exist gives an empty list, and its category then shows one empty
    // page.
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

int Rows(const QSize& size)
{
    // At least one row, however small the widget: the product of rows and columns is a divisor in
    // PageCount. A row that fits only in part is not counted, as the division rounds down.
    return std::max(1, (size.height() - 38) / TEmojiWidget::kCell);
}

int Columns(const QSize& size)
{
    // At least one column, because LayoutCells divides by this number.
    return std::max(1, (size.width() - 8) / TEmojiWidget::kCell);
}

void RoundedRect(QPainter& painter, const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.drawPath(path);
}

} // namespace

// ---------------------------------------------------------------- cell

TEmojeButton::TEmojeButton(QWidget* parent) : QPushButton(parent)
{
    // An empty path marks a cell without a picture.
    setProperty("file", QString());
}

void TEmojeButton::enterEvent(QEvent* event)
{
    QPushButton::enterEvent(event);
    hover = true;
    update();
    // The position is in the parent's coordinates. The cells are children of the picker itself, so
    // OnCellHover can compare x with the picker's width.
    emit MoveItem(property("file").toString(), x(), y());
}

void TEmojeButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    hover = false;
    update();
    emit NoSelect();
}

void TEmojeButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    emit Select(property("file").toString());
}

void TEmojeButton::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before the base class opens its own, since a widget can have
        // only one active painter at a time. The frame is drawn first so that the icon lies on top
        // of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(hover ? "#78B9E9" : "#D9E2EA"), 1));
        painter.setBrush(hover ? QColor(245, 251, 255, 235) : QColor(255, 255, 255, 190));
        RoundedRect(painter, QRectF(rect().adjusted(1, 1, -1, -1)), 6);
    }
    QPushButton::paintEvent(event);
}

// ---------------------------------------------------------------- tab

UICheckBoxButton::UICheckBoxButton(QWidget* parent) : QWidget(parent) {}

void UICheckBoxButton::SetSelected(bool on)
{
    selected = on;
    update();
}

void UICheckBoxButton::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The tab marks itself at once; the other tabs are cleared by SelectCategory, which the signal
    // reaches.
    selected = true;
    update();
    emit Select(objectName());
}

void UICheckBoxButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect().adjusted(2, 3, -2, -2));
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor(selected ? "#D8F4FF" : "#EEF2F6"));
    fill.setColorAt(1, QColor(selected ? "#FFFFFF" : "#F9FBFD"));
    painter.setPen(QPen(selected ? QColor(110, 184, 230, 255) : QColor(214, 221, 228, 255), 1));
    painter.setBrush(fill);
    RoundedRect(painter, box, 6);
    if (!pixmap.isNull()) {
        const QRect icon(0, 0, 24, 24);
        // The icon is scaled to 24 by 24 and centred. In a tab of 40 by 30 the centres are (19,
        // 14) and (11, 11), so it moves by 8 and 3.
        painter.drawPixmap(icon.translated(rect().center() - icon.center()), pixmap);
    }
}

// ---------------------------------------------------------------- picker

TEmojiWidget::TEmojiWidget(QTextEdit* targetEdit, QWidget* parent) : QWidget(parent), target(targetEdit)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // A popup is a window of its own even with a parent, and it closes when the user clicks
    // outside it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The size every caller gives it, so the first page is not built for Qt's default size.
    resize(520, 300);

    const QString root = TDataWork::GetSystemPath();
    // The folders are read only here, so files added later are seen by a new picker, not by this
    // one.
    for (const auto& entry : kCategories) {
        const QString name = QLatin1String(entry.name);
        categories.append({name, ListFolder(root + QStringLiteral("/data/Emotions/") + name)});
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar's controls do not hold the picker at their width: callers size it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Only holds the space above the bar in the layout; the cells are not its children and are
    // placed by LayoutCells.
    grid = new QWidget(this);
    grid->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(grid, 1);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(30);
    bar->setStyleSheet(QStringLiteral(
        "background-color:rgba(235,240,245,235); border-top:1px solid rgba(180,190,200,180);"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const auto& entry : kCategories) {
        auto* tab = new UICheckBoxButton(bar);
        tab->setMouseTracking(true);
        tab->setAttribute(Qt::WA_Hover);
        tab->setFixedWidth(40);
        tab->setObjectName(QLatin1String(entry.name));
        const QString icon = root + QStringLiteral("/skin/image/") + QLatin1String(entry.icon);
        tab->setProperty("file", icon);
        tab->SetPixmap(QPixmap(icon)); // a missing icon leaves the tab plain
        connect(tab, &UICheckBoxButton::Select, this, &TEmojiWidget::SelectCategory);
        row->addWidget(tab);
        tabs.append(tab);
    }
    // This marks the tab without emitting Select, so no page is filled yet.
    tabs.first()->SetSelected(true);
    prevButton = new QPushButton(GetText(QStringLiteral("text_prev")), bar);
    nextButton = new QPushButton(GetText(QStringLiteral("text_next")), bar);
    for (QPushButton* button : {prevButton, nextButton}) {
        button->setFlat(true);
        button->setFixedSize(56, 24);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    connect(prevButton, &QPushButton::clicked, this, &TEmojiWidget::ShowPrevPage);
    connect(nextButton, &QPushButton::clicked, this, &TEmojiWidget::ShowNextPage);
    pageLabel = new QLabel(bar);
    pageLabel->setFixedWidth(88);
    pageLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(pageLabel);
    row->addStretch();
    layout->addWidget(bar);

    preview = new QLabel(this);
    preview->setStyleSheet(QStringLiteral("QLabel {\n        background-color: rgba(255,255,255,245);\n"
                                          "        border: 1px solid rgba(172, 184, 196, 220);\n"
                                          "        border-radius: 10px;\n    }"));
    preview->setAlignment(Qt::AlignCenter);
    movie = new QMovie(preview);
    preview->setMovie(movie);
    preview->hide();

    // This comes last because LayoutCells uses the preview, and FillPage uses the buttons and the
    // page label.
    EnsureCells(CellsPerPage(size()));
    LayoutCells();
    FillPage();
}

QStringList TEmojiWidget::CategoryNames()
{
    QStringList names;
    for (const auto& entry : kCategories)
        names.append(QLatin1String(entry.name));
    return names;
}

int TEmojiWidget::CellsPerPage(const QSize& size)
{
    return Rows(size) * Columns(size);
}

const TEmojiWidget::Category* TEmojiWidget::FindCategory(const QString& name) const
{
    // The pointer returned goes into the list itself, so it holds only while the list is not
    // changed.
    for (const Category& entry : categories) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QStringList TEmojiWidget::Files(const QString& name) const
{
    const Category* found = FindCategory(name);
    return found ? found->files : QStringList();
}

int TEmojiWidget::PageCount() const
{
    const Category* found = FindCategory(category);
    if (!found)
        return 1;
    const int perPage = CellsPerPage(size());
    // Rounds up, so a last page that is partly full counts: 45 files at 20 a page give 64 / 20 =
    // 3. An empty category gives 19 / 20 = 0, raised to 1.
    return std::max(1, (int(found->files.size()) + perPage - 1) / perPage);
}

void TEmojiWidget::EnsureCells(int count)
{
    // The pool only grows. Cells left over after the picker shrinks are kept for later use, and
    // FillPage hides them.
    while (cells.size() < count) {
        auto* cell = new TEmojeButton(this);
        cell->setFlat(true);
        cell->setCursor(Qt::PointingHandCursor);
        cell->hide();
        connect(cell, &TEmojeButton::MoveItem, this, [this](QString file, int x, int) { OnCellHover(file, x); });
        connect(cell, &TEmojeButton::NoSelect, this, &TEmojiWidget::OnCellLeave);
        connect(cell, &TEmojeButton::Select, this, &TEmojiWidget::OnCellSelect);
        cells.append(cell);
    }
}

void TEmojiWidget::LayoutCells()
{
    const int columns = Columns(size());
    // Filled row by row: with 6 columns, cell 13 stands in column 1 of row 2, counted from 0.
    for (int i = 0; i < cells.size(); ++i)
        cells[i]->setGeometry((i % columns) * kCell + 5, (i / columns) * kCell + 14, kCellSize, kCellSize);
    // A child made later lies above its older siblings, so the preview is raised again over cells
    // that were just added.
    preview->raise();
    preview->hide();
    preview->setGeometry(5, 100, 100, 100);
}

void TEmojiWidget::FillPage()
{
    const int perPage = CellsPerPage(size());
    EnsureCells(perPage);
    LayoutCells();
    const Category* found = FindCategory(category);
    if (found) {
        const int pages = PageCount();
        // A larger picker has fewer pages, so the page may no longer exist: page 4 is brought back
        // to 2 when only 3 pages remain.
        page = std::max(0, std::min(page, pages - 1));
    }
    // Taken after the page is bounded, so that it starts a page that exists. With 20 cells, page 2
    // starts at file 40; of 45 files, cells 0 to 4 show 40 to 44 and the others are hidden.
    const int first = page * perPage;
    for (int i = 0; i < cells.size(); ++i) {
        const int index = first + i;
        // The test against perPage comes in because the pool can hold more cells than the present
        // size has room for.
        const bool shown = found && i < perPage && index < found->files.size();
        ShowCellFile(cells[i], shown ? found->files.at(index) : QString());
    }
    UpdateNavigation();
}

void TEmojiWidget::ShowCellFile(TEmojeButton* cell, const QString& file)
{
    cell->setProperty("file", file);
    if (file.isEmpty()) {
        cell->setIcon(QIcon());
        cell->hide();
        return;
    }
    cell->show();
    QImage image(file); // a picture that does not load leaves the cell without an icon
    // Only a picture wider than the cell is scaled, with its proportions kept; smaller ones are
    // shown at their own size.
    if (image.width() > cell->width())
        image = image.scaled(cell->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cell->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    cell->setIconSize(image.size());
}

void TEmojiWidget::UpdateNavigation()
{
    const int pages = PageCount();
    prevButton->setEnabled(page > 0);
    nextButton->setEnabled(page < pages - 1);
    // Pages are counted from 0 inside and from 1 for the user, so page 0 of 3 reads "1/3".
    pageLabel->setText(QStringLiteral("%1/%2").arg(page + 1).arg(pages));
    pageLabel->setStyleSheet(QStringLiteral("color:#5F6B76; font-size:12px; font-weight:600;"));
    // The style follows the enabled state, so it is chosen after both buttons have been set above.
    for (QPushButton* button : {prevButton, nextButton})
        button->setStyleSheet(QLatin1String(button->isEnabled() ? kNavEnabled : kNavDisabled));
}

void TEmojiWidget::TurnTo(int wanted)
{
    // Bounds any request to the existing pages: a step back from page 0 asks for -1 and gets 0.
    // The page is then unchanged, and the pictures are not loaded again.
    const int bounded = std::max(0, std::min(wanted, PageCount() - 1));
    if (bounded == page) {
        UpdateNavigation();
        return;
    }
    page = bounded;
    FillPage();
}

void TEmojiWidget::ShowPrevPage()
{
    TurnTo(page - 1);
}

void TEmojiWidget::ShowNextPage()
{
    TurnTo(page + 1);
}

void TEmojiWidget::SelectCategory(const QString& name)
{
    // Sets every tab, not just the new one, so that exactly the tabs of this name are marked.
    for (UICheckBoxButton* tab : qAsConst(tabs))
        tab->SetSelected(tab->objectName() == name);
    category = name;
    // Back to the first page, since the old page number belonged to another category.
    page = 0;
    FillPage();
}

void TEmojiWidget::OnCellHover(const QString& file, int x)
{
    // The preview goes to the half away from the cell under the pointer. In a picker 520 wide, a
    // cell at x 300 is right of the middle, so the preview is put at 5.
    const int left = x <= width() / 2 ? width() - 85 : 5;
    preview->setGeometry(left, 6, 100, 100);
    // The running movie is stopped before it gets another file, and is then started on the new
    // one.
    movie->stop();
    preview->setMovie(movie);
    movie->setFileName(file);
    movie->start();
    preview->show();
}

void TEmojiWidget::OnCellLeave()
{
    preview->hide();
}

void TEmojiWidget::OnCellSelect(const QString& file)
{
    // Without a target editor nothing is inserted and the picker only closes.
    if (target) {
        // textCursor() returns a copy, so the cursor is handed back after the insertion to put the
        // editor's caret behind the picture.
        QTextCursor cursor = target->textCursor();
        QTextImageFormat image;
        // The document refers to the picture by its path.
        image.setName(file);
        cursor.insertImage(image);
        target->setTextCursor(cursor);
    }
    hide();
}

void TEmojiWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutCells();
    // The size decides how many cells a page has, so the page is filled anew. The page number is
    // kept where it still exists, not the first picture: page 2 starts at file 40 with 20 cells
    // and at 60 with 30.
    FillPage();
}

void TEmojiWidget::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

void TEmojiWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int insets[] = {4, 3, 2, 1, 0, -1};
    const int alphas[] = {20, 17, 14, 11, 8, 5};
    // Each rectangle is larger and fainter than the one before. Where they overlap their tints add
    // up, so the shadow is darkest near the panel and fades towards the rim.
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor(19, 31, 45, alphas[i]));
        RoundedRect(painter, QRectF(rect().adjusted(insets[i], insets[i], -insets[i], -insets[i])), 12);
    }
    // The panel is drawn after the shadow and covers its middle, leaving the shadow visible only
    // around the edge.
    const QRectF panel(rect().adjusted(6, 6, -6, -6));
    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0, QColor("#F4F8FB"));
    fill.setColorAt(0.25, QColor("#FBFCFE"));
    fill.setColorAt(1, QColor("#FFFFFF"));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(205, 214, 223, 220), 1));
    RoundedRect(painter, panel, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
    // A light line just inside the border; its radius is one less than the panel's 10, so that the
    // corners run parallel.
    RoundedRect(painter, panel.adjusted(1, 1, -1, -1), 9);
}
