// The shipped installation folder: every picture the client names (in the
// generator's table, its forms, its code and its templates) is there and
// loads, the themes give usable key colours, the emoticon folders match their
// table, and the message templates take their arguments in the order the room
// fills them and stay well-formed.

#include "testpaths.h"
#include "tools/skingen/emoticons.h"
#include "tools/skingen/pictures.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

QString InstallDir() { return TestSourceDir() + QStringLiteral("/install"); }

// Template number -> number of arguments the room fills in.
const QMap<int, int>& TemplateArgs()
{
    static const QMap<int, int> args = {
        {1, 8}, {2, 13}, {3, 4}, {4, 7}, {5, 6}, {6, 8}, {7, 8}, {8, 8}, {9, 2}, {10, 1},
        {11, 4}, {12, 2}, {13, 1}, {17, 9}, {18, 10}, {19, 7}, {20, 7}, {21, 7}, {22, 1},
        {23, 1}, {24, 4}, {25, 5}, {26, 5}, {27, 1}, {28, 4}, {29, 6}, {30, 2}, {31, 8}, {32, 6},
    };
    return args;
}

// Reads data/textinfo.conf by the client's rules: an id line, then a text line;
// an empty line where an id is expected is skipped.
QList<QPair<int, QString>> ReadTemplates()
{
    QList<QPair<int, QString>> list;
    QFile file(InstallDir() + "/data/textinfo.conf");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return list;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString id = in.readLine();
        if (id.isEmpty())
            continue;
        list.append({id.toInt(), in.readLine()});
    }
    return list;
}

// Files of the installation folder, relative to it.
QStringList ShippedFiles()
{
    QStringList files;
    QDirIterator it(InstallDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(InstallDir()).relativeFilePath(it.next());
    return files;
}

// Where the client names pictures of its installation folder: the forms, the
// message templates and pages, and the code that builds labels and windows
// itself.
QStringList NamingFiles()
{
    QStringList files;
    const QString root = TestSourceDir();
    for (const QString& name : QDir(root + "/resources").entryList({"*.xml"}, QDir::Files))
        files << "resources/" + name;
    for (const QString& name : QDir(root + "/install/data").entryList(QDir::Files))
        files << "install/data/" + name;
    files << "main.cpp";
    for (const char* folder : {"core", "ui", "shell", "room", "roomfeatures", "media"}) {
        QDirIterator it(root + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
    }
    return files;
}

// A picture name as the client writes it ("%1/skin/icos/gold.png",
// "/logo.ico", "wincount%1.png") as a pattern over the shipped files: "%N"
// stands for any part of a name; a bare file name may sit in any folder.
QRegularExpression ShippedPattern(const QString& named)
{
    QString path = named;
    path.remove(QRegularExpression("^(%\\d+)?/+"));
    QStringList parts = path.split(QRegularExpression("%\\d+"));
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    QString pattern = parts.join("[^/]+");
    if (!path.contains('/'))
        pattern = "(.*/)?" + pattern;
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// The string literals of a line of code ("gift.gif" outside quotes is a member).
QStringList Literals(const QString& line)
{
    QStringList literals;
    QRegularExpressionMatchIterator m = QRegularExpression("\"((?:[^\"\\\\]|\\\\.)*)\"").globalMatch(line);
    while (m.hasNext())
        literals << m.next().captured(1);
    return literals;
}

QSet<QString> TablePaths()
{
    QSet<QString> paths;
    for (const PictureSpec& s : AllPictures())
        paths.insert(s.path);
    return paths;
}

} // namespace

class tst_Installation : public QObject {
    Q_OBJECT
private slots:
    void pictureShippedAndLoads_data();
    void pictureShippedAndLoads();
    void noPictureOutsideTheTable();
    void namedPictureIsShipped_data();
    void namedPictureIsShipped();
    void themesGiveDistinctSeamlessKeyColours();
    void emoticonFoldersMatchTheirTable();
    void templateTakesItsArguments_data();
    void templateTakesItsArguments();
    void everyTemplateNumberShippedOnce();
    void configNamesProgramAndDefaultSkin();
};

void tst_Installation::pictureShippedAndLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    for (const PictureSpec& s : AllPictures())
        QTest::newRow(qPrintable(s.path)) << s.path << s.width << s.height << s.frames;
    for (const EmoticonSpec& e : kEmoticons) {
        const QString path = QString("data/Emotions/%1/%2.png").arg(e.folder, e.name);
        QTest::newRow(qPrintable(path)) << path << kEmoticonSize << kEmoticonSize << 1;
    }
}

void tst_Installation::pictureShippedAndLoads()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frames);
    const QString file = InstallDir() + "/" + path;
    QVERIFY2(QFile::exists(file), qPrintable(path));
    // The format comes from the content, as the client loads it (tab icons have no suffix).
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const int imageCount = reader.imageCount();
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
    QCOMPARE(image.size(), QSize(width, height));
    if (frames > 1)
        QCOMPARE(imageCount, frames);
    // A .gif is shown by the chat pages and by QMovie: it must really be a GIF.
    if (path.endsWith(".gif"))
        QCOMPARE(format, QByteArray("gif"));
    // An icon is the chat lines' fallback picture: one entry, PNG data, which
    // the web engine keeps far more cheaply than a bitmap icon.
    if (path.endsWith(".ico")) {
        QFile icon(file);
        QVERIFY(icon.open(QIODevice::ReadOnly));
        const QByteArray head = icon.read(22 + 8);
        QCOMPARE(head.mid(4, 2), QByteArray("\x01\x00", 2));
        QCOMPARE(head.mid(22), QByteArray("\x89PNG\r\n\x1a\n"));
    }
}

