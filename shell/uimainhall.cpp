/*
 * Builds the main window's frame and hall page and handles painting, dragging and clicks. The
 * constructor takes the theme, then BuildTitleBar creates both headers, the page stack and the
 * hall's panels, registers the buttons by object name and starts the first loads; the media engine
 * and the refresh timer follow. Button clicks end in the virtual OnButtonClicked, room clicks in
 * the virtual EnterRoom. TakeTheme stores the picture and colour that paintEvent draws, so a skin
 * change goes through UpdateSkin.
 */
#include "shell/uimainhall.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "shell/lobbytreewidget.h"
#include "shell/roomlistwidget.h"
#include "shell/uisiegeroll.h"
#include "ui/skinmanager.h"
#include "ui/uibutton.h"
#include "ui/uilineedit.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <chrono>

namespace {

// Height of both headers and depth of the band that reacts to dragging and double presses.
// paintEvent has 65 written out, this height plus the layout's 1 pixel margin, so the two must
// change together.
constexpr int kTitleHeight = 64;
constexpr int64_t kDoublePressNs = 300000000; // 0.3 s
constexpr int kRefreshMs = 180000;

// A monotonic count, good for differences only: a change of the system clock cannot make two
// presses look closer or further apart than they were.
int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A picture scaled into a box; null (and no warning) when the file does not load.
QPixmap Scaled(const QString& path, int side)
{
    const QPixmap picture(path);
    // The proportions are kept, so side is an upper bound: a 90 by 60 picture with side 45 becomes
    // 45 by 30.
    return picture.isNull() ? picture : picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString SkinFile(const QString& folder, const QString& file)
{
    return TDataWork::GetSystemPath() + QStringLiteral("/skin/") + folder + QLatin1Char('/') + file;
}

} // namespace

UIMainHall::UIMainHall(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFixedSize(1218, 738);
    setMinimumSize(1218, 738);
    TakeTheme();
    SkinManager::GetInstance()->NotifySkinChanged();
    update();

    BuildTitleBar();

    // The media bridge reads the device positions when its engine starts. The
    // start runs beside the hall: a first start can take seconds.
    TDataWork* dfg = TDataWork::GetInstance();
    const UserConfig* config = dfg->GetUserConfig();
    CAVZego* zego = CAVZego::GetInstance();
    zego->SetDevicePositions(config->video_input_device_id, config->audio_input_device_id,
                             config->audio_output_device_id);
    zego->StartEngine();
    CLogger::GetInstance()->Log(LogLevel::Info, "config load finish.");

    lastReloadTime = QDateTime::currentDateTime();
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &UIMainHall::OnRefreshTimer);
    refreshTimer->start();
}

UIMainHall::~UIMainHall()
{
    // The timer is also a child of the hall; deleting it here takes it off the child list, so
    // QObject's destructor does not delete it again.
    if (refreshTimer)
        refreshTimer->stop();
    delete refreshTimer;
    refreshTimer = nullptr;
}

void UIMainHall::ShowExitDialog() {}

void UIMainHall::EnterRoom(int) {}

// Reached by the registered buttons, with the object name telling them apart. The base version
// logs the name and does nothing else; an override has to branch on names such as btn_close.
void UIMainHall::OnButtonClicked(QObject*, QString name)
{
    qDebug() << "FFFFFFFFFFFFFF" << name;
}

// Stores the theme without repainting; callers call update() afterwards. A background that does
// not load leaves a null pixmap, which paintEvent skips, so the fill colour alone is seen.
void UIMainHall::TakeTheme()
{
    const ThemeInfo theme = TDataWork::GetInstance()->GetTheme(-1);
    skinPicture = QPixmap(theme.background);
    skinColor = QColor(theme.colorName);
    if (!skinColor.isValid())
        skinColor = Qt::white;
}

// TakeTheme goes first so that the repaint queued by update() finds the new picture and colour.
// Room pages and the zone tree follow through their own UpdateSkin slots, connected to
// skinChanged.
void UIMainHall::UpdateSkin()
{
    TakeTheme();
    SkinManager::GetInstance()->NotifySkinChanged();
    update();
}

