/*
 * Parses an XML layouts file into a tree of nodes and turns such nodes into live widgets. LoadFile
 * fills the tree through the recursive ParseElement, FindForm copies one named child merged with
 * the root's attributes, and BuildForm applies those attributes to a window and passes the
 * children to CreateElement, which picks a builder by tag. BuildNamedForm joins the two halves:
 * the shared registry is searched, while the caller's own one builds and keeps the created
 * objects. Objects are held through guarded pointers, so a control deleted elsewhere reads as null
 * instead of dangling.
 */
#include "ui/uimanage.h"

#include "core/logger.h"
#include "core/tdatawork.h"

#include <QBoxLayout>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QPushButton>
#include "ui/uibutton.h"
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>
#include <QXmlStreamReader>

QString FormNode::Attribute(const QString& key) const
{
    for (const auto& attribute : attributes) {
        if (attribute.first == key)
            return attribute.second;
    }
    return QString();
}

// Tells an absent attribute from one that is present but empty; Attribute() returns an empty
// string for both.
bool FormNode::HasAttribute(const QString& key) const
{
    for (const auto& attribute : attributes) {
        if (attribute.first == key)
            return true;
    }
    return false;
}

uimanage::uimanage(QObject* parent)
    : QObject(parent)
{
}

bool uimanage::LoadFile(const QString& path, QWidget* newTarget)
{
    CLogger* log = CLogger::GetInstance();
    const QByteArray shownPath = path.toUtf8();
    if (!QFile::exists(path)) {
        log->Log(LogLevel::Warn, "layouts file missing: %s", shownPath.constData());
        return false;
    }
    // CreateElement refuses to build without a target, so this is set before any element is
    // created. Null is allowed and means parse only.
    target = newTarget;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log->Log(LogLevel::Warn, "layouts file unreadable: %s", shownPath.constData());
        return false;
    }

    QXmlStreamReader reader(&file);
    // Steps over the XML declaration, comments and anything else before the document element,
    // because ParseElement must start on a start tag.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (!reader.isStartElement()) {
        const QByteArray why = reader.hasError() ? reader.errorString().toUtf8() : QByteArray("no document element");
        log->Log(LogLevel::Warn, "layouts file %s not loaded: %s", shownPath.constData(), why.constData());
        return false;
    }

    // A failed parse keeps nothing, not even the parameters it met on the way.
    const QMap<QString, QString> savedParameters = parameters;
    FormNode root;
    ParseElement(reader, root);
    // Reads on past the root's end tag, so that faulty content after it also rejects the file
    // before anything is merged.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        parameters = savedParameters;
        const QByteArray why = reader.errorString().toUtf8();
        log->Log(LogLevel::Warn, "layouts file %s not well-formed: %s at line %lld column %lld",
                 shownPath.constData(), why.constData(), static_cast<long long>(reader.lineNumber()),
                 static_cast<long long>(reader.columnNumber()));
        return false;
    }

    // The first file becomes the tree; later ones add their root attributes and forms behind it.
    // FindForm takes the first match, so with duplicate form names the file loaded earlier wins.
    if (form.tag.isEmpty()) {
        form = root;
    } else {
        form.attributes += root.attributes;
        form.children += root.children;
    }

    if (newTarget) {
        ApplyRootAttributes(form, newTarget);
        for (const FormNode& child : form.children)
            CreateElement(child, newTarget);
    }
    return true;
}

