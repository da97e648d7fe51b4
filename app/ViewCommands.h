// What the main window asks of the page view: the product wizards and undo and
// redo. The page view implements it; until it exists its placeholder does.
#pragma once

class CViewCommands {
public:
    virtual ~CViewCommands() = default;
    virtual void RunBookWizard() = 0;
    virtual void RunCalendarWizard() = 0;
    virtual void RunPosterWizard() = 0;
    virtual void RunCardWizard() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
};
