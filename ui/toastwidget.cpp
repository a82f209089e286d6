/*
 * Shows one widget in two roles, chosen by the confirm flag. A toast slides in, waits on a timer,
 * slides out and closes, which deletes it; a confirm box lives on the stack of Confirm and returns
 * its answer from a modal exec. Both share the label and the gradient painting, but only the
 * confirm box has buttons, rounded corners and a border. Placement depends on the size, so the
 * text is set and adjustSize called before either is positioned.
 */
#include "ui/toastwidget.h"

#include "core/tdatawork.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
const QString kOkStyle = QStringLiteral(
    "QPushButton {border: 1px solid #8cb8e8;background-color: #d9ecff;color: #24476b;border-radius: 4px;}"
    "QPushButton:hover {background-color: #c8e4ff;}QPushButton:pressed {background-color: #b7dbff;}");
const QString kCancelStyle = QStringLiteral(
    "QPushButton {border: 1px solid #cccccc;background-color: #f5f5f5;color: #555555;border-radius: 4px;}"
    "QPushButton:hover {background-color: #e9e9e9;}QPushButton:pressed {background-color: #dddddd;}");

QRect AvailableArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPushButton* MakeButton(const QString& text, const QString& style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedSize(96, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}
} // namespace

ToastWidget::ToastWidget(bool confirmBox, bool cancel, QWidget* parent)
    : QDialog(parent)
    , confirm(confirmBox)
    , withCancel(cancel)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only a toast, created with new, may delete itself on close. The confirm box is a local
    // variable, and deleting it would corrupt the stack.
    if (!confirm)
        setAttribute(Qt::WA_DeleteOnClose);
    if (confirm) {
        setModal(true);
        setFixedWidth(360);
    }
    // Lets what lies behind show through outside the rounded corners of the confirm box.
    setAttribute(Qt::WA_TranslucentBackground, confirm);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(16);
    label = new QLabel(this);
    label->setTextFormat(Qt::PlainText); // toasts may carry server text
    label->setStyleSheet(QStringLiteral("color: #2c2c2c; font-size:13px; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMaximumWidth(500);
    layout->addWidget(label);

    // A toast ends here, so its OkButton() and CancelButton() are null.
    if (!confirm)
        return;
    auto* row = new QHBoxLayout();
    row->setSpacing(15);
    okButton = MakeButton(QStringLiteral("确定"), kOkStyle, this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    // This stretch and the one after the buttons keep them centred, with cancel to the left of OK.
    row->addStretch();
    if (withCancel) {
        cancelButton = MakeButton(QStringLiteral("取消"), kCancelStyle, this);
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(cancelButton);
    }
    row->addWidget(okButton);
    row->addStretch();
    layout->addLayout(row);
}

ToastWidget* ToastWidget::ShowToast(const QString& text, int ms, QWidget* over)
{
    auto* toast = new ToastWidget(false, false, over ? over->window() : nullptr);
    toast->label->setText(text);
    toast->adjustSize();
    toast->SlideIn();
    // The wait includes the 350 ms slide-in. With the toast as context, the call is dropped if the
    // toast is destroyed earlier, for example with its parent.
    QTimer::singleShot(ms, toast, [toast]() { toast->SlideOut(); });
    return toast;
}

QRect ToastWidget::Area() const
{
    return parentWidget() ? parentWidget()->window()->frameGeometry() : AvailableArea();
}

void ToastWidget::SlideIn()
{
    const QRect area = Area();
    // A window's own notice sits centred at its foot, else the screen's at its corner.
    const int x = parentWidget() ? area.center().x() - width() / 2 : area.right() - 1 - width();
    const int bottom = parentWidget() ? area.bottom() - 40 : area.bottom() - 1;
    // For a window whose bottom is 899 and a toast 60 high, the rest position has its top at 799
    // and the slide starts at 949, below the window's edge.
    const QRect rest(x, bottom - height(), width(), height());
    const QRect start(rest.x(), area.bottom() + 50, width(), height());
    setGeometry(start);
    show();
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(350);
    animation->setStartValue(start);
    animation->setEndValue(rest);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastWidget::SlideOut()
{
    // Read again because the window may have moved or been resized since the slide-in; only the
    // vertical target follows it, as x is kept.
    const QRect area = Area();
    const QRect now = geometry();
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(250);
    animation->setStartValue(now);
    animation->setEndValue(QRect(now.x(), area.bottom() + 10, now.width(), now.height()));
    animation->setEasingCurve(QEasingCurve::InCubic);
    // Closing is what frees the toast, through WA_DeleteOnClose, so it waits for the end of the
    // slide.
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::close);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ToastWidget::Confirm(const QString& text, QWidget* parent)
{
    // A window of its own still, but one that goes with the window it asks for.
    ToastWidget box(true, true, parent);
    box.label->setText(text);
    box.adjustSize();
    // geometry() is in screen coordinates for a top-level parent, which this centring relies on.
    const QPoint centre = parent ? parent->geometry().center() : AvailableArea().center();
    QRect frame = box.frameGeometry();
    frame.moveCenter(centre);
    box.setGeometry(frame);
    // Any end other than accept, such as Escape or the cancel button, gives false.
    return box.exec() == QDialog::Accepted;
}

QColor ToastWidget::GradientTop()
{
    const QString first = LightenColorName(TDataWork::GetInstance()->GetThemeColor(), 0.8);
    return QColor(LightenColorToName(QColor(first), 0.82));
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    // The theme colour is read at each paint, so a new skin shows at the next repaint.
    gradient.setColorAt(0, GradientTop());
    gradient.setColorAt(1, QColor(255, 255, 255, 255));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const qreal radius = confirm ? 8 : 0;
    painter.drawRoundedRect(area, radius, radius, Qt::AbsoluteSize);
    if (confirm) {
        painter.setPen(QPen(QColor(176, 208, 240), 1));
        // Without this the pen would fill the interior again with the gradient brush.
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen strokes the right and bottom lines just past the rectangle, so it is
        // shrunk by one to keep them inside the widget.
        painter.drawRoundedRect(area.adjusted(0, 0, -1, -1), 8, 8, Qt::AbsoluteSize);
    }
}
