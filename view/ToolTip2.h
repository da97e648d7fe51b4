// The page view's own tooltip: its text's lines in the system tooltip
// colours at a point of the view, each at most 500 pixels wide. It has no
// timer: the view shows it from its hover timer and hides it later. A shown
// tooltip ignores further Show calls until it is hidden. User-interface
// thread only.
#pragma once
#include <QFont>
#include <QPoint>
#include <QStringList>
#include <QWidget>

class CToolTip2 : public QWidget {
    Q_OBJECT
public:
    CToolTip2();
    bool Create(QWidget *view);
    // A shown tip is laid out again at its point and repainted with the new text.
    void SetText(const QString &text);
    QString Text() const { return m_strText; }
    // point: in the view's client coordinates. False for an empty text or
    // when already shown.
    bool Show(const QPoint &point);
    void Hide();
    bool IsShown() const { return m_bShown; }
    QPoint ShownAt() const { return m_ptAt; }
    // The window's size for a text: the measured text plus 7 by 2.
    QSize LayoutSize(const QString &text) const;
    // The lines the tip shows: one for each line of the text, and a line
    // wider than the tip may be broken into several.
    QStringList Lines(const QString &text) const;
    static constexpr int kMaxTextWidth = 497;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Places the window at m_ptAt with the size of the text.
    void Layout();

    QString m_strText;
    QWidget *m_pView = nullptr;
    bool m_bShown = false;
    QPoint m_ptAt;
    QFont m_font;
};