void uimanage::ParseElement(QXmlStreamReader& reader, FormNode& node)
{
    // The tag keeps its case, unlike attribute names, and the tag table is keyed in lower case:
    // "Label" would find no builder.
    node.tag = reader.name().toString();
    const QXmlStreamAttributes attributes = reader.attributes();

    // A param element feeds the substitution table and leaves a node with only its tag, for which
    // the tag table has no row. Its names are stored in lower case, so references have to be
    // written in lower case too.
    if (node.tag == QLatin1String("param")) {
        for (const QXmlStreamAttribute& attribute : attributes)
            parameters.insert(attribute.name().toString().toLower(), attribute.value().toString());
        // Moves to the matching end tag, so the caller's loop continues after this element and not
        // inside it.
        reader.skipCurrentElement();
        return;
    }

    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString key = attribute.name().toString().toLower();
        QString value = attribute.value().toString();
        // Drops the first character and looks up the rest: after a param accent="#102030", the
        // value ":accent" becomes "#102030". Only parameters met earlier in the file, or in an
        // earlier file, are known. A value without a match stays as written, which lets resource
        // paths such as ":/a.png" through.
        if (value.contains(QLatin1Char(':'))) {
            auto it = parameters.constFind(value.mid(1));
            if (it != parameters.constEnd())
                value = it.value();
        }
        // Taken after substitution, so a form or control name can come from a parameter as well.
        if (key == QLatin1String("name"))
            node.name = value;
        node.attributes.append(qMakePair(key, value));
    }

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // The recursive call consumes everything up to the child's own end tag, so the next end
        // tag seen in this loop belongs to this node.
        case QXmlStreamReader::StartElement: {
            FormNode child;
            child.parentTag = node.tag;
            ParseElement(reader, child);
            node.children.append(child);
            break;
        }
        case QXmlStreamReader::EndElement:
            return;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Characters:
            // Other child nodes leave an empty record, as a DOM walk would;
            // whitespace between elements is not a node.
            if (reader.tokenType() == QXmlStreamReader::Characters && reader.isWhitespace())
                break;
            {
                // CreateElement skips a node with an empty tag, so this record never becomes a
                // widget.
                FormNode empty;
                empty.parentTag = node.tag;
                node.children.append(empty);
            }
            break;
        default:
            break;
        }
    }
}

// Searches the root's direct children only; deeper elements are not found. On failure `out` is
// left untouched. On success it carries the root's tag and the form's children, and its `name`
// member is not written.
bool uimanage::FindForm(const QString& name, FormNode& out) const
{
    // Unnamed elements and the empty records from parsing have an empty name, so an empty request
    // would match one of them.
    if (name.isEmpty())
        return false;
    const FormNode* found = nullptr;
    for (const FormNode& child : form.children) {
        if (child.name == name) {
            found = &child;
            break;
        }
    }
    if (!found)
        return false;

    out.parentTag = form.parentTag;
    out.tag = form.tag;
    out.attributes = form.attributes;
    out.children = found->children;
    // The form's value overrides the root's but keeps the root's position; new keys go to the end.
    // Root text="App" space="2" with form text="Login" margin="0,0,0,0" gives text="Login",
    // space="2", margin="0,0,0,0". Order matters because the attributes are later applied one
    // after another.
    for (const auto& attribute : found->attributes) {
        bool replaced = false;
        for (auto& existing : out.attributes) {
            if (existing.first == attribute.first) {
                existing.second = attribute.second;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.attributes.append(attribute);
    }
    return true;
}

// Works in two passes over the attributes: this loop handles layout, spacing and size, then
// ApplyRootAttributes does fonts, colours and flags. The order counts, since autosizing="false"
// freezes the size the window has by then, and the second pass adds a layout only if none exists
// yet.
void uimanage::BuildForm(const FormNode& node, QWidget* newTarget)
{
    target = newTarget;
    if (!newTarget)
        return;
    QBoxLayout* layout = nullptr;
    QVector<int> margin;
    bool hasSpace = false;
    int space = 1;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("layout")) {
            if (!layout && value == QLatin1String("v"))
                layout = new QVBoxLayout(newTarget);
            else if (!layout && value == QLatin1String("h"))
                layout = new QHBoxLayout(newTarget);
        } else if (key == QLatin1String("margin")) {
            margin = ParseIntList(value);
        } else if (key == QLatin1String("space")) {
            hasSpace = true;
            space = value.trimmed().toInt();
        } else if (key == QLatin1String("size") || key == QLatin1String("fixedsize")) {
            const QVector<int> size = ParseIntList(value);
            // A list with fewer than two numbers is ignored and leaves the window's size alone.
            if (size.size() >= 2) {
                if (key == QLatin1String("size"))
                    newTarget->resize(size[0], size[1]);
                else
                    newTarget->setFixedSize(size[0], size[1]);
            }
        } else if (key == QLatin1String("text")) {
            newTarget->setWindowTitle(value);
        }
    }
    // Applied after the loop because margin and space may stand before the layout attribute. A
    // margin needs all four numbers, in the order left, top, right, bottom.
    if (layout) {
        if (margin.size() >= 4)
            layout->setContentsMargins(margin[0], margin[1], margin[2], margin[3]);
        // The form's own spacing: its `space` when given, 1 otherwise.
        layout->setSpacing(hasSpace ? space : 1);
    }

    // Replaces whatever tree this object held, so a later FindForm on it searches the children of
    // this form.
    form = node;
    ApplyRootAttributes(node, newTarget);

    // Children are told the kind of object they are really put into, not the tag of their XML
    // parent. Without a layout the window itself is the parent, under the tag "from".
    if (layout) {
        const QString tag = qobject_cast<QVBoxLayout*>(layout) ? QStringLiteral("vlayout") : QStringLiteral("hlayout");
        BuildChildren(node, layout, tag);
    } else {
        BuildChildren(node, newTarget, QStringLiteral("from"));
    }
}

