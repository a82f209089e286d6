/*
 * Lets a room's owner edit the room's pages and its picture in one window. BuildPages ties each
 * button to a page of the stacked widget; after that the current index of the stack decides what
 * LoadPage fetches and what Commit saves. SetRoomId has to come first, since with an id below 1
 * the commit and picture buttons send nothing. A new picture is previewed at once and then takes
 * two requests in a row, the upload and the save of the address it returned; a failure of either
 * puts the former picture back.
 */
#include "roomfeatures/dialog_room_mgr.h"

#include "core/helpers.h"
#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "roomfeatures/panel_room_info.h"
#include "roomfeatures/panel_room_notice.h"
#include "roomfeatures/panel_room_setting.h"
#include "roomfeatures/roommgrcall.h"
#include "ui/tfbutton.h"
#include "ui/uiimage.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QStackedWidget>

namespace {

// Compared with the current index of the stack, so the order must match both kPageKeys and the
// order in which BuildPages adds the pages.
enum PageIndex { PageInfo, PageNotice, PageGreet, PageSetting };

// Each key serves three times: as the text key of the button, as its object name and as the name
// SwitchPage and PageButton look for.
const char* const kPageKeys[] = {"btn_room_info", "btn_room_notice", "btn_room_greet", "btn_room_setting"};

} // namespace

dialog_room_mgr::dialog_room_mgr(QWidget* parent)
    : TDialogBase(QStringLiteral("dialog_room_mgr"), parent)
{
    setObjectName(QStringLiteral("dialog_room_mgr"));
    setWindowTitle(GetText(QStringLiteral("room_setting")));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    thumbs = new QNetworkAccessManager(this);
    // Both lookups give null if the form lacks the widget or has another type there. Without the
    // stack no pages are built, the page pointers stay null and the methods that use them return
    // early.
    buttonLayout = qobject_cast<QBoxLayout*>(ui.FindWidget(QStringLiteral("panel_left_button")));
    pages = qobject_cast<QStackedWidget*>(ui.FindWidget(QStringLiteral("widget_page")));
    if (pages)
        BuildPages();
}

void dialog_room_mgr::BuildPages()
{
    infoPage = new panel_room_info(pages);
    noticePage = new panel_room_notice(pages);
    greetPage = new panel_room_greet(pages);
    settingPage = new panel_room_setting(pages);
    QWidget* const inOrder[] = {infoPage, noticePage, greetPage, settingPage};
    for (int i = 0; i < 4; ++i) {
        const QString key = QLatin1String(kPageKeys[i]);
        auto* button = new TFButton(GetText(key));
        button->setObjectName(key);
        button->setFixedHeight(30);
        // True in the first pass only, so the general data page starts as the marked one.
        if (entries.empty())
            button->SetSelected(true);
        if (buttonLayout)
            buttonLayout->addWidget(button);
        else
            button->setParent(this);
        connect(button, &TFButton::Select, this, &dialog_room_mgr::SwitchPage);
        pages->addWidget(inOrder[i]);
        entries.push_back({key, button, inOrder[i]});
    }
    connect(infoPage, &panel_room_info::NotifyUpdateRoomThumb, this, &dialog_room_mgr::UpdateRoomThumb);
    connect(infoPage, &panel_room_info::SaveAnswered, this, &dialog_room_mgr::OnSaveAnswered);
    connect(noticePage, &panel_room_text::SaveAnswered, this, &dialog_room_mgr::OnSaveAnswered);
    connect(greetPage, &panel_room_text::SaveAnswered, this, &dialog_room_mgr::OnSaveAnswered);
    if (buttonLayout)
        buttonLayout->addStretch();
}

// Null for an unknown name, and for every name if the form had no page stack.
TFButton* dialog_room_mgr::PageButton(const QString& name) const
{
    for (const PageEntry& entry : entries) {
        if (entry.name == name)
            return entry.button;
    }
    return nullptr;
}

// Only stores the id and hands it to the four pages; LoadPage does the loading of the page shown.
void dialog_room_mgr::SetRoomId(int id)
{
    roomid = id;
    if (!pages)
        return;
    infoPage->SetRoomId(id);
    noticePage->SetRoomId(id);
    greetPage->SetRoomId(id);
    settingPage->SetRoomId(id);
}

// Loads the visible page alone; the others are fetched when SwitchPage brings them up.
void dialog_room_mgr::LoadPage(int id)
{
    if (id <= 0 || !pages)
        return;
    switch (pages->currentIndex()) {
    case PageInfo:
        infoPage->LoadDetail(id);
        break;
    case PageNotice:
        noticePage->LoadNotice(id);
        break;
    case PageGreet:
        greetPage->LoadGreeting(id);
        break;
    case PageSetting:
        settingPage->LoadManagers(id);
        break;
    default:
        break;
    }
}

// Clears the mark on every other button but does not set it on the named one. The page is fetched
// again on each call, even if it was already shown.
void dialog_room_mgr::SwitchPage(const QString& name)
{
    for (const PageEntry& entry : entries) {
        if (entry.name != name)
            entry.button->SetSelected(false);
        else
            pages->setCurrentWidget(entry.page);
    }
    if (roomid >= 1)
        LoadPage(roomid);
}

void dialog_room_mgr::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_commit")) {
        Commit();
    } else if (name == QLatin1String("btn_avatar")) {
        // Choosing a file keeps events running, so this dialog can be deleted before the call
        // returns. The guard has to be tested before roomid, which is a member and would be read
        // from freed memory.
        const QPointer<dialog_room_mgr> self(this);
        const QString file = RoomMgrUi::ChooseImage(this);
        // The room may have closed while the file dialog was open.
        if (self && roomid >= 1 && !file.isEmpty())
            UploadThumb(file);
    }
}