void tst_Installation::noPictureOutsideTheTable()
{
    // Pictures nobody names are dead weight; a renamed one would hide a missing one.
    const QSet<QString> listed = TablePaths();
    QStringList stray;
    QDirIterator it(InstallDir() + "/skin", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(InstallDir()).relativeFilePath(it.next());
        if (!rel.endsWith(".gitkeep") && !listed.contains(rel))
            stray << rel;
    }
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(", ")));
}

void tst_Installation::namedPictureIsShipped_data()
{
    QTest::addColumn<QString>("named");
    // Resources of the program itself (":/...") and file dialog filters ("*.png") are not
    // the installation's; a comment line names nothing.
    const QRegularExpression picture("(?<![\\w%/.:*-])[\\w%/.-]+\\.(png|gif|ico|jpg)\\b");
    const QRegularExpression comment("^\\s*(//|/?\\*)");
    int named = 0;
    for (const QString& rel : NamingFiles()) {
        QFile file(TestSourceDir() + "/" + rel);
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(rel));
        const bool code = rel.endsWith(".cpp") || rel.endsWith(".h");
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            if (comment.match(line).hasMatch())
                continue;
            for (const QString& text : code ? Literals(line) : QStringList{line}) {
                QRegularExpressionMatchIterator m = picture.globalMatch(text);
                while (m.hasNext()) {
                    const QString name = m.next().captured();
                    QTest::addRow("%s:%d %s", qPrintable(rel), number, qPrintable(name)) << name;
                    ++named;
                }
            }
        }
    }
    QVERIFY(named > 100);
}

void tst_Installation::namedPictureIsShipped()
{
    QFETCH(QString, named);
    const QRegularExpression pattern = ShippedPattern(named);
    QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
    static const QStringList shipped = ShippedFiles();
    QVERIFY2(!shipped.filter(pattern).isEmpty(), qPrintable(named + " is not in the installation folder"));
}

