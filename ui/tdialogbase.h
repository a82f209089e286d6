#pragma once
// TDialogBase: the base of every dialog laid out by a named form. A frameless
// top-level window dragged by its top band, painted with the current skin, with
// one entry point for every built button and one for posted mainEvents.
// GUI thread only.

#include "ui/uimanage.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <cstdint>

class TDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit TDialogBase(const QString& formName, QWidget* parent = nullptr);

    uimanage& Registry() { return ui; }
    QColor ThemeColor() const { return themeColor; }
    const QPixmap& ThemePicture() const { return themePicture; }

    // The connection whose events this dialog takes: with a serial set, events
    // posted by any other connection are dropped (those of the app context's
    // ring, source 0, always pass). -1, the default, takes every event.
    void SetHeldConnection(int serial) { heldConnection = serial; }
    int HeldConnection() const { return heldConnection; }

    // The window this dialog belongs to: each time it opens it is centred over
    // it. Unset, that is the parent's window, else the active window, else the
    // screen. Dialogs created without a parent name their window here.
    void SetOwnerWindow(QWidget* owner) { ownerWindow = owner; }
    QWidget* OwnerWindow() const;

public slots:
    virtual void UpdateSkin();

public:
    virtual void OnFirstShow();
    virtual void OnButtonClicked(QObject* sender, QString name);
    virtual int OnMainEvent(int code, int param);

public slots:
    void uibuttonclick(QObject* pSender, QString name);

protected:
    // Source and sequence number of the mainEvent being handled (0 outside OnMainEvent),
    // so that an override takes the record from the right store.
    int CurrentEventSource() const { return eventSource; }
    uint64_t CurrentEventSeq() const { return eventSeq; }

    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The base theme load (constructor and UpdateSkin).
    void LoadTheme();

    uimanage ui;
    QColor themeColor{255, 255, 255, 255};
    QPixmap themePicture;
    bool dragging = false;
    bool shown = false;
    int dragX = 0;
    int dragY = 0;

private:
    void CentreOverOwner();

    QPointer<QWidget> ownerWindow;
    int heldConnection = -1;
    int eventSource = 0;
    uint64_t eventSeq = 0;
};