// The object name becomes the button's key in buttonMap. No click is connected here, so a button
// made after BuildTitleBar's connecting loop needs its own connection.
UIButton* UIMainHall::MakeButton(QWidget* parent, const QString& name, const QString& normal, const QString& hover)
{
    auto* button = new UIButton(parent);
    button->setObjectName(name);
    button->SetImages(SkinFile(QStringLiteral("btn"), normal), SkinFile(QStringLiteral("btn"), hover));
    return button;
}

// The order matters: the header widgets must exist before BuildHallHeader and BuildRoomHeader use
// them as parents, the buttons before findChildren gathers them, and the tree and list before the
// loads at the end.
void UIMainHall::BuildTitleBar()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(1, 1, 1, 1);
    main->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    hallHeader = new QWidget(this);
    hallHeader->setFixedHeight(kTitleHeight);
    roomHeader = new QWidget(this);
    roomHeader->setFixedHeight(kTitleHeight);
    // ShowPage swaps the two headers. A hidden widget takes no layout space, so the visible one
    // gets the full stretch. The window buttons sit outside both and stay in view.
    roomHeader->hide();
    title->addWidget(hallHeader, 1);
    title->addWidget(roomHeader, 1);
    struct WindowButton {
        const char* name;
        const char* tip;
        const char* normal;
        const char* hover;
    };
    static const WindowButton kWindowButtons[] = {
        {"btn_skin", "hall_skin", "skin_normal.png", "skin_hover.png"},
        {"btn_more", "hall_more", "more_normal.png", "more_hover.png"},
        {"btn_min", "hall_min", "min_normal.png", "min_hover.png"},
        {"btn_max", "hall_max", "max_normal.png", "max_hover.png"},
        {"btn_close", "hall_close", "close_normal.png", "close_hover.png"},
    };
    for (const WindowButton& b : kWindowButtons) {
        UIButton* button = MakeButton(this, QString::fromLatin1(b.name), QString::fromLatin1(b.normal),
                                      QString::fromLatin1(b.hover));
        button->setFixedSize(50, 50);
        button->setToolTip(GetText(QString::fromLatin1(b.tip)));
        title->addWidget(button, 0, Qt::AlignTop);
    }
    main->addLayout(title);

    pageStack = new QStackedWidget(this);
    auto* hall = new QWidget(pageStack);
    auto* hallLayout = new QHBoxLayout(hall);
    hallLayout->setContentsMargins(0, 0, 0, 0);
    hallLayout->setSpacing(0);
    hallLayout->addWidget(BuildZonePanel());
    auto* strip = new QWidget(hall);
    strip->setFixedWidth(8);
    strip->setStyleSheet(QStringLiteral("background:#E9F3FC; border:none;"));
    hallLayout->addWidget(strip);
    hallLayout->addWidget(BuildRoomListPanel(), 1);
    pageStack->addWidget(hall);
    main->addWidget(pageStack, 1);

    auto* hallBox = new QHBoxLayout(hallHeader);
    hallBox->setContentsMargins(15, 5, 0, 0);
    hallBox->setSpacing(0);
    hallBox->addWidget(BuildHallHeader());
    auto* roomBox = new QHBoxLayout(roomHeader);
    roomBox->setContentsMargins(5, 5, 0, 0);
    roomBox->setSpacing(0);
    roomBox->addWidget(BuildRoomHeader());

    // findChildren searches the whole tree, headers included. Names must be unique: QMap::insert
    // replaces an equal key, so a duplicate would push the earlier button out before it is
    // connected. Hence btn_recharge1 and btn_recharge2.
    for (UIButton* button : findChildren<UIButton*>())
        buttonMap.insert(button->objectName(), button);
    for (auto it = buttonMap.begin(); it != buttonMap.end(); ++it) {
        connect(it.value(), &UIButton::buttonclicked, this,
                [this](QObject* sender, QString name) { OnButtonClicked(sender, name); });
        if (it.key() == QLatin1String("btn_backroom")) {
            backRoomButton = it.value();
            backRoomButton->hide();
        } else if (it.key() == QLatin1String("btn_backhall")) {
            backHallButton = it.value();
        }
    }

    loadZoneList();
    // On a new hall currentZoneId is "2", so the first request asks for that category with no
    // keyword, before any zone is picked.
    LoadRoomList(currentZoneId, QString());
}

