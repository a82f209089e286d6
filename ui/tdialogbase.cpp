/*
 * Builds a dialog from a named form and gathers its input: clicks of both button kinds reach
 * OnButtonClicked, and posted events pass the connection filter in customEvent before OnMainEvent
 * sees them. LoadTheme caches a colour and a picture that paintEvent only draws, so a skin change
 * shows after UpdateSkin reloads them. On opening, the dialog is centred over its owner first and
 * then OnFirstShow runs, so an override that moves the window has the last word.
 */
#include "ui/tdialogbase.h"

#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "ui/uibutton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TDialogBase::TDialogBase(const QString& formName, QWidget* parent)
    : QDialog(parent)
{
    // A top-level frameless window even with a parent, never a child widget.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    BuildNamedForm(ui, formName, this);

    // The lists are read once, so a button added after construction is not connected here. The
    // lambdas call the virtual OnButtonClicked at click time, when a derived override is in place.
    std::vector<QPushButton*> pushButtons;
    ui.GetButtons(pushButtons);
    for (QPushButton* button : pushButtons) {
        connect(button, &QPushButton::clicked, this,
                [this, button]() { OnButtonClicked(button, button->objectName()); });
    }
    std::vector<UIButton*> kitButtons;
    ui.GetUIButtons(kitButtons);
    for (UIButton* button : kitButtons) {
        connect(button, &UIButton::buttonclicked, this,
                [this](QObject* sender, QString name) { OnButtonClicked(sender, name); });
    }
    // A virtual call from a constructor would not reach a derived override, so the shared base
    // load is called directly.
    LoadTheme();
}

void TDialogBase::LoadTheme()
{
    const ThemeInfo theme = TDataWork::GetInstance()->GetTheme(-1);
    themePicture = theme.background.isEmpty() ? QPixmap() : QPixmap(theme.background);
    themeColor = QColor(theme.colorName);
    if (!themeColor.isValid())
        themeColor = QColor(255, 255, 255, 255); // no themes loaded
    update();
}

void TDialogBase::UpdateSkin()
{
    LoadTheme();
}

void TDialogBase::OnFirstShow()
{
    // An override that does not call this base version leaves the flag unset and is called again
    // at the next show.
    shown = true;
}

void TDialogBase::OnButtonClicked(QObject*, QString name)
{
    if (name == QLatin1String("btn_close") || name == QLatin1String("btn_cancel"))
        close();
    else if (name == QLatin1String("btn_min"))
        showMinimized();
}

int TDialogBase::OnMainEvent(int, int)
{
    return 0;
}

void TDialogBase::uibuttonclick(QObject* pSender, QString name)
{
    OnButtonClicked(pSender, name);
}

void TDialogBase::customEvent(QEvent* event)
{
    QObject::customEvent(event);
    auto* posted = AsMainEvent(event);
    if (!posted)
        return;
    // With 7 held, an event from 3 is dropped, while one from 7 or 0 passes.
    if (heldConnection >= 0 && posted->source != 0 && posted->source != heldConnection) {
        CLogger::GetInstance()->Log(LogLevel::Info, "event %d of connection %d dropped (holding %d)", posted->code,
                                    posted->source, heldConnection);
        return;
    }
    eventSource = posted->source;
    eventSeq = posted->seq;
    OnMainEvent(posted->code, posted->slot);
    eventSource = 0;
    eventSeq = 0;
}

void TDialogBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return; // no default-button activation
    QDialog::keyPressEvent(event);
}

void TDialogBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->pos().y() <= 60) {
        dragging = true;
        // The offset from the frame corner stays fixed during a drag. A press at (500, 300) on a
        // frame at (420, 280) stores (80, 20), and moving to (510, 305) puts the corner at (430,
        // 285).
        const QPoint offset = event->globalPos() - frameGeometry().topLeft();
        dragX = offset.x();
        dragY = offset.y();
    }
    QWidget::mousePressEvent(event);
}

void TDialogBase::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && dragging)
        move(event->globalPos() - QPoint(dragX, dragY));
    QWidget::mouseMoveEvent(event);
}

void TDialogBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TDialogBase::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The colour goes under the picture, which is drawn unscaled from (1, 1), so the first pixel
    // row and column keep the colour.
    painter.fillRect(rect(), themeColor);
    if (!themePicture.isNull())
        painter.drawPixmap(1, 1, themePicture);
}

void TDialogBase::showEvent(QShowEvent* event)
{
    // Not handed to QDialog. Opening it (not the window system showing it
    // again, as after a minimize) puts it over the window it belongs to.
    if (!event->spontaneous())
        CentreOverOwner();
    if (!shown)
        OnFirstShow();
}

QWidget* TDialogBase::OwnerWindow() const
{
    // The QPointer turns null when the named owner is destroyed, and the parent is used again.
    QWidget* owner = ownerWindow ? ownerWindow.data() : parentWidget();
    if (!owner) {
        owner = QApplication::activeWindow();
        if (owner == this)
            owner = nullptr;
    }
    return owner ? owner->window() : nullptr;
}

void TDialogBase::CentreOverOwner()
{
    QWidget* owner = OwnerWindow();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect over = owner ? owner->frameGeometry() : available;
    if (over.isEmpty())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(over.center());
    // Whole on the owner's screen, where it fits.
    if (!available.isEmpty()) {
        // On a screen spanning 0 to 1919, a frame 400 wide gets a left edge of at most 1520. One
        // 2000 wide would get -80, but the outer qMax gives 0, so its top-left corner stays in
        // view.
        frame.moveLeft(qMax(available.left(), qMin(frame.left(), available.right() - frame.width() + 1)));
        frame.moveTop(qMax(available.top(), qMin(frame.top(), available.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}
