#pragma once
// UIMainHall: the frame of the main window and its lobby page: a frameless
// window with its own title bar (hall header, room header, window buttons), a
// page stack (page 0 the hall, later pages room windows) and the hall page
// (zone tree, room card list or zone picture). The main window derives from it
// and fills in the three virtual operations. GUI thread only.

#include <QDateTime>
#include <QDialog>
#include <QJsonArray>
#include <QMap>
#include <QPixmap>
#include <QPointer>

#include <cstdint>

class LobbyTreeWidget;
class QJsonDocument;
class QJsonObject;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidgetItem;
class RoomListWidget;
class UIButton;
class UILIneEdit;
class UISiegeRoll;
class UIWidget;

class UIMainHall : public QDialog {
    Q_OBJECT
public:
    explicit UIMainHall(QWidget* parent = nullptr);
    ~UIMainHall() override;

    virtual void ShowExitDialog();
    virtual void EnterRoom(int roomId);
    virtual void OnButtonClicked(QObject* sender, QString name);

    void AddRoomPage(QWidget* page);
    void ShowPage(int index);
    int CurrentPageIndex() const;
    void UpdateSkin();
    void ToggleMaximized();
    // The room header's nickname label (a rename while in a room).
    void ShowOwnNickname(const QString& nickname);

    // Loading (the REST side of the hall).
    void loadZoneList();
    void LoadRoomList(const QString& categoryId, const QString& keyword);
    // The search field: the rooms of a keyword, shown in the card list whatever zone was picked.
    void SearchRooms(const QString& keyword);
    void loadFavoriteRoom();
    void setFavoriteRoom(bool add);
    void OnZoneSelected(const QString& fullPath, const QString& data, const QString& type, const QString& imageUrl);
    void BuildZoneTree(const QJsonArray& zones, QTreeWidgetItem* parent);
    // The reload behind the refresh button, the caption and the timer; false when refused.
    bool ReloadWithGuard();
    // The address LoadRoomList asks for.
    static QString RoomListUrl(const QString& base, const QString& categoryId, const QString& keyword);

    // Tests point every REST address of the hall at a loopback server: the
    // scheme, host and port of the configured address are replaced by `base`.
    static void SetWebBaseOverride(const QString& base);

    QStackedWidget* PageStack() const { return pageStack; }
    QWidget* HallHeader() const { return hallHeader; }
    QWidget* RoomHeader() const { return roomHeader; }
    UISiegeRoll* SiegeRoll() const { return siegeRoll; }
    LobbyTreeWidget* ZoneTree() const { return zoneTree; }
    RoomListWidget* RoomList() const { return roomList; }
    QPushButton* NaviCaption() const { return naviCaption; }
    QPushButton* RefreshButton() const { return refreshButton; }
    QLabel* ZonePicture() const { return zonePicture; }
    QLabel* OnlineLabel() const { return onlineLabel; }
    QLabel* NicknameLabel() const { return nicknameLabel; }
    UILIneEdit* SearchEdit() const { return searchEdit; }
    QTimer* RefreshTimer() const { return refreshTimer; }
    UIButton* Button(const QString& name) const { return buttonMap.value(name); }
    QColor SkinColor() const { return skinColor; }
    QString CurrentZoneId() const { return currentZoneId; }
    QString CurrentZoneType() const { return currentZoneType; }
    QString CurrentRoomId() const { return currentRoomId; }
    void SetLastReloadTime(const QDateTime& time) { lastReloadTime = time; }
    // Serial of the newest room list request; replies of older ones are dropped.
    uint64_t ListRequestSerial() const { return listSerial; }

public slots:
    void roomListClicked(QString roomId);
    void roomListRefreshBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QStackedWidget* pageStack = nullptr;
    QWidget* hallHeader = nullptr;
    QWidget* roomHeader = nullptr;
    UIButton* backRoomButton = nullptr;
    UISiegeRoll* siegeRoll = nullptr;
    QString currentRoomId;

private:
    void TakeTheme();
    void BuildTitleBar();
    QWidget* BuildHallHeader();
    QWidget* BuildRoomHeader();
    QWidget* BuildZonePanel();
    QWidget* BuildRoomListPanel();
    UIButton* MakeButton(QWidget* parent, const QString& name, const QString& normal, const QString& hover);
    void OnRefreshTimer();
    void OnZoneListReply(bool ok, const QJsonDocument& doc);
    // serial: the request the reply answers; favourites: the favourite list's reply form.
    void OnRoomListReply(uint64_t serial, bool favourites, bool ok, const QJsonDocument& doc);
    void AddRoomCard(const QJsonObject& room);
    // The card list or the zone picture, never both.
    void ShowRoomCards(bool cards);
    static QString RestUrl(const QString& key);

    QPixmap skinPicture;
    QColor skinColor = Qt::white;
    QMap<QString, UIButton*> buttonMap;
    bool dragging = false;
    int dragX = 0;
    int dragY = 0;
    int64_t lastPressNs = 0;
    UIButton* backHallButton = nullptr;
    UIWidget* namePlate = nullptr;
    QLabel* nicknameLabel = nullptr;
    QLabel* idLabel = nullptr;
    UILIneEdit* searchEdit = nullptr;
    LobbyTreeWidget* zoneTree = nullptr;
    QPushButton* naviCaption = nullptr;
    QPushButton* refreshButton = nullptr;
    RoomListWidget* roomList = nullptr;
    QLabel* zonePicture = nullptr;
    QLabel* onlineLabel = nullptr;
    QString currentZoneId = QStringLiteral("2");
    QString currentZoneType = QStringLiteral("rooms");
    QTimer* refreshTimer = nullptr;
    QDateTime lastReloadTime;
    QNetworkAccessManager* pictureNetwork = nullptr;
    QPointer<QNetworkReply> pictureReply; // the zone picture being fetched
    uint64_t pictureSerial = 0;           // zone picks so far; a reply of an older pick is dropped
    uint64_t listSerial = 0;
};
