/*
 * Builds three settings pages, for room display, profile and password, and moves values between
 * their widgets and the program's data. The room page is generated from a table that ties each
 * checkbox to a UserConfig field, and Commit goes through that same table to write the boxes back.
 * The other two pages find their widgets by name and skip a missing one, so a read then gives an
 * empty text. None of the pages saves or sends anything itself: the caller fetches the result
 * through Commit, ProfileData or the password getters, after asking CheckError in the password
 * case.
 */
#include "shell/settingspages.h"

#include "core/tdatawork.h"
#include "core/userconfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// The items of "com_gender", "男" then "女". The profile's "gender" has the
// meaning of the member records (IsMale), so the box and the member list agree.
constexpr int kMaleItem = 0;
constexpr int kFemaleItem = 1;

// The room display flags in the order of their UserConfig fields.
struct RoomFlag {
    // Serves both as the key of the caption text and as the checkbox's object name, by which Box
    // finds it.
    const char* key;
    // A pointer to a member, so one loop can read and write different fields of whichever
    // UserConfig it is given.
    bool UserConfig::*field;
    int group; // 0 the chat group, 1 the member group
    int row;
    int column;
};
// A row's position is also the position of its checkbox in boxes, and Commit relies on that.
// Column 1 of the chat group stays free for the spacer, hence columns 0 and 2.
const RoomFlag kRoomFlags[] = {
    {"CheckShiledPrivateChat", &UserConfig::room_shield_private_chat, 0, 0, 0},
    {"CheckShiledShock", &UserConfig::room_shield_shock, 0, 0, 2},
    {"CheckShiledPublicChat", &UserConfig::room_shield_public_chat, 0, 1, 0},
    {"CheckShiledTempPubNoticeMsg", &UserConfig::room_shield_temp_pub_notice, 0, 1, 2},
    {"CheckShiledGiftInfo", &UserConfig::room_shield_gift_info, 0, 2, 0},
    {"CheckShiledInoutMsg", &UserConfig::room_shield_inout_msg, 0, 2, 2},
    {"CheckShiledSceneInfo", &UserConfig::room_shield_scene_info, 0, 3, 0},
    {"CheckShiledSceneFlash", &UserConfig::room_shield_scene_flash, 0, 4, 0},
    {"AutoOpenPrivateMic", &UserConfig::room_auto_open_private_mic, 1, 1, 0},
};

QLabel* Caption(QWidget* parent, const char* key, int y)
{
    auto* label = new QLabel(GetText(QLatin1String(key)), parent);
    label->setGeometry(15, y, 100, 22);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Returns the layout, not the widget: the widget belongs to the parent and the grid to the widget,
// so the caller has nothing to delete.
QGridLayout* Group(QWidget* parent, const QRect& geometry)
{
    auto* widget = new QWidget(parent);
    widget->setGeometry(geometry);
    auto* grid = new QGridLayout(widget);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    return grid;
}

void FillNumbers(QComboBox* box, int from, int to)
{
    if (!box)
        return;
    // Both ends are included: 1960 to 2029 gives 70 items.
    for (int i = from; i <= to; ++i)
        box->addItem(QString::number(i));
}

} // namespace

// ------------------------------------------------------------ room display

