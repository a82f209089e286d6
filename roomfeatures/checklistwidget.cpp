/*
 * Shows the model's rows through a delegate that borrows one hidden check box for style, font and
 * measurements. Painting, hit testing and CheckRect share BoxOption, so the clickable area matches
 * what is drawn. A click or key press reaches the delegate's editorEvent, which toggles the model;
 * the model's Toggled signal is then passed on as ListUpdate, while dataChanged makes the view
 * redraw the row.
 */
#include "roomfeatures/checklistwidget.h"

#include "ui/uistyles.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
constexpr int kSideMargin = 8;

// Draws a row as the check box it stands for and toggles it on a click of
// the box or its text, as the box itself would.
class CheckRowDelegate : public QStyledItemDelegate {
public:
    // The delegate only borrows the box, which must live as long as rows are drawn or measured.
    CheckRowDelegate(QCheckBox* sample, QObject* parent) : QStyledItemDelegate(parent), sample(sample) {}

    // The box's option and rectangle within the row: as wide as its text
    // needs (as the box's own size hint), left-aligned after the margin, the
    // row's full height.
    QStyleOptionButton BoxOption(const QRect& row, const QModelIndex& index, QStyle::State viewState) const
    {
        QStyleOptionButton box;
        const QSize hint = BoxSize(index, &box);
        box.state |= viewState & QStyle::State_MouseOver;
        // Long names are cut to the row, with a margin on both sides. In a row 200 wide a hint of
        // 150 stays 150, while a hint of 300 becomes 200 - 16 = 184.
        box.rect = QRect(row.left() + kSideMargin, row.top(), qMin(hint.width(), row.width() - 2 * kSideMargin),
                         row.height());
        return box;
    }

    QSize BoxSize(const QModelIndex& index, QStyleOptionButton* box) const
    {
        // The box is never shown, so its style sheet font may not have been applied yet; polishing
        // it first makes the measurements below use that font.
        sample->ensurePolished();
        box->initFrom(sample);
        // Focus and hover belong to the sample, not to the row. BoxOption adds hover back from the
        // view's state for the row concerned.
        box->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        box->state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        // Nicknames are shown as they are: an "&" is no mnemonic.
        box->text = index.data(Qt::DisplayRole).toString().replace(QLatin1Char('&'), QLatin1String("&&"));
        // Measured with the mnemonic flag so that a doubled "&&" counts as the single "&" that is
        // drawn.
        const QSize text = box->fontMetrics.size(Qt::TextShowMnemonic, box->text);
        return sample->style()->sizeFromContents(QStyle::CT_CheckBox, box, text, sample);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows 1, 3, 5 and so on are grey. The base class paint is not called, so this fill is the
        // row's background.
        painter->fillRect(option.rect, index.row() % 2 == 1 ? QColor(240, 240, 240) : QColor(Qt::white));
        const QStyleOptionButton box = BoxOption(option.rect, index, option.state);
        // The view uses the same painter for the other rows, so the font change must not outlast
        // this one.
        painter->save();
        painter->setFont(sample->font());
        sample->style()->drawControl(QStyle::CE_CheckBox, &box, painter, sample);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        QStyleOptionButton box;
        const QSize hint = BoxSize(index, &box);
        // Adds the same two margins that BoxOption takes off, so a row of this width shows its
        // text uncut.
        return {hint.width() + 2 * kSideMargin, hint.height()};
    }

    // Returning true marks the event as handled. The toggle is made here directly on the model,
    // without opening an editor or calling setData.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        auto* list = qobject_cast<CheckListModel*>(model);
        if (!list || !index.isValid())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QStyleOptionButton box = BoxOption(option.rect, index, option.state);
            const QRect hit = sample->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &box, sample);
            if (mouse->button() != Qt::LeftButton || !hit.contains(mouse->pos()))
                return false;
            // Only the release toggles. A double click arrives as press, release, double click,
            // release, which makes two toggles and leaves the row as it was.
            if (event->type() == QEvent::MouseButtonRelease)
                list->Toggle(index.row());
            return true; // a double click is two clicks already, not a third toggle
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            list->Toggle(index.row());
            return true;
        }
        default: return false;
        }
    }

private:
    QCheckBox* sample;
};
} // namespace

CheckListWidget::CheckListWidget(QWidget* parent) : QListView(parent), rows(new CheckListModel(this))
{
    // Must exist before the delegate that takes its pointer. As a child of the list it is
    // destroyed with it.
    sample = new QCheckBox(this);
    sample->setStyleSheet(QStringLiteral("QCheckBox { font-size: 10pt; color: red; }"));
    sample->hide();
    setModel(rows);
    setItemDelegate(new CheckRowDelegate(sample, this));
    // Every row is one line of the same font: the view lays out thousands
    // of rows without asking each one its size.
    setUniformItemSizes(true);
    // No editor ever opens; this does not stop the delegate from receiving the clicks and keys it
    // toggles on.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlternatingRowColors(true);
    // Without tracking, mouse moves arrive only while a button is held, and rows would not show
    // hover.
    setMouseTracking(true);
    setStyleSheet(QStringLiteral("QListView{border:none;background:#f5f5f5;}"
                                 "QListView::item{background:white;}"
                                 "QListView::item:alternate{background:#f0f0f0;}")
                  + SCROLLBAR_THIN_STYLE);
    connect(rows, &CheckListModel::Toggled, this, &CheckListWidget::ListUpdate);
}

void CheckListWidget::SetMembers(const std::vector<CheckListModel::Member>& members)
{
    // A refill emits no ListUpdate, so the caller has to refresh whatever depends on the checks.
    rows->SetMembers(members);
}

void CheckListWidget::Clear()
{
    rows->Clear();
}

int CheckListWidget::count() const
{
    return rows->rowCount();
}

QList<int> CheckListWidget::CheckedIds() const
{
    return rows->CheckedIds();
}

int CheckListWidget::CheckedCount() const
{
    return rows->CheckedCount();
}

void CheckListWidget::SetAllChecked(bool checked)
{
    rows->SetAllChecked(checked);
    // The model sends no Toggled for a bulk change, so the one notice for it is sent here.
    emit ListUpdate();
}

QRect CheckListWidget::CheckRect(int row) const
{
    const QModelIndex index = rows->index(row);
    // The cast relies on the constructor having installed this delegate type; setting another
    // delegate on the list would break it.
    const auto* delegate = static_cast<const CheckRowDelegate*>(itemDelegate());
    return delegate->BoxOption(visualRect(index), index, QStyle::State_None).rect;
}
