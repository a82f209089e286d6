#include "roomfeatures/checklistwidget.h"

#include "ui/uistyles.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>

namespace {
// One row: the check box on a white or light grey background.
class CheckRow : public QWidget {
public:
    CheckRow(bool odd, QWidget* parent) : QWidget(parent), odd(odd) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), odd ? QColor(240, 240, 240) : QColor(Qt::white));
    }

private:
    bool odd;
};
} // namespace

CheckListWidget::CheckListWidget(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlternatingRowColors(true);
    setStyleSheet(QStringLiteral("QListWidget{border:none;background:#f5f5f5;}"
                                 "QListWidget::item{background:white;}"
                                 "QListWidget::item:alternate{background:#f0f0f0;}")
                  + SCROLLBAR_THIN_STYLE);
}

void CheckListWidget::AddRow(int userid, const QString& nickname)
{
    auto* row = new CheckRow(count() % 2 == 1, this);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("u_%1").arg(userid));
    box->setText(QStringLiteral("%1(%2)").arg(nickname).arg(userid)); // QCheckBox shows plain text
    box->setStyleSheet(QStringLiteral("QCheckBox { font-size: 10pt; color: red; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(box);
    layout->addStretch();
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(row->sizeHint());
    setItemWidget(item, row);
    connect(box, &QCheckBox::toggled, this, [this] {
        if (!quiet)
            emit ListUpdate();
    });
}

QList<int> CheckListWidget::CheckedIds() const
{
    QList<int> ids;
    for (int i = 0; i < count(); ++i) {
        const auto* box = itemWidget(item(i)) ? itemWidget(item(i))->findChild<QCheckBox*>() : nullptr;
        if (box && box->isChecked())
            ids.append(box->objectName().section(QLatin1Char('_'), 1).toInt());
    }
    return ids;
}

int CheckListWidget::CheckedCount() const
{
    return CheckedIds().size();
}

void CheckListWidget::SetAllChecked(bool checked)
{
    // One total at the end, not one per row: thousands of members stay quick.
    quiet = true;
    for (int i = 0; i < count(); ++i) {
        if (auto* box = itemWidget(item(i)) ? itemWidget(item(i))->findChild<QCheckBox*>() : nullptr)
            box->setChecked(checked);
    }
    quiet = false;
    emit ListUpdate();
}
