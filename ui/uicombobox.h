#pragma once
// UIComboBox: a line edit that opens a table drop-down (UIComboBoxList) from a
// trailing icon. Rows have several columns; one of them (the display column)
// fills the edit when a row is chosen. GUI thread only.

#include <QLineEdit>
#include <QStringList>

#include <vector>

class QWidgetAction;
class UIComboBoxList;

class UIComboBox : public QLineEdit {
    Q_OBJECT
public:
    explicit UIComboBox(QWidget* parent = nullptr);

    void SetIcon(const QString& path);
    bool SelectRow(int row);
    void SetCurrentRow(int row);
    std::vector<QStringList> GetAllRows() const;
    // Removes the first row whose trimmed text in `column` equals `text`; when
    // the first current value equals `text`, the current values and the edit's
    // text are cleared as well (the entry is gone).
    bool RemoveItem(int column, const QString& text);
    bool RemoveItem(int column, int value);
    // Sets the text in `column` of every row whose trimmed `keyColumn` text is
    // `key`, and of the current values (and the edit) when that row is current.
    // The number of rows changed.
    int SetRowText(int keyColumn, const QString& key, int column, const QString& text);
    bool DeleteRow(int row);
    void ShowPopup();

    void SetDisplayColumn(int column) { displayColumn = column; }
    int DisplayColumn() const { return displayColumn; }
    void SetRowLimit(int limit) { rowLimit = limit; }
    int RowLimit() const { return rowLimit; }
    UIComboBoxList* List() const { return dropDown; }
    QWidgetAction* TrailingAction() const { return trailingAction; }
    QString IconPath() const { return iconPath; }

    // The chosen row's trimmed cell texts, one per data column.
    QStringList CurrentValues;

signals:
    void SelectItem(QObject* pSender, QStringList strs);
    void ItemDeleted(QObject* pSender, QStringList strs);
    void EditOutFocus(QObject* pObj);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class UIComboBoxList;
    // A row chosen in the drop-down (the list hides itself afterwards).
    bool ChooseRow(int row);
    QStringList RowValues(int row) const;

    int rowLimit = 10;
    int displayColumn = 0;
    UIComboBoxList* dropDown = nullptr;
    QString iconPath;
    QWidgetAction* trailingAction = nullptr;
};
