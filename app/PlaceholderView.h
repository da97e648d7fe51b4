// An empty pane that stands in the workspace for a view whose window is built
// elsewhere (tool panes, page view, page strip, picture list). It shows a white
// surface and answers the page view's commands by doing nothing.
#pragma once
#include "app/ViewCommands.h"

#include <QWidget>

class CPlaceholderView : public QWidget, public CViewCommands {
    Q_OBJECT
public:
    CPlaceholderView(const QString &viewClass, QWidget *parent);
    QString ViewClass() const { return m_strClass; }

    void RunBookWizard() override {}
    void RunCalendarWizard() override {}
    void RunPosterWizard() override {}
    void RunCardWizard() override {}
    void Undo() override {}
    void Redo() override {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_strClass;
};