// Saves only the page shown; edits on the other pages are not sent.
void dialog_room_mgr::Commit()
{
    if (roomid <= 0 || !pages)
        return;
    // A page that saves closes the dialog on its answer: a failed save keeps
    // what the owner typed in front of them.
    switch (pages->currentIndex()) {
    case PageInfo:
        infoPage->SaveInfo(roomid); // differing password edits: told, nothing sent
        break;
    case PageNotice:
        noticePage->SaveNotice(roomid);
        break;
    case PageGreet:
        greetPage->SaveGreeting(roomid);
        break;
    default:
        close(); // the managers page saves nothing
        break;
    }
}

// Shared by the general data, notice and greeting pages. After a failure the dialog does nothing
// more itself.
void dialog_room_mgr::OnSaveAnswered(bool success)
{
    if (success)
        close();
}

// Previews the file, then starts the first of two requests. If the room shows A, and C is chosen
// while B is still going up, heldThumb stays A, so a failure brings back A and not the unsaved B.
void dialog_room_mgr::UploadThumb(const QString& file)
{
    // What the room has is shown again if this upload fails: the picture
    // shown before the first of the uploads still going.
    if (!uploadClient && !saveClient)
        heldThumb = ShownPicture::Of(qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image"))));
    // A file Qt cannot decode gives no preview but is uploaded all the same.
    QPixmap picture;
    if (picture.load(file))
        ShowThumb(picture);
    // The object storage is a party of its own: it gets the uuid, never the password.
    QVariantMap body = RoomMgrCall::Credentials(false);
    body.insert(QStringLiteral("path"), QStringLiteral("test"));
    body.insert(QStringLiteral("acl"), QStringLiteral("public-read"));
    // One upload at a time: the client of the earlier one is deleted before its successor takes
    // the pointer. deleting null is harmless.
    delete uploadClient.data();
    uploadClient = RoomMgrCall::Start(this, "thumb upload", HttpClient::TypeUpload,
                                      QStringLiteral("fs_oss_upload_url"), {}, body,
                                      [this](const RoomMgrReply& reply) { OnUploaded(reply); }, file);
}

// Second step: the upload's answer must be a string, the address of the stored picture, which is
// then saved as the room's avatar. A success whose data is anything else counts as a failed
// upload.
void dialog_room_mgr::OnUploaded(const RoomMgrReply& reply)
{
    if (!reply.Success() || !reply.data.isString()) {
        ThumbUploadFailed(reply);
        return;
    }
    if (!infoPage || roomid < 1)
        return; // the room closed while the picture went up
    // True here, where the upload passed false: this request carries the full credentials.
    QVariantMap body = RoomMgrCall::Credentials(true);
    body.insert(QStringLiteral("group_id"), QString::number(roomid));
    body.insert(QStringLiteral("group_avatar"), reply.data.toString());
    delete saveClient.data();
    saveClient = RoomMgrCall::Start(this, "room avatar save", HttpClient::TypePostForm,
                                    QStringLiteral("open_group_manage_avatar_url"), {}, body,
                                    [this](const RoomMgrReply& saved) {
                                        // Success needs no action, because the preview has shown
                                        // the new picture since UploadThumb.
                                        if (!saved.Success())
                                            ThumbUploadFailed(saved);
                                    });
}

void dialog_room_mgr::ThumbUploadFailed(const RoomMgrReply& reply)
{
    // Said as the settings dialog says a failed avatar upload: to the owner
    // the upload and the save are one step.
    heldThumb.ShowIn(qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image"))));
    RoomMgrUi::ShowToast(FailureWords(QStringLiteral("avatar_upload_fail"), reply.msg, reply.ok), this);
}

// Shows the saved picture. An empty or refused address leaves the present one in place.
void dialog_room_mgr::UpdateRoomThumb(QString address)
{
    if (!ui.FindWidget(QStringLiteral("panel_image")))
        return;
    address = address.trimmed();
    if (address.isEmpty())
        return;
    // Only http and https; "//host/a.png" is fetched over http.
    const QUrl url = ServerWebUrl(address);
    // The query part of the address is kept out of the log.
    qDebug().noquote() << "UpdateRoomThumb(QString url)" << url.adjusted(QUrl::RemoveQuery).toString();
    if (url.isEmpty()) {
        CLogger::GetInstance()->LogInfo("room thumbnail address refused: not a web address");
        return;
    }
    // abort() makes the old reply emit finished at once. Disconnecting first keeps that from
    // calling back into this dialog, and the reply is then deleted here because its callback may
    // no longer run to do so.
    if (thumbReply) {
        thumbReply->disconnect(this);
        thumbReply->abort();
        thumbReply->deleteLater();
    }
    QNetworkReply* reply = thumbs->get(QNetworkRequest(url));
    thumbReply = reply;
    // Empty or undecodable data leaves the shown picture alone. The callback holds its own reply
    // pointer, since thumbReply may point to a newer download by then.
    HttpManager::TakePicture(reply, this, [this, reply](const QByteArray& bytes) {
        QPixmap picture;
        if (!bytes.isEmpty())
            picture.loadFromData(bytes);
        if (!picture.isNull())
            ShowThumb(picture);
        reply->deleteLater();
    });
}

void dialog_room_mgr::ShowThumb(const QPixmap& picture)
{
    ShowScaledPicture(qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image"))), picture);
}