// Attributes take effect in list order, so the last of several equal keys wins. A null widget is
// handed straight back.
QWidget* uimanage::ApplyRootAttributes(const FormNode& node, QWidget* widget)
{
    if (!widget)
        return widget;
    bool fixAfter = false;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("text")) {
            widget->setWindowTitle(value);
        } else if (key == QLatin1String("stylesheet")) {
            widget->setStyleSheet(value);
        } else if (key == QLatin1String("font_family")) {
            // Each font attribute starts from the widget's current font and changes one property,
            // so family, size and weight add up in any order.
            QFont font = widget->font();
            font.setFamily(value);
            widget->setFont(font);
        } else if (key == QLatin1String("font_size")) {
            QFont font = widget->font();
            const int size = value.trimmed().toInt();
            // Text that is not a number converts to 0, and a pixel size must be positive; such a
            // value leaves the size as it was.
            if (size > 0)
                font.setPixelSize(size);
            widget->setFont(font);
        } else if (key == QLatin1String("font_bold")) {
            QFont font = widget->font();
            font.setWeight(value.toLower() == QLatin1String("true") ? 75 : 50);
            widget->setFont(font);
        } else if (key == QLatin1String("font_color")) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::All, QPalette::WindowText, QColor(value));
            widget->setPalette(palette);
        } else if (key == QLatin1String("headerhide")) {
            // Keeps the window type so that a dialog stays a top-level window.
            if (value.toLower() == QLatin1String("false")) {
                const Qt::WindowFlags type = widget->windowFlags() & Qt::WindowType_Mask;
                // Changing window flags hides a widget that is already visible, so it has to be
                // shown again afterwards.
                widget->setWindowFlags(type | Qt::MSWindowsFixedSizeDialogHint);
            }
        } else if (key == QLatin1String("autosizing")) {
            fixAfter = value.toLower() == QLatin1String("false");
        } else if (key == QLatin1String("layout")) {
            const QString kind = value.trimmed().toLower();
            // Keeps a layout that BuildForm has already installed. Any non-empty value other than
            // "v" gives a horizontal one.
            if (!kind.isEmpty() && !widget->layout()) {
                if (kind == QLatin1String("v"))
                    new QVBoxLayout(widget);
                else
                    new QHBoxLayout(widget);
            }
        }
    }
    // Done last so that the frozen size is the one left after all other attributes.
    if (fixAfter)
        widget->setFixedSize(widget->size());
    return widget;
}

