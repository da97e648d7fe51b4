// Command routing between the main window and the objects that answer its menu,
// toolbar and accelerator commands (page view, document, application object).
// Model code implements CCmdTarget without knowing any widget; the frame asks
// each registered target in turn, then handles what is left itself.
#pragma once
#include <QString>

// Command ids of the menus, toolbars and accelerators.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_DEFAULT_HELP = 57671,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_WARNINGS = 32776,
    ID_WIZARD = 32777,
    ID_BOOK_PROPERTIES = 32778,
    ID_RESET_WORKSPACE = 32779,
    ID_SETTINGS = 32780,
    ID_PREVIEW = 32781,
    ID_ADD_TO_CART = 32782,
    ID_CART = 32783,
    ID_TRANSFER_FTP = 32784,
    ID_BURN_CD = 32785,
    ID_TERMS = 32786,
    ID_GRID = 32787,
    ID_EXPORT_PDF = 32829,
    ID_DELETE_CART = 32834,
    ID_UPLOAD = 32835,
};

// The state a target gives a command's menu item or button before it shows.
struct CCmdUI {
    int m_nID = 0;
    bool m_bEnabled = true;
    int m_nCheck = 0;        // 0 unchecked, 1 checked
    bool m_bTextSet = false; // SetText was called
    QString m_strText;

    void Enable(bool on = true) { m_bEnabled = on; }
    void SetCheck(int check = 1) { m_nCheck = check; }
    void SetText(const QString &text) { m_strText = text; m_bTextSet = true; }
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Runs the command; false when this target has no handler for it.
    virtual bool OnCommand(int id) = 0;
    // Fills the state of the command; false when this target does not know the
    // command. A target that handles a command but has no update rule returns
    // true and leaves the item enabled.
    virtual bool OnUpdateCommand(int id, CCmdUI &ui) = 0;
};
