#pragma once
// uimanage: the reader of the layouts file and the builder that turns one named
// form into live widgets inside a window. The app-wide registry only parses and
// answers FindForm; every window embeds one of its own that builds its form and
// finds the built controls by object name. GUI thread only.

#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include <vector>

class QBoxLayout;
class QLayout;
class QPushButton;
class QWidget;
class QXmlStreamReader;
class UIButton;

// The parsed form of one element.
struct FormNode {
    QString parentTag;
    QString tag;
    QString name;
    // (lower-cased name, value after parameter substitution), in document order.
    QVector<QPair<QString, QString>> attributes;
    QVector<FormNode> children;

    // First value of an attribute; empty when absent.
    QString Attribute(const QString& key) const;
    bool HasAttribute(const QString& key) const;
};

class uimanage : public QObject {
    Q_OBJECT
public:
    explicit uimanage(QObject* parent = nullptr);

    // Reads and parses a layouts file into this registry; with a target, also
    // builds the root's content into it. False (and a log line) when the file is
    // missing, unreadable or not well-formed; nothing is kept then.
    bool LoadFile(const QString& path, QWidget* target);
    // Hands out the named form merged with the root's attributes.
    bool FindForm(const QString& name, FormNode& out) const;
    void BuildForm(const FormNode& node, QWidget* target);
    QWidget* ApplyRootAttributes(const FormNode& node, QWidget* target);
    QObject* CreateElement(const FormNode& node, QObject* parent);
    // The reader stands on the element's start; on return it stands on its end.
    void ParseElement(QXmlStreamReader& reader, FormNode& node);
    static QVector<int> ParseIntList(const QString& text);

    QObject* FindWidget(const QString& name) const;
    int GetButtons(std::vector<QPushButton*>& out) const;
    int GetUIButtons(std::vector<UIButton*>& out) const;
    bool FocusNext(QWidget* from);

    // Prefix of every file path named in a form (the installation folder).
    QString resourceRoot;

    // Element builder signature, used by the tag table.
    using Builder = QObject* (uimanage::*)(const FormNode&, QObject*);

private:
    friend struct ElementTable;

    // How an element attaches for each parent tag (a box-layout parent always adds it).
    enum class Place { Parent, Splitter, Tab, Keep, Hidden };
    struct Placement {
        Place widget;
        Place splitter;
        Place tab;
        Place other;
    };
    void Attach(QWidget* widget, const FormNode& node, QObject* parent, Placement placement);

    // Shared steps of the element builders.
    QWidget* ParentWidget(QObject* parent) const;
    void SetName(QObject* object, const FormNode& node, bool generate = true);
    static QBoxLayout* ParentBox(const FormNode& node, QObject* parent);
    void NameAndRegister(QObject* object, const FormNode& node, bool generate = true);
    void Register(const QString& name, QObject* object);
    QString NextGeneratedName();
    QString ResourcePath(const QString& value) const { return resourceRoot + value; }
    void AddToFocusChain(int kind, QWidget* widget);
    void BuildChildren(const FormNode& node, QObject* parent, const QString& parentTag);
    // Widget-wide attributes shared by most elements; true when it was one of them.
    static bool ApplyCommonAttribute(QWidget* widget, const QString& key, const QString& value);
    // Every attribute of the node that is in `keys`, through ApplyCommonAttribute.
    static void ApplyCommonAttributes(QWidget* widget, const FormNode& node, const QSet<QString>& keys);
    // The attributes the text-input kinds read alike: text, readonly, font_color,
    // placeholder, tip and the widget-wide ones. A kind takes only those in `keys`;
    // true when the key was taken. For QLineEdit, QPlainTextEdit and QTextEdit.
    template <typename Edit>
    static bool ApplyTextInputAttribute(Edit* edit, const QSet<QString>& keys, const QString& key,
                                        const QString& value);
    // Text colour r, g, b on a fresh default palette (the editors' font_color).
    static void ApplyTextColor(QWidget* widget, const QString& value);
    void NestLayout(QLayout* layout, const FormNode& node, QObject* parent);

    // Standard elements (uielements_std.cpp, uielements_containers.cpp).
    QObject* BuildLabel(const FormNode& node, QObject* parent);
    QObject* BuildLineEdit(const FormNode& node, QObject* parent);
    QObject* BuildPlainTextEdit(const FormNode& node, QObject* parent);
    QObject* BuildTextEdit(const FormNode& node, QObject* parent);
    QObject* BuildTextBrowser(const FormNode& node, QObject* parent);
    QObject* BuildDateEdit(const FormNode& node, QObject* parent);
    QObject* BuildButton(const FormNode& node, QObject* parent);
    QObject* BuildCheckBox(const FormNode& node, QObject* parent);
    QObject* BuildComboBox(const FormNode& node, QObject* parent);
    QObject* BuildSlider(const FormNode& node, QObject* parent);
    QObject* BuildWidget(const FormNode& node, QObject* parent);
    QObject* BuildScrollArea(const FormNode& node, QObject* parent);
    QObject* BuildStackedWidget(const FormNode& node, QObject* parent);
    QObject* BuildTabWidget(const FormNode& node, QObject* parent);
    QObject* BuildTableView(const FormNode& node, QObject* parent);
    QObject* BuildTreeWidget(const FormNode& node, QObject* parent);
    QObject* BuildToolBox(const FormNode& node, QObject* parent);
    QObject* BuildSplitter(const FormNode& node, QObject* parent);
    QObject* BuildWeb(const FormNode& node, QObject* parent);
    QObject* BuildBoxLayout(const FormNode& node, QObject* parent);
    QObject* BuildGridLayout(const FormNode& node, QObject* parent);
    QObject* BuildSpacer(const FormNode& node, QObject* parent);
    QObject* BuildNothing(const FormNode& node, QObject* parent);
    // Kit elements (uielements_kit.cpp).
    QObject* BuildUIWidget(const FormNode& node, QObject* parent);
    QObject* BuildUIButton(const FormNode& node, QObject* parent);
    QObject* BuildSelectButton(const FormNode& node, QObject* parent);
    QObject* BuildButtonEdit(const FormNode& node, QObject* parent);
    QObject* BuildUIComboBox(const FormNode& node, QObject* parent);
    QObject* BuildUILineEdit(const FormNode& node, QObject* parent);
    QObject* BuildCalendar(const FormNode& node, QObject* parent);
    QObject* BuildUIImage(const FormNode& node, QObject* parent);
    QObject* BuildItemInfo(const FormNode& node, QObject* parent);
    QObject* BuildItemList(const FormNode& node, QObject* parent);

    QPointer<QWidget> target;
    QMap<QString, QString> parameters;
    QMap<QString, QPointer<QObject>> objects;
    int nameCounter = 0;
    FormNode form;
    QVector<QPair<int, QPointer<QWidget>>> focusChain;
    std::vector<QPointer<QPushButton>> buttons;
    std::vector<QPointer<UIButton>> uiButtons;
};

// Creates the app-wide registry and installs it into the app context (once; later
// calls return the installed one). GUI thread, at start-up.
uimanage* InstallFormRegistry();
// The app-wide registry; null before InstallFormRegistry.
uimanage* AppFormRegistry();
// Builds the named form of the app-wide registry into `target` with `own`;
// false (nothing built, nothing reported) when there is no such form.
bool BuildNamedForm(uimanage& own, const QString& formName, QWidget* target);