// The tag table: one row per element of the form language.
struct ElementTable {
    static const QHash<QString, uimanage::Builder>& Get()
    {
        // Built on the first call and shared by all registries. A new element needs a builder
        // method and a row here; being a friend of uimanage lets this struct name the private
        // builders.
        static const QHash<QString, uimanage::Builder> table = {
            {"label", &uimanage::BuildLabel},
            {"lineedit", &uimanage::BuildLineEdit},
            {"ptextedit", &uimanage::BuildPlainTextEdit},
            {"textedit", &uimanage::BuildTextEdit},
            {"textbrowser", &uimanage::BuildTextBrowser},
            {"dateedit", &uimanage::BuildDateEdit},
            {"button", &uimanage::BuildButton},
            {"checkbox", &uimanage::BuildCheckBox},
            {"combobox", &uimanage::BuildComboBox},
            {"slider", &uimanage::BuildSlider},
            {"widget", &uimanage::BuildWidget},
            {"scrollarea", &uimanage::BuildScrollArea},
            {"stackedwidget", &uimanage::BuildStackedWidget},
            {"tabwidget", &uimanage::BuildTabWidget},
            {"tableview", &uimanage::BuildTableView},
            {"treewidget", &uimanage::BuildTreeWidget},
            {"toolbox", &uimanage::BuildToolBox},
            {"splitter", &uimanage::BuildSplitter},
            {"web", &uimanage::BuildWeb},
            {"vlayout", &uimanage::BuildBoxLayout},
            {"hlayout", &uimanage::BuildBoxLayout},
            {"glayout", &uimanage::BuildGridLayout},
            {"spacer", &uimanage::BuildSpacer},
            {"uiwidget", &uimanage::BuildUIWidget},
            {"uibutton", &uimanage::BuildUIButton},
            {"selectbutton", &uimanage::BuildSelectButton},
            {"buttonedit", &uimanage::BuildButtonEdit},
            {"uicombobox", &uimanage::BuildUIComboBox},
            {"uilineedit", &uimanage::BuildUILineEdit},
            {"uipopcalendar", &uimanage::BuildCalendar},
            {"uiimage", &uimanage::BuildUIImage},
            {"uiiteminfo", &uimanage::BuildItemInfo},
            {"uiitemlist", &uimanage::BuildItemList},
            {"rect", &uimanage::BuildNothing},
            {"editlist", &uimanage::BuildNothing},
            {"uidatalist", &uimanage::BuildNothing},
            {"uiabclist", &uimanage::BuildNothing},
            {"uipagelist", &uimanage::BuildNothing},
            {"upgroupbutton", &uimanage::BuildNothing},
        };
        return table;
    }
};

// Returns null for an empty tag, an unknown tag, a missing or already destroyed target, or a
// builder that creates nothing. Children are the builder's business, so the content of an unknown
// element is dropped with it.
QObject* uimanage::CreateElement(const FormNode& node, QObject* parent)
{
    if (node.tag.isEmpty() || !target)
        return nullptr;
    const auto& table = ElementTable::Get();
    auto it = table.constFind(node.tag);
    if (it == table.constEnd())
        return nullptr;
    return (this->*(it.value()))(node, parent);
}

// Accepts a tag without creating anything; its children are not visited either.
QObject* uimanage::BuildNothing(const FormNode&, QObject*)
{
    return nullptr;
}

// Stretch exists only in box layouts, so under any other parent the element has no effect. Null is
// returned because there is no object to hand out.
QObject* uimanage::BuildSpacer(const FormNode&, QObject* parent)
{
    if (QBoxLayout* box = qobject_cast<QBoxLayout*>(parent))
        box->addStretch(0);
    return nullptr;
}

