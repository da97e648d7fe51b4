// The page view's own tooltip: up to three lines in the system tooltip
// colours at a point of the view. It has no timer: the view shows it from its
// hover timer and hides it later. A shown tooltip ignores further Show calls
// until it is hidden. User-interface thread only.
#pragma once
#include <QFont>
#include <QPoint>
#include <QWidget>

class CToolTip2 : public QWidget {
    Q_OBJECT
public:
    CToolTip2();
    bool Create(QWidget *view);
    // Takes effect at the next showing or painting.
    void SetText(const QString &text) { m_strText = text; }
    // point: in the view's client coordinates. False for an empty text or
    // when already shown.
    bool Show(const QPoint &point);
    void Hide();
    bool IsShown() const { return m_bShown; }
    QPoint ShownAt() const { return m_ptAt; }
    // The window's size for a text: the measured text plus 7 by 2.
    QSize LayoutSize(const QString &text) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_strText;
    QString m_strShown; // the text of the last layout, painted until laid out again
    QWidget *m_pView = nullptr;
    bool m_bShown = false;
    QPoint m_ptAt;
    QFont m_font;
};
