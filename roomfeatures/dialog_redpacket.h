#pragma once
// The red packet dialogs: Dialog_RedPacket sends one (total and shares,
// digits only; "房间红包" or "全站红包"), Dialog_Rob_RedPacket offers a packet
// not grabbed yet, Dialog_List_RedPacket shows who got how much. Picture
// dialogs without a form; closing only hides them. The room window deletes
// them with itself. GUI thread only.

#include "connection/redpacket.h"
#include "ui/tdialogbase.h"

#include <QPixmap>
#include <QPoint>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class RoomActions;
class SpriteButton;

class Dialog_RedPacket : public TDialogBase {
    Q_OBJECT
public:
    static constexpr int kMinTotal = 50000;
    explicit Dialog_RedPacket(QWidget* parent);
    void ShowForRoom(RoomActions* room);
    void CheckAndSend();
    QLineEdit* TotalEdit() const { return totalEdit; }
    QLineEdit* QuantityEdit() const { return quantityEdit; }
    QPushButton* RoomButton() const { return roomButton; }
    QPushButton* SiteButton() const { return siteButton; }
    // The limit message (a message box; tests record it).
    std::function<void(const QString& text)> inform;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging = false;
    QPoint dragOffset;
    QPixmap background;
    RoomActions* room = nullptr;
    QLineEdit* totalEdit = nullptr;
    QLineEdit* quantityEdit = nullptr;
    QPushButton* roomButton = nullptr;
    QPushButton* siteButton = nullptr;
    QPushButton* sendButton = nullptr;
};

class Dialog_Rob_RedPacket : public TDialogBase {
    Q_OBJECT
public:
    explicit Dialog_Rob_RedPacket(QWidget* parent);
    // The title names the sender as "nickname(userid)"; a long nickname is cut to fit.
    void ShowPacket(int token, RoomActions* room, QString nickname, int userid);
    QLabel* Title() const { return title; }
    SpriteButton* OpenButton() const { return openButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int token = 0;
    RoomActions* room = nullptr;
    QPixmap background;
    QLabel* title = nullptr;
    SpriteButton* openButton = nullptr;
};

class Dialog_List_RedPacket : public TDialogBase {
    Q_OBJECT
public:
    explicit Dialog_List_RedPacket(QWidget* parent);
    void ShowList(QString nickname, int userid, std::vector<RedPacketRobber> results);
    QLabel* Title() const { return title; }
    QStandardItemModel* Model() const { return model; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background;
    QLabel* title = nullptr;
    QTableView* table = nullptr;
    QStandardItemModel* model = nullptr;
};
