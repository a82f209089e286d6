/*
 * Draws the hall's zone tree and handles its clicks. AddItem stores a zone's id, path, type and
 * picture in the data roles of its item, and OnItemClicked reads them back to emit loadRoomList
 * before it folds or opens branches. The delegate takes row colours from the theme at paint time,
 * by depth and state. The widget's background sits in a style sheet as fixed text instead, so a
 * theme change needs a call of UpdateSkin.
 */
#include "shell/lobbytreewidget.h"

#include "core/tdatawork.h"

#include <QPainter>

namespace {

// Looks one step up only, so second and third level rows are both "not top" and share one look and
// height.
bool IsTopLevel(const QModelIndex& index)
{
    return !index.parent().isValid();
}

} // namespace

TreeItemDelegate::TreeItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TreeItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base fills the option from the model, so it has to run before the overrides below; run
    // last, it could replace them with an item's own font or brush.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.isValid())
        return;
    QFont font(QStringLiteral("Microsoft YaHei"));
    // Pixels, like the row heights in sizeHint: a point size would grow with the screen's DPI
    // while the rows stayed at 38 and 34.
    font.setPixelSize(14);

    // The delegate reads the theme on every paint, so a skin change shows at the next repaint.
    const ThemeInfo theme = TDataWork::GetInstance()->GetTheme(-1);
    const QColor key(theme.colorName);
    const bool selected = option->state & QStyle::State_Selected;
    const bool hover = option->state & QStyle::State_MouseOver;
    QColor text;
    if (IsTopLevel(index)) {
        font.setWeight(QFont::Bold);
        // Selection is tested before hover, so a selected row under the mouse keeps its selected
        // colours.
        if (selected) {
            option->backgroundBrush = theme.light50;
            // The style fills a selected row with the highlight: keep it the
            // row's own colour, or the key-coloured text would vanish in it.
            option->palette.setColor(QPalette::Highlight, theme.light50);
            option->palette.setColor(QPalette::HighlightedText, key);
            text = key;
        } else if (hover) {
            option->backgroundBrush = theme.light60;
            text = QColor(QStringLiteral("#FFFFFF"));
        } else {
            option->backgroundBrush = theme.light50;
            text = key;
        }
    } else {
        font.setWeight(QFont::Normal);
        if (selected) {
            option->backgroundBrush = theme.light70;
            option->palette.setColor(QPalette::Highlight, theme.light70); // white text stays visible
            option->palette.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#FFFFFF")));
            text = QColor(QStringLiteral("#FFFFFF"));
        } else if (hover) {
            option->backgroundBrush = theme.light80;
            text = QColor(QStringLiteral("#FFFFFF"));
        } else {
            option->backgroundBrush = theme.light70;
            text = QColor(QStringLiteral("#6A6B6C"));
        }
    }
    option->font = font;
    // Unselected rows are drawn with the Text role and selected ones with HighlightedText, which
    // is why the selected branches set that role too.
    option->palette.setColor(QPalette::All, QPalette::Text, text);
}

void TreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The separator comes after the base call, or the row's background would cover it. It lies
    // inside the row: one of height 38 at y 0 gets its line at y 37.
    QStyledItemDelegate::paint(painter, option, index);
    // The view goes on to use this painter for other rows, so the pen must not leak out.
    painter->save();
    painter->setPen(QColor(TDataWork::GetInstance()->GetThemeColor()));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize TreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(IsTopLevel(index) ? 38 : 34);
    return size;
}

LobbyTreeWidget::LobbyTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // Without indentation the depth shows only through the leading spaces that AddItem puts before
    // the name.
    setIndentation(0);
    // Expanding is left to OnItemClicked; the view's own double-click toggle would work against
    // it.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::NoFocus);
    // setItemDelegate takes no ownership, so the parent is what frees the delegate.
    setItemDelegate(new TreeItemDelegate(this));
    setStyleSheet(StyleSheet());
    connect(this, &QTreeWidget::itemClicked, this, &LobbyTreeWidget::OnItemClicked);
}

QString LobbyTreeWidget::StyleSheet()
{
    return QStringLiteral("QTreeWidget {background-color: ") + TDataWork::GetInstance()->GetTheme(-1).tint30.name() +
           QStringLiteral(";}");
}

void LobbyTreeWidget::UpdateSkin()
{
    setStyleSheet(StyleSheet());
}

// A null parent makes a top-level zone. The path is built from the one stored in the parent, so
// zones must be added from the top down: "A", then "A>>B", then "A>>B>>C".
QTreeWidgetItem* LobbyTreeWidget::AddItem(QTreeWidgetItem* parent, const QString& name, bool expanded,
                                          const QString& id, const QString& type, const QString& imageUrl)
{
    QTreeWidgetItem* item = nullptr;
    QString fullPath;
    QString indent;
    if (!parent) {
        item = new QTreeWidgetItem(this);
        fullPath = name;
        indent = QStringLiteral(" ");
    } else {
        item = new QTreeWidgetItem(parent);
        fullPath = parent->data(0, ZoneRole::FullPath).toString() + QStringLiteral(">>") + name;
        // One space at the top level, two at the second, three at the third and below. They go
        // into the shown text only; FullPath keeps the bare names.
        indent = parent->parent() ? QStringLiteral("   ") : QStringLiteral("  ");
    }
    item->setText(0, indent + name);
    item->setExpanded(expanded);
    item->setData(0, ZoneRole::IsZone, true);
    item->setData(0, ZoneRole::Id, id);
    item->setData(0, ZoneRole::FullPath, fullPath);
    item->setData(0, ZoneRole::Type, type);
    item->setData(0, ZoneRole::ImageUrl, imageUrl);
    return item;
}

void LobbyTreeWidget::OnItemClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    // Emitted on each click, for zones with children as well as for leaves. The item is used again
    // below, so a directly connected slot must not delete it.
    emit loadRoomList(item->data(0, ZoneRole::FullPath).toString(), item->data(0, ZoneRole::Id).toString(),
                      item->data(0, ZoneRole::Type).toString(), item->data(0, ZoneRole::ImageUrl).toString());
    if (item->childCount() == 0)
        return;
    if (item->isExpanded()) {
        item->setExpanded(false);
        return;
    }
    // Accordion: only the siblings close; their children keep their own state.
    QTreeWidgetItem* parent = item->parent();
    // Top-level items have no parent item, so their siblings are counted and fetched through the
    // tree itself.
    const int count = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* sibling = parent ? parent->child(i) : topLevelItem(i);
        if (sibling != item && sibling->childCount() > 0 && sibling->isExpanded())
            sibling->setExpanded(false);
    }
    item->setExpanded(true);
}
