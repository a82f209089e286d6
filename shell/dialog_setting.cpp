/*
 * Builds the settings window's buttons and pages in one pass, so that a button's name, its page
 * and the index Commit switches on belong to the same row. A click runs from the button's Select
 * signal to SwitchPage, while btn_commit runs through OnButtonClicked to Commit, which starts a
 * web call or writes the page into the shared user config. InstallSettingsHooks supplies the two
 * outside links: the opener that finds or creates the dialog, and the sender SendNickname uses
 * after a successful save.
 */
#include "shell/dialog_setting.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/roomhooks.h"
#include "room/tuiroom.h"
#include "room/twndroom.h"
#include "shell/devicepages.h"
#include "shell/settingspages.h"
#include "ui/tfbutton.h"

#include <QBoxLayout>
#include <QStackedWidget>

namespace {

// Shared by all dialogs and built on first use, so it can be set before a dialog exists. Until
// then it is empty, which SendNickname tests for.
dialog_setting::NicknameSender& Sender()
{
    static dialog_setting::NicknameSender sender;
    return sender;
}

// Page buttons in stack order.
const char* const kPageKeys[] = {"btn_info", "btn_pwd", "btn_auto", "btn_video", "btn_room", "btn_response"};

// Stack indices: the order must match kPageKeys and inOrder in BuildPages. For example "btn_auto"
// is the third key, so its page is added third and PageAudio is 2.
enum PageIndex { PageProfile, PagePassword, PageAudio, PageVideo, PageRoom, PageResponse };

} // namespace

void dialog_setting::SetNicknameSender(NicknameSender sender)
{
    Sender() = std::move(sender);
}

dialog_setting::dialog_setting(TUIRoom* owner)
    : TDialogBase(QStringLiteral("dialog_setting"), owner)
    , room(owner)
{
    setObjectName(QStringLiteral("dialog_setting"));
    setWindowTitle(GetText(QStringLiteral("info_setting")));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Either cast gives null when the widget is absent or of another type. Without the stack no
    // page is built, and Commit only closes the window.
    buttonLayout = qobject_cast<QBoxLayout*>(ui.FindWidget(QStringLiteral("panel_left_button")));
    pages = qobject_cast<QStackedWidget*>(ui.FindWidget(QStringLiteral("widget_page")));
    if (pages)
        BuildPages();
    // Runs without pages too: the reply then only brings the avatar.
    LoadProfile();
}

void dialog_setting::BuildPages()
{
    profilePage = new panel_selfInfo(pages);
    passwordPage = new panel_update_pwd(pages);
    roomPage = new panel_update_room(pages);
    videoPage = new panel_update_video(pages);
    audioPage = new panel_update_autio(pages);
    responsePage = new TPanelBase(QStringLiteral("panel_update_response"), pages);
    // Puts the pages in button order, which differs from the order of creation: roomPage is
    // created third but sits at index 4.
    QWidget* const inOrder[] = {profilePage, passwordPage, audioPage, videoPage, roomPage, responsePage};

    for (int i = 0; i < int(sizeof(kPageKeys) / sizeof(kPageKeys[0])); ++i) {
        const QString key = QLatin1String(kPageKeys[i]);
        auto* button = new TFButton(GetText(key));
        button->setObjectName(key);
        button->setFixedHeight(30);
        if (buttonLayout)
            buttonLayout->addWidget(button);
        // entries is still empty only in the first round, so the first button starts selected,
        // matching the page set after the loop.
        if (entries.empty())
            button->SetSelected(true);
        connect(button, &TFButton::Select, this, &dialog_setting::SwitchPage);
        pages->addWidget(inOrder[i]);
        entries.push_back({key, button, inOrder[i]});
    }
    if (buttonLayout)
        buttonLayout->addStretch();
    pages->setCurrentIndex(PageProfile);
}

TFButton* dialog_setting::PageButton(const QString& name) const
{
    for (const PageEntry& entry : entries) {
        if (entry.name == name)
            return entry.button;
    }
    return nullptr;
}

// Clears the other buttons and leaves the matching one as it is. A name without an entry clears
// them all and keeps the current page.
void dialog_setting::SwitchPage(const QString& name)
{
    for (const PageEntry& entry : entries) {
        if (entry.name != name)
            entry.button->SetSelected(false);
        else
            pages->setCurrentWidget(entry.page);
    }
}

void dialog_setting::ShowForRoom(TUIRoom* owner)
{
    SetRoomWindow(owner);
    show();
    raise();
    activateWindow();
}

void dialog_setting::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_commit"))
        Commit();
    else if (name == QLatin1String("btn_avatar"))
        ChooseAvatar();
}

// Profile and password calls are only started here; their replies reach the dialog after it has
// been hidden.
void dialog_setting::Commit()
{
    TDataWork* dfg = TDataWork::GetInstance();
    UserConfig& config = *dfg->GetUserConfig();
    switch (pages ? pages->currentIndex() : -1) {
    case PageProfile:
        SaveProfile();
        break;
    case PagePassword:
        ChangePassword();
        break;
    case PageAudio:
        audioPage->Commit(config); // saves
        break;
    case PageVideo:
        videoPage->Commit(config);
        dfg->SaveUserConfig();
        break;
    case PageRoom:
        roomPage->Commit(config);
        dfg->SaveUserConfig();
        break;
    case PageResponse:
        dfg->SaveUserConfig();
        break;
    default:
        break; // no page: just close
    }
    close();
}

// Tied to hiding rather than to Commit, so the video test stops however the window leaves the
// screen.
void dialog_setting::hideEvent(QHideEvent* event)
{
    if (videoPage)
        videoPage->StopTest();
    TDialogBase::hideEvent(event);
}

void dialog_setting::SendNickname(const QString& nickname)
{
    // room reads null once that window is destroyed; without a window or a sender the nickname is
    // dropped silently.
    if (room && Sender())
        Sender()(room, nickname);
}

void InstallSettingsHooks()
{
    RoomHooks::SetSettingsOpener([](TUIRoom* room) {
        // Finds the dialog by the object name its constructor sets, so a second opening reuses the
        // same one.
        auto* dialog = room->findChild<dialog_setting*>(QStringLiteral("dialog_setting"), Qt::FindDirectChildrenOnly);
        if (!dialog)
            dialog = new dialog_setting(room);
        dialog->ShowForRoom(room);
    });
    dialog_setting::SetNicknameSender([](QWidget* room, const QString& nickname) {
        if (auto* window = qobject_cast<TWndRoom*>(room))
            window->Request_UpdateNickname(nickname);
    });
}
