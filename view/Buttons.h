// Picture and choice buttons the designer's windows place instead of plain
// buttons: a hover button drawn from one picture of three states side by
// side (normal, pressed, hover), a picture button with a caption for each of
// its four states, and a button with a drop-down part whose menu picks the
// current item and tells the parent by the `picked` signal.
// User-interface thread only.
#pragma once
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class CHoverButton : public QPushButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget *parent = nullptr);
    // The three states side by side; the button takes the size of one. A
    // strip that is missing or cannot be read leaves the button a plain push
    // button showing its text, so a broken installation still has its
    // commands; false then.
    bool LoadBitmap(const QPixmap &states);
    // One of the program's bitmaps by its number (qb::programBitmapPath).
    bool LoadBitmap(int resourceId);
    void SetToolTipText(const QString &text, bool activate = true);
    // Words written under the picture, for a picture that carries none (one
    // picture serves every language); also the button's text.
    void SetCaption(const QString &caption);
    // 0 normal, 1 pressed, 2 hover: the third drawn now. Disabled looks normal.
    int StateShown() const;
    bool IsHovered() const { return m_bHover; }
    bool HasBitmap() const { return !m_bmpStates.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bHover = false;
    QSize m_sizeButton;
    QPixmap m_bmpStates;
    QString m_strCaption;
};

class CBitmapButtonT : public QPushButton {
    Q_OBJECT
public:
    explicit CBitmapButtonT(QWidget *parent = nullptr);
    void SetBitmaps(const QPixmap &normal, const QPixmap &selected, const QPixmap &focused, const QPixmap &disabled);
    void SetCaptions(const QString &normal, const QString &selected, const QString &focused, const QString &disabled);
    // The caption as drawn: more than 20 characters become 17 and "...".
    static QString ShownCaption(const QString &caption);
    // The caption for the present state (selected, focused, disabled, normal,
    // each only when its picture exists).
    QString CurrentCaption() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int CurrentState() const;
    QPixmap m_bitmaps[4];
    QString m_strNormal, m_strSelected, m_strFocused, m_strDisabled;
};

class CChoiceButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int CHOICE_FIRST_ID = 9216;

    explicit CChoiceButton(QWidget *parent = nullptr);
    int AddItem(const QString &text);
    void AddSeparator();
    bool SetItemText(int position, const QString &text);
    int GetCurSel() const { return m_nCurSel; }
    void SetBitmaps(const QPixmap &normal, const QPixmap &disabled);
    bool HasItems() const { return m_bHasItems; }
    QMenu *Menu() { return &m_menu; }
    QRect ArrowRect() const;
    // What a choice from the menu does: the item becomes current and the
    // parent is told. A null action (the menu dismissed) changes nothing.
    void OnMenuChoice(QAction *chosen);
    void SelectItem(int position);

    // Operations the designer's windows do not call, kept for the button's
    // other users: entries by position (separators count), the measures of
    // the face, and the pushed look.
    void DeleteItem(int position);
    // True when the entry was enabled before.
    bool EnableItem(int position, bool enable);
    // Widest item text (or the button's text without items) plus the margins,
    // the picture's gap and the drop-down part; the height stays.
    void SizeToContent(int extraWidth);
    void SetBitmapSpacing(int spacing);
    void SetTextMargin(int margin);
    void SetPushOffset(int offset);
    void SetArrowWidth(int width); // at least 2 x margin + 7
    int ArrowWidth() const { return m_nArrowWidth; }
    // Presses or releases the body; returns whether it was pushed before.
    bool SetPushedState(bool pushed);
    bool IsPushed() const { return isDown() || m_bPushedLook; }
    void SetPushedLook(bool pushed);
    bool ArrowPushed() const { return m_bArrowPushed; }
    // The drop-down glyph: a triangle of rows 1, 3, 5 and 7 pixels under centre.
    static void DrawArrow(QPainter &p, QPoint centre, const QColor &colour);

signals:
    void picked(int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void OpenMenu();
    bool m_bPushedLook = false;
    int m_nPushOffset = 1;
    int m_nTextMargin = 4;
    int m_nBitmapSpacing = 4;

    bool m_bArrowPushed = false;
    bool m_bHasItems = false;
    QPixmap m_bmpNormal, m_bmpDisabled;
    int m_nArrowWidth = 20;
    QMenu m_menu;
    int m_nCurSel = -1;
};
