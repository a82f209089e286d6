#pragma once
// TabButton: a tab of the member list's header, a flat push button with a
// selected flag (drawn as a blue underline) and its caption text. GUI thread only.

#include <QPushButton>

class TabButton : public QPushButton {
    Q_OBJECT
public:
    TabButton(const QString& name, const QString& text, QWidget* parent = nullptr);

    bool IsSelected() const { return selected; }
    void SetSelected(bool on);
    QString Text() const { return caption; }
    // Style for the current selected state and skin colour.
    void ApplyStyle();
    static QString StyleFor(bool selected, const QString& themeColor);

signals:
    void TabButtonClicked(QObject* p, QString name);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString caption;
    bool selected = false;
};