QWidget* UIMainHall::BuildHallHeader()
{
    auto* header = new QWidget(hallHeader);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* logo = new QLabel(header);
    logo->setFixedSize(45, 45);
    logo->setAlignment(Qt::AlignCenter);
    logo->setAttribute(Qt::WA_TranslucentBackground);
    logo->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    logo->setPixmap(Scaled(TDataWork::GetSystemPath() + QStringLiteral("/logo.ico"), 45));
    layout->addWidget(logo);

    namePlate = new UIWidget(header);
    namePlate->setFixedSize(200, 45);
    namePlate->setAttribute(Qt::WA_TranslucentBackground);
    namePlate->installEventFilter(this);
    layout->addWidget(namePlate);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(5, 8, 5, 7);
    buttons->setSpacing(20);
    struct Link {
        const char* name;
        int width;
        const char* normal;
        const char* hover;
    };
    static const Link kLinks[] = {
        {"btn_ranking", 75, "ranking_normal.png", "ranking_pressed.png"},
        {"btn_recharge2", 65, "recharge_normal.png", "recharge_hover.png"},
        {"btn_profile", 90, "profile_normal.png", "profile_hover.png"},
        {"btn_backroom", 86, "backroom_normal.png", "backroom_hover.png"},
    };
    for (const Link& link : kLinks) {
        UIButton* button = MakeButton(header, QString::fromLatin1(link.name), QString::fromLatin1(link.normal),
                                      QString::fromLatin1(link.hover));
        button->setFixedSize(link.width, 25);
        buttons->addWidget(button);
    }
    searchEdit = new UILIneEdit(header);
    searchEdit->setFixedSize(180, 28);
    searchEdit->SetButtonImages(SkinFile(QStringLiteral("image"), QStringLiteral("search_normal.png")),
                                SkinFile(QStringLiteral("image"), QStringLiteral("search_hover.png")));
    connect(searchEdit, &UILIneEdit::rightButtonClicked, this,
            [this](QString text) { SearchRooms(text); });
    buttons->addWidget(searchEdit);
    layout->addLayout(buttons);

    auto* end = new QLabel(header);
    end->setFixedWidth(20);
    end->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(end);
    return header;
}

