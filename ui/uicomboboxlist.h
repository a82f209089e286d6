#pragma once
// UIComboBoxList: the table drop-down of a UIComboBox. The row store holds the
// rows' texts; the table mirrors it and adds a delete column whose button shows
// while the pointer is over its row. GUI thread only.

#include <QIcon>
#include <QWidget>

#include <vector>

class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableWidget;
class UIComboBox;

class UIComboBoxList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;

    explicit UIComboBoxList(UIComboBox* owner);
    ~UIComboBoxList() override;

    void AddColumn(int width);
    void AddRow(const QStringList& values);
    // An index below 0 or beyond the row count appends.
    void InsertRow(int index, const QStringList& values);
    void RebuildColumns();
    void RefreshDeleteButtons();
    void SetRowHover(int row, bool hovered);
    void ClearHover();
    void ResetHover();

    QTableWidget* Table() const { return table; }
    QStandardItemModel* Store() const { return store; }
    const std::vector<int>& ColumnWidths() const { return columnWidths; }
    int HoveredRow() const { return hoveredRow; }
    int DeleteColumn() const { return deleteColumn; }
    int DeleteColumnWidth() const { return deleteColumnWidth; }
    // The delete button of a row, null when it has none.
    QPushButton* DeleteButton(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QColor RowColor(int row);
    void RefreshDeleteButton(int row);
    void SetButtonHovered(QPushButton* button, bool hovered);
    QPushButton* MakeDeleteButton();
    void OnCellEntered(int row, int column);
    void OnClicked(const QModelIndex& index);
    void OnDeleteClicked(QPushButton* button);

    std::vector<int> columnWidths;
    QTableWidget* table = nullptr;
    QStandardItemModel* store = nullptr;
    UIComboBox* owner;
    int hoveredRow = -1;
    int deleteColumnWidth = 46;
    int deleteColumn = -1;
    QIcon crossIcon;
};