panel_update_room::panel_update_room(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_update_room"), parent)
{
    Caption(this, "duihuasz", 15);
    Caption(this, "huiyuantq", 200);
    // Indexed by RoomFlag::group, so the order of the two must match the numbers used in the
    // table.
    QGridLayout* groups[2] = {Group(this, QRect(40, 40, 350, 120)), Group(this, QRect(40, 170, 200, 120))};
    auto* gap = new QWidget;
    gap->setFixedWidth(80);
    // Adding it to the layout also gives the spacer its parent, as happens with the checkboxes
    // below.
    groups[0]->addWidget(gap, 0, 1);

    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    for (const RoomFlag& flag : kRoomFlags) {
        auto* box = new QCheckBox(GetText(QLatin1String(flag.key)));
        box->setObjectName(QLatin1String(flag.key));
        box->setMinimumHeight(28);
        box->setMinimumWidth(120);
        // The boxes show the configuration as it was when the page was built and do not follow
        // later changes.
        box->setChecked(config->*flag.field);
        groups[flag.group]->addWidget(box, flag.row, flag.column);
        // Append in table order and for each row; skipping one would shift the fields that Commit
        // writes.
        boxes.append(box);
    }
}

// Changes just the config passed in, and in it just the fields named in the table; others keep
// their values.
void panel_update_room::Commit(UserConfig& config) const
{
    for (int i = 0; i < boxes.size(); ++i)
        config.*kRoomFlags[i].field = boxes[i]->isChecked();
}

// Gives null for a key that has no checkbox, so the caller has to check.
QCheckBox* panel_update_room::Box(const QString& key) const
{
    for (QCheckBox* box : boxes) {
        if (box->objectName() == key)
            return box;
    }
    return nullptr;
}

// ------------------------------------------------------------ profile

panel_selfInfo::panel_selfInfo(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_info_setting"), parent)
{
    TDataWork* dfg = TDataWork::GetInstance();
    if (auto* nickname = qobject_cast<QLineEdit*>(ui.FindWidget(QStringLiteral("edit_nickname"))))
        nickname->setText(dfg->GetNickname());
    if (auto* userid = qobject_cast<QLineEdit*>(ui.FindWidget(QStringLiteral("edit_userid")))) {
        // The user id is shown for reading, not for editing.
        userid->setReadOnly(true);
        userid->setText(QString::number(dfg->GetUserId()));
    }
    FillNumbers(Combo("com_birth_year"), 1960, 2029);
    FillNumbers(Combo("com_birth_month"), 1, 12);
    // The list runs to 31 whichever month is chosen.
    FillNumbers(Combo("com_birth_day"), 1, 31);
}

QComboBox* panel_selfInfo::Combo(const char* name) const
{
    return qobject_cast<QComboBox*>(ui.FindWidget(QLatin1String(name)));
}

// Fills the three texts in any case: from a whole date if one parses, else from the first pattern
// that matches, else with 2000, 1 and 1.
void panel_selfInfo::ParseBirthday(const QString& text, QString* year, QString* month, QString* day)
{
    *year = QStringLiteral("2000");
    *month = QStringLiteral("1");
    *day = QStringLiteral("1");
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // The accepted forms are tried in turn. "19900507" fails the first two and is read by the
    // third, giving 1990, 5 and 7 without leading zeros, as the items of the boxes are written.
    QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(trimmed, QStringLiteral("yyyy/MM/dd"));
    if (!date.isValid())
        date = QDate::fromString(trimmed, QStringLiteral("yyyyMMdd"));
    if (date.isValid()) {
        *year = QString::number(date.year());
        *month = QString::number(date.month());
        *day = QString::number(date.day());
        return;
    }
    // Catches what the strict forms refuse, such as "1990-5-7" with single digits, or a date
    // inside a longer text. The digits are passed on as they stand, so "born 19900507" gives 05
    // and 07 with their zeros. Being static, the patterns are built once.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})")),
        QRegularExpression(QStringLiteral("(\\d{4})(\\d{2})(\\d{2})")),
    };
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (match.hasMatch()) {
            *year = match.captured(1);
            *month = match.captured(2);
            *day = match.captured(3);
            return;
        }
    }
}

