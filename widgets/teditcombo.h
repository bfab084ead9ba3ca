#pragma once

#include <QComboBox>

class QCheckBox;

// An editable drop-down combo box in a flat look: a grey prompt while the
// field is empty, an item height for the delegate that draws the list and an
// optional check box at the left of the field. Having no frame of its own, it
// shows the keyboard focus with a border in the highlight colour.
class TEditCombo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int ItemHeight READ itemHeight WRITE setItemHeight)
    Q_PROPERTY(QString Prompt READ prompt WRITE setPrompt)
    Q_PROPERTY(bool CheckBox READ hasCheckBox WRITE setCheckBox)

public:
    explicit TEditCombo(QWidget *parent = nullptr);

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);
    QString prompt() const;
    void setPrompt(const QString &prompt);
    bool hasCheckBox() const;
    void setCheckBox(bool on);

    // The drop-down list is open.
    bool isListOpen() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void placeCheckBox();

    QCheckBox *checkBox_ = nullptr;
    int itemHeight_ = 19;
};