// Avatar, nickname and id are read from TDataWork once, while the hall is built, so the user must
// be known before construction. A later rename reaches the label through ShowOwnNickname.
QWidget* UIMainHall::BuildRoomHeader()
{
    TDataWork* dfg = TDataWork::GetInstance();
    auto* header = new QWidget(roomHeader);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* avatar = new QLabel(header);
    avatar->setFixedSize(50, 40);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setAttribute(Qt::WA_TranslucentBackground);
    avatar->setPixmap(Scaled(dfg->GetAvatarPath(dfg->GetUserId()), 40));
    layout->addWidget(avatar);

    auto* names = new UIWidget(header);
    names->SetLayout(QStringLiteral("v"));
    names->setFixedWidth(80);
    names->SetMargins(7, 10, 0, 10);
    names->SetSpacing(5);
    const QString labelStyle =
        QStringLiteral("color: white;background-color: transparent;border: none; font-size: 14px;");
    // Plain text: a nickname is outside text.
    nicknameLabel = new QLabel(names);
    nicknameLabel->setTextFormat(Qt::PlainText);
    nicknameLabel->setText(dfg->GetNickname());
    idLabel = new QLabel(QStringLiteral("ID:%1").arg(dfg->GetUserId()), names);
    for (QLabel* label : {nicknameLabel, idLabel}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setStyleSheet(labelStyle);
        names->AddWidget(label);
    }
    layout->addWidget(names);

    siegeRoll = new UISiegeRoll(header);
    layout->addWidget(siegeRoll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(5, 8, 5, 7);
    buttons->setSpacing(20);
    static const char* const kRoomButtons[][3] = {
        {"btn_backhall", "hall_normal.png", "hall_hover.png"},
        {"btn_recharge1", "recharge_normal.png", "recharge_hover.png"},
        {"btn_mall", "mall_normal.png", "mall_hover.png"},
        {"btn_admin", "admin_normal.png", "admin_hover.png"},
    };
    for (const auto& b : kRoomButtons) {
        UIButton* button = MakeButton(header, QString::fromLatin1(b[0]), QString::fromLatin1(b[1]),
                                      QString::fromLatin1(b[2]));
        button->setFixedSize(65, 25);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(siegeRoll->FavoriteButton(), &UISelectButton::ButtonClicked, this,
            [this](QObject*, QString, bool selected) { setFavoriteRoom(selected); });
    return header;
}

QWidget* UIMainHall::BuildZonePanel()
{
    auto* panel = new QWidget(this);
    // The same 218 as the width of the fade in paintEvent, which shows through because the panel
    // is transparent. Change both together.
    panel->setFixedWidth(218);
    panel->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new QWidget(panel);
    head->setFixedHeight(32);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(5, 1, 5, 1);
    headLayout->setSpacing(0);
    auto* caption = new QLabel(GetText(QStringLiteral("hall_zone_list")), head);
    caption->setStyleSheet(QStringLiteral(
        "background:transparent; border:none; color: #ffffff; font-size: 16px; font-weight: bold;"));
    headLayout->addWidget(caption);
    headLayout->addStretch();
    onlineLabel = new QLabel(GetText(QStringLiteral("hall_online_count")), head);
    onlineLabel->setStyleSheet(QStringLiteral("background:transparent; border:none; color: #ffffff; font-size: 14px;"));
    headLayout->addWidget(onlineLabel);
    layout->addWidget(head);

    zoneTree = new LobbyTreeWidget(panel);
    connect(zoneTree, &LobbyTreeWidget::loadRoomList, this, &UIMainHall::OnZoneSelected);
    connect(SkinManager::GetInstance(), SIGNAL(skinChanged()), zoneTree, SLOT(UpdateSkin()));
    layout->addWidget(zoneTree, 1);
    return panel;
}

QWidget* UIMainHall::BuildRoomListPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("room_list_panel"));
    panel->setStyleSheet(QStringLiteral("background: #FFFFFF; border: none;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new QWidget(panel);
    head->setFixedHeight(32);
    head->setStyleSheet(QStringLiteral("background: transparent; border-bottom: 1px solid #EFEFEF;"));
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 20, 0);
    headLayout->setSpacing(0);
    naviCaption = new QPushButton(GetText(QStringLiteral("lobby_navi_current")), head);
    naviCaption->setFixedSize(600, 32);
    naviCaption->setAttribute(Qt::WA_TranslucentBackground);
    naviCaption->setStyleSheet(
        QStringLiteral("background: transparent; border: none;color: #666666;text-align : left;"));
    headLayout->addWidget(naviCaption);
    headLayout->addStretch();
    refreshButton = new QPushButton(GetText(QStringLiteral("room_list_refresh")), head);
    refreshButton->setFixedSize(100, 32);
    refreshButton->setStyleSheet(QStringLiteral("background: transparent; border: none;color: #666666;"));
    headLayout->addWidget(refreshButton);
    layout->addWidget(head);
    layout->addSpacing(10);

    roomList = new RoomListWidget(panel);
    layout->addWidget(roomList, 1);
    // Shares the space below the caption row with roomList: both have stretch 1 and one is hidden
    // at a time, so the visible one fills it.
    zonePicture = new QLabel(panel);
    zonePicture->setAlignment(Qt::AlignCenter);
    zonePicture->hide();
    layout->addWidget(zonePicture, 1);

    connect(roomList, &RoomListWidget::roomClicked, this, &UIMainHall::roomListClicked);
    connect(roomList, &RoomListWidget::roomDoubleClicked, this,
            [](QString id) { qDebug() << "click room " << id; });
    connect(naviCaption, &QPushButton::clicked, this, &UIMainHall::roomListRefreshBtnClick);
    connect(refreshButton, &QPushButton::clicked, this, &UIMainHall::roomListRefreshBtnClick);
    return panel;
}

// Passes the card's id to the virtual EnterRoom. A text that is no int, such as "abc", arrives
// there as 0, which an override has to expect.
void UIMainHall::roomListClicked(QString roomId)
{
    EnterRoom(roomId.toInt());
}

// The stack becomes the page's parent and owner. With the hall as page 0, the first page added
// gets index 1, the number ShowPage takes. A null page is ignored.
void UIMainHall::AddRoomPage(QWidget* page)
{
    if (!page)
        return;
    pageStack->addWidget(page);
    // Connected by name because QWidget has no UpdateSkin: the page's class must declare it as a
    // slot, or Qt prints a warning and skin changes pass the page by.
    connect(SkinManager::GetInstance(), SIGNAL(skinChanged()), page, SLOT(UpdateSkin()));
}

// Zero and negative indexes mean the hall with its own header; positive ones mean a room page
// under the room header.
void UIMainHall::ShowPage(int index)
{
    if (!pageStack)
        return;
    if (index <= 0) {
        hallHeader->show();
        roomHeader->hide();
        pageStack->setCurrentIndex(0);
        return;
    }
    qDebug() << "page_count : " << pageStack->count();
    if (pageStack->count() > 0 && index < pageStack->count())
        pageStack->setCurrentIndex(index);
    hallHeader->hide();
    roomHeader->show();
}

int UIMainHall::CurrentPageIndex() const
{
    return pageStack ? pageStack->currentIndex() : -1;
}

void UIMainHall::ShowOwnNickname(const QString& nickname)
{
    if (nicknameLabel)
        nicknameLabel->setText(nickname);
}

// The picture on btn_max shows what the next press will do, so it turns to restore when maximizing
// and back afterwards. Without that button the size does not change either.
void UIMainHall::ToggleMaximized()
{
    UIButton* max = buttonMap.value(QStringLiteral("btn_max"));
    if (!max)
        return;
    if (isMaximized()) {
        max->SetImages(SkinFile(QStringLiteral("btn"), QStringLiteral("max_normal.png")),
                       SkinFile(QStringLiteral("btn"), QStringLiteral("max_hover.png")));
        showNormal();
    } else {
        max->SetImages(SkinFile(QStringLiteral("btn"), QStringLiteral("restore_normal.png")),
                       SkinFile(QStringLiteral("btn"), QStringLiteral("restore_hover.png")));
        showMaximized();
    }
}

// Qt sends the second press of a double click as a double click event, whose default handler calls
// this method. Presses 200 ms apart therefore toggle the size; 400 ms apart, each starts a drag.
void UIMainHall::mousePressEvent(QMouseEvent* event)
{
    const int64_t now = SteadyNowNs();
    const bool quick = now - lastPressNs < kDoublePressNs;
    lastPressNs = now;
    if (event->button() == Qt::LeftButton && event->pos().y() < kTitleHeight) {
        if (quick) {
            ToggleMaximized();
        } else {
            dragging = true;
            // The cursor's distance from the frame's corner, in screen coordinates: cursor (500,
            // 300) and frame (400, 280) give 100 and 20. At cursor (520, 310) mouseMoveEvent moves
            // the frame to (420, 290), keeping the grabbed point under the cursor.
            dragX = event->globalPos().x() - frameGeometry().left();
            dragY = event->globalPos().y() - frameGeometry().top();
        }
    }
    QDialog::mousePressEvent(event);
}

void UIMainHall::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is tested as well as the flag: if the release went to another window and
    // dragging stayed true, the hall still does not follow a bare cursor.
    if (dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos().x() - dragX, event->globalPos().y() - dragY);
    QDialog::mouseMoveEvent(event);
}

