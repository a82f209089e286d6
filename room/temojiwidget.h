#pragma once
// The emoticon picker: a popup with the installation's emoticon folders as
// eight tabs, shown page by page in a grid of picture cells, with an animated
// preview of the picture under the mouse. A click inserts the picture into
// the target text box as an inline image named with the file's path (the
// outgoing composition turns it into an emoticon code). Cells are made once
// and reused; a page turn only sets new icons. GUI thread only.

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QMovie;
class QTextEdit;

// One grid cell; its dynamic property "file" holds the picture's path ("" when empty).
class TEmojeButton : public QPushButton {
    Q_OBJECT
public:
    explicit TEmojeButton(QWidget* parent = nullptr);
    bool IsHovered() const { return hover; }

signals:
    void MoveItem(QString file, int x, int y);
    void Select(QString file);
    void NoSelect();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool hover = false;
};

// One category tab; its object name is the category's name.
class UICheckBoxButton : public QWidget {
    Q_OBJECT
public:
    explicit UICheckBoxButton(QWidget* parent = nullptr);
    void SetSelected(bool on);
    bool IsSelected() const { return selected; }
    void SetPixmap(const QPixmap& picture) { pixmap = picture; }

signals:
    void Select(QString name);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected = false;
    QPixmap pixmap;
};

class TEmojiWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 42;     // pitch of the grid
    static constexpr int kCellSize = 40; // a cell's side

    explicit TEmojiWidget(QTextEdit* target, QWidget* parent = nullptr);

    // The categories in tab order.
    static QStringList CategoryNames();
    // Cells per page for a size: rows × columns, each at least 1.
    static int CellsPerPage(const QSize& size);

    QString CurrentCategory() const { return category; }
    int CurrentPage() const { return page; }
    int PageCount() const;
    const QList<TEmojeButton*>& Cells() const { return cells; }
    const QList<UICheckBoxButton*>& Tabs() const { return tabs; }
    QPushButton* PrevButton() const { return prevButton; }
    QPushButton* NextButton() const { return nextButton; }
    QLabel* PageLabel() const { return pageLabel; }
    QLabel* Preview() const { return preview; }
    // The files of a category (empty for an unknown one).
    QStringList Files(const QString& name) const;

    void ShowPrevPage();
    void ShowNextPage();
    void SelectCategory(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Category {
        QString name;
        QStringList files;
    };

    void EnsureCells(int count);
    void LayoutCells();
    void FillPage();
    void UpdateNavigation();
    void TurnTo(int target);
    void ShowCellFile(TEmojeButton* cell, const QString& file);
    void OnCellHover(const QString& file, int x);
    void OnCellLeave();
    void OnCellSelect(const QString& file);
    const Category* FindCategory(const QString& name) const;

    QTextEdit* target = nullptr;
    QVector<Category> categories;
    QString category = QStringLiteral("mr");
    int page = 0;
    QWidget* grid = nullptr;
    QList<TEmojeButton*> cells;
    QList<UICheckBoxButton*> tabs;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;
    QLabel* pageLabel = nullptr;
    QLabel* preview = nullptr;
    QMovie* movie = nullptr;
};