void panel_selfInfo::SetProfile(const QJsonObject& data)
{
    if (auto* signature = qobject_cast<QLineEdit*>(ui.FindWidget(QStringLiteral("chat_text"))))
        signature->setText(data.value(QStringLiteral("signature")).toString());
    if (QComboBox* gender = Combo("com_gender")) {
        // A missing value, or one that is no number, keeps what the box shows.
        const QJsonValue value = data.value(QStringLiteral("gender"));
        if (value.isDouble())
            gender->setCurrentIndex(IsMale(value.toInt()) ? kMaleItem : kFemaleItem);
    }
    QString year, month, day;
    // A missing birthday reads as an empty text, and so shows the default date.
    ParseBirthday(data.value(QStringLiteral("birthday")).toString(), &year, &month, &day);
    // setEditText changes the text line of an editable box and not its chosen item, so a value
    // outside the list can be shown; ProfileData reads it back through currentText.
    if (QComboBox* box = Combo("com_birth_year"))
        box->setEditText(year);
    if (QComboBox* box = Combo("com_birth_month"))
        box->setEditText(month);
    if (QComboBox* box = Combo("com_birth_day"))
        box->setEditText(day);
    // The country box carries "district" and the sheng box "province"; ProfileData uses the same
    // pairing, and the two must be changed together.
    if (QComboBox* box = Combo("com_country"))
        box->setEditText(data.value(QStringLiteral("district")).toString());
    if (QComboBox* box = Combo("com_sheng"))
        box->setEditText(data.value(QStringLiteral("province")).toString());
    // The nickname comes from the application data, not from the profile passed in.
    if (auto* nickname = qobject_cast<QLineEdit*>(ui.FindWidget(QStringLiteral("edit_nickname"))))
        nickname->setText(TDataWork::GetInstance()->GetNickname());
}

QString panel_selfInfo::Nickname() const
{
    auto* nickname = qobject_cast<QLineEdit*>(ui.FindWidget(QStringLiteral("edit_nickname")));
    return nickname ? nickname->text() : QString();
}

QJsonObject panel_selfInfo::ProfileData() const
{
    auto text = [this](const char* name) {
        QComboBox* box = Combo(name);
        return box ? box->currentText() : QString();
    };
    QComboBox* gender = Combo("com_gender");
    // The gender is male unless the female item is chosen, so a missing box or one without a
    // choice also gives male. The birthday is joined without padding, for example "1990-5-7",
    // which ParseBirthday can read back through its first pattern.
    return QJsonObject{
        {QStringLiteral("nickname"), Nickname()},
        {QStringLiteral("gender"), gender && gender->currentIndex() == kFemaleItem ? kGenderFemale : kGenderMale},
        {QStringLiteral("birthday"),
         QStringLiteral("%1-%2-%3").arg(text("com_birth_year"), text("com_birth_month"), text("com_birth_day"))},
        {QStringLiteral("province"), text("com_sheng")},
        {QStringLiteral("district"), text("com_country")},
    };
}

// ------------------------------------------------------------ password

panel_update_pwd::panel_update_pwd(QWidget* parent)
    : TPanelBase(QStringLiteral("panel_update_pwd"), parent)
{
    // Masks the three fields. The loop tolerates a missing one, as Edit returns null for it.
    for (const char* name : {"edit_old_pwd", "edit_new_pwd", "edit_abc_pwd"}) {
        if (QLineEdit* edit = Edit(name))
            edit->setEchoMode(QLineEdit::Password);
    }
}

QLineEdit* panel_update_pwd::Edit(const char* name) const
{
    return qobject_cast<QLineEdit*>(ui.FindWidget(QLatin1String(name)));
}

QString panel_update_pwd::OldPassword() const
{
    QLineEdit* edit = Edit("edit_old_pwd");
    return edit ? edit->text() : QString();
}

QString panel_update_pwd::NewPassword() const
{
    QLineEdit* edit = Edit("edit_new_pwd");
    return edit ? edit->text() : QString();
}

// Returns the key of the message for the first rule broken, or an empty string when the input may
// be used. The keys are not yet translated texts, so the caller has to look them up.
QString panel_update_pwd::CheckError() const
{
    QLineEdit* confirm = Edit("edit_abc_pwd");
    if (OldPassword().isEmpty())
        return QStringLiteral("old_pwd_can_not_empty");
    if (NewPassword().isEmpty())
        return QStringLiteral("new_pwd_can_not_empty");
    // The new password is known to be non-empty here, so a missing confirm field, read as empty,
    // counts as a mismatch and does not let the change through.
    if (NewPassword() != (confirm ? confirm->text() : QString()))
        return QStringLiteral("two_pwd_not_equal");
    return QString();
}

// Empties the same three fields that the constructor masks, so that typed passwords do not stay on
// the page.
void panel_update_pwd::Clear()
{
    for (const char* name : {"edit_old_pwd", "edit_new_pwd", "edit_abc_pwd"}) {
        if (QLineEdit* edit = Edit(name))
            edit->clear();
    }
}