void UIMainHall::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QDialog::mouseReleaseEvent(event);
}

// Paints from back to front: colour, picture, then the fade behind the zone panel. The picture is
// drawn unscaled from (1, 1), so a smaller one leaves the skin colour visible around it.
void UIMainHall::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), skinColor);
    if (!skinPicture.isNull())
        painter.drawPixmap(1, 1, skinPicture);
    // The gradient spans 31 pixels, y 65 to 96, and reaches the theme colour at 0.3, near y 74.
    // The rectangle goes on to y 161, where the last colour simply continues.
    QLinearGradient fade(0, 65, 0, 96);
    const QColor theme(TDataWork::GetInstance()->GetThemeColor());
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(0.3, theme);
    fade.setColorAt(1, theme);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(0, 65, 218, 96), fade);
}

// Draws the system name on namePlate during that widget's own paint event, when Qt permits a
// painter on it. The name is asked for at each paint, not stored in the hall.
bool UIMainHall::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == namePlate && event->type() == QEvent::Paint) {
        QPainter painter(namePlate);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(QFont(QStringLiteral("Microsoft YaHei"), 20, QFont::Bold));
        painter.setPen(QColor(QStringLiteral("#FFFFFF")));
        painter.drawText(QRect(2, 2, namePlate->width(), 40), Qt::AlignLeft | Qt::AlignVCenter,
                         GetConfig(QStringLiteral("system_name")));
        // True ends the event here; otherwise the plate would go on to paint itself over the text.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