void tst_Installation::themesGiveDistinctSeamlessKeyColours()
{
    QSet<QRgb> keys;
    for (int i = 0; i < kThemeCount; ++i) {
        const QImage img(InstallDir() + QString("/skin/res_theme/pf%1.png").arg(i));
        QVERIFY(!img.isNull());
        const QColor key = img.pixelColor(img.width() - 1, img.height() - 1);
        keys.insert(key.rgb());
        // Mid tones: white title text stays readable and lightened tints stay coloured.
        QVERIFY2(key.lightness() >= 50 && key.lightness() <= 170, qPrintable(key.name()));
        QVERIFY2(key.hsvSaturation() >= 60, qPrintable(key.name()));
        // The picture ends in its key colour, so the filled rest of a window shows no seam.
        QCOMPARE(img.pixelColor(img.width() - 1, 0).name(), key.name());
        QCOMPARE(img.pixelColor(0, img.height() - 1).name(), key.name());
    }
    QCOMPARE(keys.size(), kThemeCount);
}

void tst_Installation::emoticonFoldersMatchTheirTable()
{
    QSet<QString> expected, names;
    for (const EmoticonSpec& e : kEmoticons) {
        expected.insert(QString("%1/%2.png").arg(e.folder, e.name));
        QVERIFY2(!names.contains(e.name), e.name); // the catalogue is keyed by file name
        names.insert(e.name);
    }
    QSet<QString> found;
    const QString root = InstallDir() + "/data/Emotions";
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(QDir(root).relativeFilePath(it.next()));
    QCOMPARE(found, expected);
    for (const EmoticonCategory& c : kEmoticonCategories)
        QVERIFY2(!QDir(root + "/" + c.folder).entryList(QDir::Files).isEmpty(), c.folder);
}

void tst_Installation::templateTakesItsArguments_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    for (const auto& t : ReadTemplates())
        QTest::newRow(qPrintable(QString::number(t.first))) << t.first << t.second;
}

void tst_Installation::templateTakesItsArguments()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QVERIFY2(TemplateArgs().contains(id), "template number that nothing uses");
    const int count = TemplateArgs().value(id);

    // QString::arg fills the lowest marker first, so a template must use exactly
    // %1..%N; a gap would shift every later argument into the wrong place.
    QSet<int> used;
    QRegularExpressionMatchIterator m = QRegularExpression("%(\\d\\d?)").globalMatch(text);
    while (m.hasNext())
        used.insert(m.next().captured(1).toInt());
    QSet<int> wanted;
    for (int i = 1; i <= count; ++i)
        wanted.insert(i);
    QCOMPARE(used, wanted);

    // Filled with plain values, the line is a well-formed fragment.
    QString line = text;
    for (int i = 1; i <= count; ++i)
        line = line.arg(QString("v%1").arg(i));
    QXmlStreamReader xml("<line>" + line + "</line>");
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString() + ": " + line));

    // Pictures a template names under the installation folder are shipped.
    const QSet<QString> listed = TablePaths();
    QRegularExpressionMatchIterator src = QRegularExpression("src='%\\d+/([^']+)'").globalMatch(text);
    while (src.hasNext()) {
        const QString path = src.next().captured(1);
        QVERIFY2(listed.contains(path), qPrintable(path));
    }
}

void tst_Installation::everyTemplateNumberShippedOnce()
{
    QList<int> ids;
    for (const auto& t : ReadTemplates())
        ids << t.first;
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, TemplateArgs().keys());
}

void tst_Installation::configNamesProgramAndDefaultSkin()
{
    QFile file(InstallDir() + "/config.ini");
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QString section;
    QMap<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2).trimmed();
        else if (section == "default" && line.contains('='))
            values.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
    }
    QCOMPARE(values.value("app"), QString("OstraClient"));
    QCOMPARE(values.value("skin"), QString("5"));
    QVERIFY(values.contains("update"));
}

// Reading pictures needs no platform window system.
QTEST_GUILESS_MAIN(tst_Installation)
#include "tst_installation.moc"
