#include "room/editfont.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

void ApplyEditFont(QTextEdit* edit, InputFont& font)
{
    if (!edit)
        return;
    QFont face = edit->font();
    if (!font.family.trimmed().isEmpty()) {
        face.setFamily(font.family);
        face.setFamilies({font.family}); // the form's font may carry a family list
    }
    face.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    face.setItalic(font.italic);
    face.setUnderline(font.underline);
    face.setPixelSize(font.pixelSize > 0 ? font.pixelSize : 18);
    if (!font.color.isValid())
        font.color = Qt::black;

    QTextCharFormat format;
    format.setFont(face);
    format.setForeground(QBrush(font.color));
    if (!edit->document()->isEmpty()) {
        QTextCursor all(edit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    edit->setFont(face);
    edit->document()->setDefaultFont(face);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::All, QPalette::Text, font.color);
    edit->setPalette(palette);
    edit->setCurrentCharFormat(format);
    edit->viewport()->update();
}
