#pragma once
// TDataWork: the app context. One object for the whole run (never freed) that
// holds what the program knows apart from any window: the current user, the
// built-in configuration and texts, themes, resource tables, member and room
// tables, the media-token block and two rings.
//
// Locking: every table written on one thread and read on another has its own
// mutex, held only to copy in or out. No two of these mutexes are ever held at
// once. Tables loaded at start-up (configuration, texts, templates, themes,
// emoticons) are written on the GUI thread before other threads read them.

#include "core/memberinfo.h"
#include "core/msgdata.h"
#include "core/resourceinfo.h"
#include "core/roominfo.h"
#include "core/tokenblock.h"
#include "core/waitqueue.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class PictureNotifier;
class uimanage;
class WorkHandler;
class UserConfig;
class QJsonObject;

// One skin theme: background and thumbnail paths, key colour and derived colours.
struct ThemeInfo {
    QString background;
    QString thumbnail;
    QString colorName;
    QColor tint30;
    QColor tint60;
    QColor light50;
    QColor light60;
    QColor light70;
    QColor light80;
};

// One entry of the message template file.
struct TextInfoEntry {
    int id = 0;
    std::string text; // 8-bit text as read, UTF-8
};
using TextInfoList = std::vector<TextInfoEntry>;

using TextPair = QPair<QString, QString>;
using TextPairList = QList<TextPair>;

class TDataWork {
public:
    // First call on the GUI thread in main, before any other thread exists.
    static TDataWork* GetInstance();

    TDataWork(const TDataWork&) = delete;
    TDataWork& operator=(const TDataWork&) = delete;

    // --- installation path and form registry ---
    // Any thread: the installation folder, '/' separators, no trailing '/'.
    static QString GetSystemPath();
    // The documented computation from the program's folder (pure, testable).
    static QString ComputeSystemPath(const QString& appDir);
    // OSTRA_HOME (when not empty) wins over the computed path.
    static QString ResolveSystemPath(const QString& appDir, const QString& home);
    // GUI thread at start-up: the ui library installs the app-wide form registry.
    void SetFormRegistry(uimanage* registry);
    uimanage* GetFormRegistry() const;

    // --- current user, room id, login connection ---
    // Any thread: copies of t_self under the current-user mutex.
    int GetUserId() const;
    QString GetNickname() const;
    tagMemberInfo GetSelf() const;
    // Login-reply decoder (login connection's receive thread).
    void SetSelf(const tagMemberInfo& self);
    // GUI thread, after a successful login: the password the joins send.
    void SetSelfPassword(const std::string& password);
    // GUI thread only.
    int GetRoomId() const;
    void SetRoomId(int roomid);
    WorkHandler* GetLoginHandler() const;
    void SetLoginHandler(WorkHandler* handler);
    int GetServerIndex() const;
    void SetServerIndex(int index);
    bool IsRoomAuthenticated() const;
    void SetRoomAuthenticated(bool authenticated);
    // The chat server's clock, from the login connection's hello reply (any
    // thread): the server's Unix seconds now, false while none was heard.
    void SetServerTime(int64_t serverSeconds);
    bool ServerTimeNow(int64_t* serverSeconds) const;

    // --- event ring toward the main window ---
    // GUI thread: the main window registers itself (sizes the ring to 100) and
    // unregisters with nullptr in its destructor.
    void SetMainReceiver(QObject* receiver);
    // Any thread: stores the record and posts mainEvent(code, slot, 0, seq) to
    // the main window. Without a receiver the record is dropped (logged), -1.
    int PostToMain(int code, MsgData data);
    // GUI thread: takes the record of a posted event; false (logged) when the
    // slot was overwritten or taken already.
    bool TakeMainEvent(int slot, uint64_t seq, MsgData* out);

    // --- built-in configuration, UI texts, message templates ---
    // GUI thread at start-up.
    bool LoadConfig();
    bool LoadTextConfig();
    void SetTextInfo(TextInfoList list);
    // Any thread after start-up; missing keys give empty texts, nothing inserted.
    QString GetConfigValue(const QString& name) const;
    // GUI thread, before the value is read elsewhere: replaces (or adds) one
    // value, e.g. a web address that tests point at their own server.
    void SetConfigValue(const QString& name, const QString& value);
    QString GetUiText(const QString& key) const;
    QString GetTemplate(int id) const;
    TextPairList GetTextGroup(const QString& group) const;
    int UiTextCount() const;
    int TemplateCount() const;
    // The resource LoadConfig reads: release.xml with the release switch,
    // else its test twin version.xml.
    static QString ConfigResourceFor(bool release);
    static QString ConfigResourcePath();

    // --- themes ---
    // GUI thread only.
    int LoadThemes();
    ThemeInfo MakeTheme(const QString& backgroundFile, const QString& thumbnailFile,
                        const QString& fallbackColor) const;
    ThemeInfo GetTheme(int index = -1) const;
    QString GetThemeColor() const;
    int GetThemeIndex() const;
    void SetThemeIndex(int index); // clamped to the themes
    static constexpr int kThemeCount = 28;
    static constexpr int kDefaultTheme = 5;

