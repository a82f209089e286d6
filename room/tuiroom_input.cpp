// The room's chat input and its tool bar: the input font with its panel and
// controls, the skin button style, the base button dispatcher and the
// microphone and speaker switches.

#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "ui/uiselectbutton.h"

#include <QDebug>
#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <random>

void TUIRoom::InitInput()
{
    if (auto* size = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_size")))) {
        connect(size, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            inputFont.pixelSize = text.toInt();
            ApplyInputFont();
        });
    }
    if (auto* family = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_name")))) {
        connect(family, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            inputFont.family = text;
            ApplyInputFont();
        });
    }
    chatInput = qobject_cast<QTextEdit*>(form.FindWidget(QStringLiteral("chat_text")));
    if (!chatInput)
        return;
    chatInput->installEventFilter(this);
    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    inputFont.bold = config->RoomInputBontBold;
    inputFont.italic = config->RoomInputFontItalic;
    inputFont.underline = config->RoomInputFontUnderline;
    inputFont.family = config->RoomInputFontName;
    inputFont.color = config->RoomInputFontColor;
    inputFont.pixelSize = config->RoomInputFontSize;
    ApplyInputFont();
}

void TUIRoom::ApplyInputFont()
{
    if (!chatInput)
        return;
    QFont font = chatInput->font();
    if (!inputFont.family.trimmed().isEmpty()) {
        font.setFamily(inputFont.family);
        font.setFamilies({inputFont.family}); // the form's font may carry a family list
    }
    font.setWeight(inputFont.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(inputFont.italic);
    font.setUnderline(inputFont.underline);
    font.setPixelSize(inputFont.pixelSize > 0 ? inputFont.pixelSize : 18);
    if (!inputFont.color.isValid())
        inputFont.color = Qt::black;

    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(QBrush(inputFont.color));
    if (!chatInput->document()->isEmpty()) {
        QTextCursor all(chatInput->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    chatInput->setFont(font);
    chatInput->document()->setDefaultFont(font);
    QPalette palette = chatInput->palette();
    palette.setColor(QPalette::All, QPalette::Text, inputFont.color);
    chatInput->setPalette(palette);
    chatInput->setCurrentCharFormat(format);
    chatInput->viewport()->update();

    TDataWork* dfg = TDataWork::GetInstance();
    UserConfig* config = dfg->GetUserConfig();
    config->RoomInputBontBold = inputFont.bold;
    config->RoomInputFontItalic = inputFont.italic;
    config->RoomInputFontUnderline = inputFont.underline;
    config->RoomInputFontName = inputFont.family;
    config->RoomInputFontColor = inputFont.color;
    config->RoomInputFontSize = inputFont.pixelSize;
    dfg->SaveUserConfig();
}

void TUIRoom::ApplySkinButtonStyle(QWidget* button)
{
    if (!button)
        return;
    const QString theme = TDataWork::GetInstance()->GetThemeColor();
    button->setStyleSheet(
        QStringLiteral("QPushButton{border: none;background-color:%1;color: white;font-size:12px;border-radius: 5px;}"
                       " QPushButton:hover{background-color:%2;} QPushButton:pressed{background-color:%3;}")
            .arg(LightenColorName(theme, 0.1), LightenColorName(theme, 0.02), LightenColorName(theme, 0.01)));
}

void TUIRoom::OnButtonClicked(QObject* sender, QString name)
{
    if (name == QLatin1String("btn_font_color")) {
        const QColor chosen = QColorDialog::getColor(inputFont.color, this, GetText(QStringLiteral("ColorSelect")),
                                                     QColorDialog::ShowAlphaChannel);
        if (chosen.isValid()) {
            inputFont.color = chosen;
            ApplyInputFont();
        }
    } else if (name == QLatin1String("btn_chat_dice") && work) {
        // Two rolls, each from a fresh generator seeded by the system.
        auto roll = [] {
            std::random_device device;
            std::mt19937 generator(device());
            return std::uniform_int_distribution<int>(1, 6)(generator);
        };
        const int first = roll();
        const int second = roll();
        MsgData request;
        request.SetInt("roomid", roomid);
        request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
        request.SetInt("toid", 0);
        request.SetInt("bPrivate", 0);
        request.SetInt("banonymous", 0);
        request.SetInt("itype", 12);
        request.SetString("text", QStringLiteral("%1,%2").arg(first).arg(second).toStdString());
        work->AddRequest(kReqChatMsg, request);
    } else if (name == QLatin1String("btndownmic")) {
        ShowMicMenu(qobject_cast<QWidget*>(sender));
    }
    // The emoticon picker, colour words, web pages, red packets, settings and
    // exchange come with their own parts of the room.
}

void TUIRoom::OnSelectButton(QObject*, QString name, bool selected)
{
    if (name == QLatin1String("btn_chat_font")) {
        ToggleFontPanel();
    } else if (name == QLatin1String("btn_font_bold")) {
        inputFont.bold = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btn_font_italic")) {
        inputFont.italic = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btn_font_underline")) {
        inputFont.underline = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btnMic")) {
        qDebug() << "OnBtnMic = " << selected;
        CAVZego::GetInstance()->SetMicrophoneMuted(selected);
    } else if (name == QLatin1String("btnSpeak")) {
        qDebug() << "OnBtnSpeak = " << selected;
        speakerMuted = selected;
        CAVZego::GetInstance()->MuteAllPlayAudio(selected);
    }
}

void TUIRoom::ToggleFontPanel()
{
    auto* panel = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_font_panel")));
    if (!panel)
        return;
    if (auto* tool = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_tool")))) {
        panel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        panel->move(tool->mapToGlobal(QPoint(2, -panel->height())));
        if (auto* size = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_size"))))
            size->setCurrentText(QString::number(inputFont.pixelSize));
        if (auto* family = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_name"))))
            family->setCurrentText(inputFont.family);
        const struct {
            const char* name;
            bool on;
        } toggles[] = {{"btn_font_bold", inputFont.bold},
                       {"btn_font_italic", inputFont.italic},
                       {"btn_font_underline", inputFont.underline}};
        for (const auto& toggle : toggles) {
            if (auto* button = qobject_cast<UISelectButton*>(form.FindWidget(QLatin1String(toggle.name))))
                button->SetSelected(toggle.on);
        }
    }
    panel->setVisible(!panel->isVisible());
}