// Yields one number per comma-separated part, so positions stay fixed: "10, x,5" gives 10, 0, 5.
// Empty text gives a single 0 and not an empty list, which is why callers test for a minimum
// count.
QVector<int> uimanage::ParseIntList(const QString& text)
{
    QVector<int> numbers;
    const QStringList parts = text.split(QLatin1Char(','));
    numbers.reserve(parts.size());
    for (const QString& part : parts)
        numbers.append(part.trimmed().toInt());
    return numbers;
}

// Null means either that the name was never registered or that the object has since been
// destroyed.
QObject* uimanage::FindWidget(const QString& name) const
{
    auto it = objects.constFind(name);
    return it == objects.constEnd() ? nullptr : it.value().data();
}

// Replaces the content of `out` with the buttons still alive, in stored order. The pointers are
// plain, so they are good only as long as the buttons exist.
int uimanage::GetButtons(std::vector<QPushButton*>& out) const
{
    out.clear();
    for (const auto& button : buttons) {
        if (button)
            out.push_back(button.data());
    }
    return static_cast<int>(out.size());
}

int uimanage::GetUIButtons(std::vector<UIButton*>& out) const
{
    out.clear();
    for (const auto& button : uiButtons) {
        if (button)
            out.push_back(button.data());
    }
    return static_cast<int>(out.size());
}

bool uimanage::FocusNext(QWidget* from)
{
    const int count = focusChain.size();
    for (int i = 0; i < count; ++i) {
        if (focusChain[i].second.data() != from)
            continue;
        // The modulo wraps the end to the start: with three entries, index 2 leads to 0. If the
        // next widget has been destroyed, focus stays where it is and the chain is not searched
        // further.
        QWidget* next = focusChain[(i + 1) % count].second.data();
        if (next)
            next->setFocus(Qt::OtherFocusReason);
        break;
    }
    // The result is true even when `from` is not in the chain, so it does not tell whether focus
    // moved.
    return true;
}

// The order of these calls is the order in which FocusNext walks; the kind is stored alongside but
// plays no part there.
void uimanage::AddToFocusChain(int kind, QWidget* widget)
{
    focusChain.append(qMakePair(kind, QPointer<QWidget>(widget)));
}

// Counts from obj_0 per registry, so two windows can both own an obj_0; such names are unique only
// among one registry's generated names.
QString uimanage::NextGeneratedName()
{
    return QStringLiteral("obj_%1").arg(nameCounter++);
}

// A repeated name replaces the earlier entry: the older object lives on but can no longer be found
// by name.
void uimanage::Register(const QString& name, QObject* object)
{
    objects.insert(name, QPointer<QObject>(object));
}

void uimanage::BuildChildren(const FormNode& node, QObject* parent, const QString& parentTag)
{
    // Iterates over copies because parentTag is overwritten for the actual parent while the source
    // node must stay as parsed.
    for (FormNode child : node.children) {
        child.parentTag = parentTag;
        CreateElement(child, parent);
    }
}

static uimanage* g_registry = nullptr;

uimanage* InstallFormRegistry()
{
    TDataWork* dfg = TDataWork::GetInstance();
    if (uimanage* installed = dfg->GetFormRegistry())
        return installed;
    // If the context has lost its entry, the existing registry is installed again and its loaded
    // forms are kept; a second one is never created.
    if (!g_registry)
        g_registry = new uimanage(nullptr); // lives for the whole run
    dfg->SetFormRegistry(g_registry);
    return g_registry;
}

uimanage* AppFormRegistry()
{
    return TDataWork::GetInstance()->GetFormRegistry();
}

bool BuildNamedForm(uimanage& own, const QString& formName, QWidget* target)
{
    if (formName.isEmpty())
        return false;
    uimanage* app = AppFormRegistry();
    FormNode node;
    // The shared registry only hands out a copy here. When the form is not found, `own` and the
    // window are unchanged.
    if (!app || !app->FindForm(formName, node))
        return false;
    // Must be set before building, since ResourcePath puts this prefix in front of file paths
    // while elements are created.
    own.resourceRoot = TDataWork::GetSystemPath();
    own.BuildForm(node, target);
    return true;
}
