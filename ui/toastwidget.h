#pragma once
// ToastWidget: the one small notice window. ShowToast slides a self-closing text
// in at the bottom-right of the primary screen, or at the foot of the window it
// is about; Confirm asks a modal OK/Cancel question. Both are separate
// top-level windows. GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

class ToastWidget : public QDialog {
    Q_OBJECT
public:
    ToastWidget(bool confirm, bool withCancel, QWidget* parent = nullptr);

    // Returns the toast (it deletes itself at the end of its slide-out). With
    // `over`, it belongs to that widget's window: shown above it, at its foot,
    // where the user of that window looks, and gone with it.
    static ToastWidget* ShowToast(const QString& text, int ms, QWidget* over = nullptr);
    static bool Confirm(const QString& text, QWidget* parent = nullptr);

    QLabel* MessageLabel() const { return label; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    // Top colour of the background gradient for the current skin.
    static QColor GradientTop();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The screen, or the window the toast belongs to.
    QRect Area() const;
    void SlideIn();
    void SlideOut();

    bool confirm;
    bool withCancel;
    QLabel* label = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