    // --- emoticons ---
    // GUI thread only.
    void LoadEmoticons();
    QString EmoticonsToHtml(const QString& text) const;
    QString HtmlToEmoticons(const QString& html) const;

    // --- member map, member order, room table ---
    // Any thread; each takes only its own table's mutex.
    bool UpdateMember(tagMemberInfo member);
    bool GetMemberInfo(tagMemberInfo& member) const;
    bool GetMemberInfoById(int userid, tagMemberInfo& member) const;
    QString GetMemberNickname(int userid) const;
    // In-place change of a stored member under the member-map mutex. With
    // `create`, an unknown user id first gets a default record with that id.
    // `change` must not call back into the app context. False when not found.
    bool ModifyMember(int userid, const std::function<void(tagMemberInfo&)>& change,
                      bool create = false);
    int MemberCount() const;
    QString GetAvatarPath(int userid) const;
    QString GetIdentityIconsHtml(int userid) const;
    QString MakeIdentityIconsHtml(int role, int level, int gender) const;
    QString GetKingQueenIconHtml(int siege) const;
    QString GetGenderIconPath(int gender) const;
    static int MemberSortWeight(const tagMemberInfo& member);
    static void SortMembers(MemberInfoList& list, int king, int queen);
    // Room list decoder: inserts or replaces the whole record.
    void SetRoomInfo(const RoomInfo& room);
    // REST room batch: greeting and notice of a room already present.
    bool SetRoomTexts(int roomid, const std::string& greetings, const std::string& notice);
    bool GetRoomInfo(RoomInfo& room) const;
    // Join-reply decoder / room window.
    void SetRoomName(int roomid, const QString& name);
    QString GetRoomName(int roomid) const;

    // --- downloads and resource tables ---
    // Level table (GUI thread): "" while there is no entry for role and level.
    QString GetLevelIconPath(int role, int level) const;
    // Any thread: asks for a member's avatar; returns at once. Asked on
    // another thread, the address waits until the GUI thread queues it,
    // a slice of addresses per turn of its event loop: a room of thousands
    // asks for thousands at once.
    void DownloadAvatar(std::string url);
    // Any thread: avatar addresses asked on another thread and not queued yet.
    static int PendingAvatarCount();
    // Any thread: asks for a room-list thumbnail; returns at once.
    void DownloadRoomImage(std::string url);
    // Download worker thread: the download ring's handler.
    int DownloadWorker(int index);
    // Any thread: announces every avatar and thumbnail the ring has saved.
    static PictureNotifier* GetPictureNotifier();
    // Any thread: the limit of one ring download (30 s; tests shorten it).
    static void SetDownloadTimeoutMs(int ms);
    static int DownloadTimeoutMs();
    // The object-storage base that relative avatar URLs are appended to: the
    // configuration's "avatar_url" unless another base was set (any thread).
    QString AvatarBaseUrl() const;
    static void SetAvatarBaseUrl(const QString& base);

    // Gift tables (gift-table mutex; any thread). The gift list answer and
    // the cache loader never list one gift id twice.
    void SetGiftList(const QByteArray& body); // GUI thread
    void StartGiftCacheLoad();                // GUI thread: one loader thread at a time
    int LoadGiftCache();                      // the loader: gifts added
    bool GetGiftInfo(int giftid, GiftInfo* out) const;
    QString GetGiftName(int giftid) const;
    QString GetGiftImagePath(int giftid, int which) const;
    void GetGiftTables(std::vector<GiftInfo>* gifts,
                       std::map<std::string, std::vector<int>>* categories,
                       std::vector<std::string>* order) const;
    // Level and car tables (GUI thread only).
    void SetLevelConfig(const QJsonObject& data);
    void LoadLevelCache();
    bool GetLevelIconFile(int level, std::string* out, int role) const;
    std::map<int, LevelInfo> GetLevelTable() const;
    void SetCarConfig(const QJsonObject& data);
    void LoadCarCache();
    QString GetCarName(int carid) const;
    QString GetCarIconPath(int carid) const;
    QString GetCarEffectPath(int carid) const;
    std::map<int, CarInfo> GetCarTable() const;

    // --- connection: token, siege, chat host ---
    // Any thread: host and port of the most recently started connection.
    void SetChatHost(const std::string& host, int port);
    void GetChatHost(std::string* host, int* port) const;
    // Siege decoder (receive thread) / member decoder: the two title holders.
    void SetSiegeIds(int king, int queen);
    void GetSiegeIds(int* king, int* queen) const;
    // Server-settings decoder: adds a key once; an existing key keeps its value.
    bool AddServerSetting(const std::string& key, const std::string& value);
    // Token decoders (receive thread) and media-bridge readers (GUI thread):
    // the whole blocks, copied in or out under the token mutex.
    void SetZegoTokenBlock(const ZegoTokenBlock& block);
    ZegoTokenBlock GetZegoTokenBlock() const;
    void SetCdnPublishAuth(const CdnPublishAuth& auth);
    CdnPublishAuth GetCdnPublishAuth() const;
    // Member decoders (receive thread): t_self changed in place under the
    // current-user mutex. `change` must not call back into the app context.
    void ModifySelf(const std::function<void(tagMemberInfo&)>& change);
    // Siege decoder: in the member map the old holders lose their titles, the
    // king's record gets 1 and the queen's 2.
    void ApplySiegeTitles(int king, int queen);
    // Room-list decoder: the number of rooms in the room table.
    int RoomCount() const;

    // --- shell: the latest site-wide lottery announcement (roll.mbb) ---
    // GUI thread only. The main window loads the file at start; room windows replay it.
    static constexpr int kRollRecordSize = 260;
    // Copies exactly kRollRecordSize bytes (the record is zeroed first).
    void SetRollRecord(const char* record);
    // Copies the record into out (kRollRecordSize bytes).
    void GetRollRecord(char* out) const;

    // --- user settings ---
    // GUI thread only: the per-user settings, created with defaults on first use.
    UserConfig* GetUserConfig();
    // "%1/UserData/%2/user.cfg" of the logged-in user.
    QString UserConfigPath() const;
    bool LoadUserConfig();
    bool SaveUserConfig();

    // GUI thread, at program exit: joins the gift-cache loader and the
    // download worker, abandoning a download under way, so no thread of the
    // app context outlives main. Later download requests are dropped. Also
    // runs when the application object is destroyed.
    void StopWorkers();

private:
    // GUI thread: one avatar address into the download ring (or behind it).
    void QueueAvatar(const std::string& url);
    // GUI thread: queues a slice of the addresses other threads asked for.
    void QueuePendingAvatars();
    TDataWork();
    ~TDataWork() = default; // never called: lives for the whole run
    // The installation path without going through GetInstance (usable while
    // the object is being constructed).
    static const QString& InstallPath();

    uimanage* formRegistry = nullptr;          // installed by the ui library
    tagMemberInfo t_self;                      // guarded by selfMutex
    WorkHandler* loginHandler = nullptr;
    std::string chatHost;                      // guarded by chatHostMutex
    int chatPort = 0;
    int serverIndex = 0;
    int themeIndex = kDefaultTheme;
    int roomId = 0;
    int siegeKingId = 0;                       // guarded by siegeMutex
    int siegeQueenId = 0;
    bool roomAuthenticated = false;
    std::atomic<bool> serverClockKnown{false};
    std::atomic<int64_t> serverClockOffset{0}; // server seconds less local seconds
    mutable std::mutex memberMutex;
    mutable std::mutex tokenMutex;
    mutable std::mutex giftMutex;
    mutable std::mutex roomMutex;
    mutable std::mutex roomNamesMutex;
    mutable std::mutex selfMutex;
    mutable std::mutex serverSettingsMutex;
    mutable std::mutex siegeMutex;
    char lotteryLine[260] = {};
    TMsgRing event_ring;                       // 100 slots, no worker
    ZegoTokenBlock tokenBlock;                 // guarded by tokenMutex
    CdnPublishAuth publishAuth;                // guarded by tokenMutex
    std::vector<GiftInfo> giftList;            // the gift tables: giftMutex
    std::map<std::string, std::vector<int>> giftCategories;
    std::vector<std::string> categoryOrder;
    QList<QPair<QString, QString>> configPairs; // names in lower case, file order
    std::map<std::string, std::string> serverSettings;
    std::map<int, LevelInfo> levelMap;         // key (role << 16) | level
    std::unordered_map<int, tagMemberInfo> memberMap;
    std::unordered_map<int, RoomInfo> roomMap;
    std::vector<ThemeInfo> themes;
    QHash<QString, QString> uiTexts;
    QHash<QString, QString> emoticons;         // name -> absolute path
    QHash<int, QString> roomNames;
    QHash<int, QString> textInfos;
    QHash<QString, TextPairList> textGroups;
    TMsgRing download_ring;                    // 200 slots, one worker
    std::atomic<bool> downloadsStopping{false}; // aborts the download under way
    std::thread giftLoader;                    // GUI thread only
    std::map<int, CarInfo> carMap;
    UserConfig* userConfig = nullptr;          // created on first use

    // Not part of the tables above: the event ring's receiver and its guard
    // (taken after the ring's own mutex has been released), and the guard of
    // the chat host.
    mutable std::mutex receiverMutex;
    QPointer<QObject> mainReceiver;
    mutable std::mutex chatHostMutex;
};

// Lookups that create the app context when nobody has yet.
QString GetConfig(const QString& name);
QString GetText(const QString& key);
// What a user is told of a failed step: the text of `key`, then "：" and
// the server's own words, or that the network failed when the transfer did;
// never the transfer's error text.
QString FailureWords(const QString& key, const QString& serverWords, bool transferOk);
QString GetTextInfo(int id);
// Appends the id/text line pairs of a template file; -1 when it cannot be opened.
int LoadTextInfo(const std::string& path, TextInfoList& list);

// Colour helpers: lightening by x keeps c * (1 - x) + 255 * x, truncated.
QString LightenColorName(const QString& name, double x);
QString LightenColorToName(const QColor& color, double x);
QColor LightenColor(const QColor& color, double x);
QString InvertColorName(const QString& name);
